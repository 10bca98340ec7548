#pragma once
// pvrhost's subcommands: one row each, with its name, arguments, options, help and what it
// runs, and the check of a command line against its row.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HostedAddon.h"
#include "Report.h"

namespace pvrhost {

// What a subcommand does once the add-on is created.
using Action = std::function<void(HostedAddon& addon, int createStatus, Report& report)>;

// One row per subcommand: everything about it stands here.
struct Subcommand {
  const char* name;
  std::vector<const char*> arguments;  // the names of its arguments, in order
  std::vector<const char*> options;    // the options that belong to it
  const char* summary;                 // its line in the general help
  const char* help;                    // its help after the usage line
  // Checks the command line before anything is loaded and answers what to do with the add-on.
  Action (*prepare)(const CommandLine& line, time_t now);
  bool needsServer = true;      // fails unless the add-on started and was given a server
  bool sections = false;        // prints several sections, each with its heading
  const char* alias = nullptr;  // another name it answers to, or none
  // Creates the add-on itself once it listens, rather than being handed a created one, so that
  // a slow server keeps nobody from the page (serve).
  bool listensFirst = false;
};

// Every subcommand, in the order the help lists them.
const std::vector<Subcommand>& subcommands();

// The subcommand called `name` (or by its alias), or null.
const Subcommand* findSubcommand(const std::string& name);
// "unknown subcommand chanels; did you mean channels?"
std::string unknownSubcommand(const std::string& name);

// " CHANNEL TIME": the names of its arguments, each after a space.
std::string argumentsText(const Subcommand& subcommand);

// Checks the command line against its subcommand's row (joining a date and a time given as two
// words into one TIME) and the general options' values; answers the row. Throws UsageError.
const Subcommand& checkCommandLine(CommandLine& line);

}  // namespace pvrhost
