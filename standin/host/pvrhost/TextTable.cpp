/*
 * Collects rows of text and lays them out as aligned lines that fit a width. add and addLine make
 * control characters visible as rows come in, so render can measure exactly what it prints. render
 * works in passes whose order matters: natural widths, a first moderate shrinking, dropping
 * columns, a harder shrinking, and only then the lines themselves.
 */
#include "TextTable.h"

#include <algorithm>

#include "TerminalText.h"

namespace pvrhost {

namespace {

constexpr const char* indent = "  ";
constexpr const char* gap = "  ";
constexpr size_t gapWidth = 2;
// A shrinking column keeps a third of the width, and at least this much, so that a name stays
// recognisable while the last column gives up the rest.
constexpr size_t narrowest = 6;
}  // namespace

TextTable::TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

void TextTable::add(std::vector<std::string> cells) {
  // Surplus cells are dropped and missing ones become empty; render indexes every row by column
  // and relies on this.
  cells.resize(columns_.size());
  for (std::string& cell : cells) {
    cell = visibleText(cell);
  }
  rows_.push_back({false, std::move(cells)});
}

void TextTable::addLine(std::string text) {
  rows_.push_back({true, {visibleText(text)}});
}

std::string TextTable::render(size_t width) const {
  if (columns_.empty()) {
    return "";
  }
  const size_t last = columns_.size() - 1;
  std::vector<size_t> widths(columns_.size(), 0);
  for (const Row& row : rows_) {
    for (size_t i = 0; !row.isLine && i < row.cells.size(); ++i) {
      widths[i] = std::max(widths[i], displayWidth(row.cells[i]));
    }
  }
  size_t rowWidth = displayWidth(indent) + last * gapWidth;
  for (const size_t columnWidth : widths) {
    rowWidth += columnWidth;
  }
  // Takes width from the shrinking columns, left to right, until the row is down to `wanted` or
  // each is at `floor`. The last column is never touched.
  const auto shrinkTo = [&](size_t floor, size_t wanted) {
    for (size_t i = 0; i < last && rowWidth > wanted; ++i) {
      if (columns_[i].shrinks && widths[i] > floor) {
        const size_t given = std::min(rowWidth - wanted, widths[i] - floor);
        widths[i] -= given;
        rowWidth -= given;
      }
    }
  };
  shrinkTo(std::max(narrowest, width / 3), width);
  // The last column's own width, once the others have given way to `width`.
  const size_t kept = std::min(widths[last], columns_[last].keeps);
  const auto lastKeeps = [&] {
    // With width 40, a row of 50 and a last column of 20 that keeps 12, 50 - 20 + 12 is 42, so the
    // others must still give 2.
    return rowWidth <= width || rowWidth - widths[last] + kept <= width;
  };
  std::vector<bool> shown(columns_.size(), true);
  for (size_t i = 0; i < last && !lastKeeps(); ++i) {
    if (columns_[i].drops) {
      shown[i] = false;
      // A dropped column gives back its gap too.
      rowWidth -= widths[i] + gapWidth;
    }
  }
  if (!lastKeeps()) {
    // The row may stay too wide by what the last column can lose. In the example above the goal is
    // 40 + (20 - 12) = 48, and the final cut of each line takes the other 8.
    shrinkTo(narrowest, width + (widths[last] - kept));
  }

  std::string text;
  for (const Row& row : rows_) {
    std::string line;
    if (row.isLine) {
      line = row.cells.front();
    } else {
      line = indent;
      for (size_t i = 0; i < last; ++i) {
        if (!shown[i]) {
          continue;
        }
        const std::string cell = fittedToWidth(row.cells[i], widths[i]);
        line += (columns_[i].align == Align::Right ? rightAligned(cell, widths[i])
                                                   : padded(cell, widths[i])) +
                gap;
      }
      line += row.cells[last];
      // An empty last cell would otherwise leave the padding and gap before it at the line's end.
      line.erase(line.find_last_not_of(' ') + 1);
    }
    text += fittedToWidth(line, width) + "\n";
  }
  return text;
}

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : separator) + items[i];
  }
  return text;
}

size_t tableWidth() {
  // With no terminal and no COLUMNS the fallback is the largest size_t, which no row exceeds, so
  // nothing is cut.
  return terminalColumns(std::numeric_limits<size_t>::max());
}

}  // namespace pvrhost
