#pragma once
// The line-up as pvrhost shows it: the channels by group with their stream URLs, and the
// number and name cells every table of channels starts with.

#include <string>
#include <vector>

#include "LineUp.h"
#include "Report.h"
#include "TextTable.h"

namespace pvrhost {

// The columns every channel table starts with: the number, right-aligned, and the name, which
// gives up width first on a narrow terminal; and a column of plain text.
inline const TextTable::Column numberColumn{TextTable::Align::Right, false};
inline const TextTable::Column nameColumn{TextTable::Align::Left, true};
inline const TextTable::Column textColumn{TextTable::Align::Left, false};
// The columns a programme's title keeps at the end of a row before the columns beside it give
// way further: enough to tell most titles apart.
constexpr size_t titleColumns = 24;
// The headings of those columns; "#" keeps the number column as narrow as its numbers.
inline const char* const numberHeading = "#";
inline const char* const channelHeading = "Channel";

// The number and name cells of the channel with unique id `uid`; a channel the line-up lacks is
// named by its id.
std::vector<std::string> channelCells(const LineUp& lineUp, int uid);

// "pvrhost channels": each group with its members, then the channels in no group.
Section lineUpSection(const LineUp& lineUp);

}  // namespace pvrhost
