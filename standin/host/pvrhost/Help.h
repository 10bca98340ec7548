#pragma once
// pvrhost's help: the general text and each subcommand's, wrapped to a terminal's 80 columns.

#include <string>

#include "Subcommands.h"

namespace pvrhost {

// The help of `subcommand`, or the general help for null.
std::string helpOf(const Subcommand* subcommand);

}  // namespace pvrhost
