// pvrhost: the command-line host. It loads the PVR add-on as the media center does, on the
// stand-in host's libraries, and shows what the add-on answers.
//
// The rooms: CommandLine reads the options, Subcommands holds a row per subcommand and checks a
// command line against it, Help writes the help; the subcommands' sections live in the
// pvrhost_commands library (Commands.h). This file runs the row the command line names.

#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Help.h"
#include "StatusSections.h"
#include "Subcommands.h"
#include "TerminalText.h"
#include "TextTable.h"
#include "UserDirectory.h"

namespace {

using pvrhost::CommandError;
using pvrhost::CommandLine;
using pvrhost::Subcommand;

// Exit statuses.
constexpr int succeeded = 0;
constexpr int failed = 1;
constexpr int misused = 2;

// Shows a failure: each message on standard error, the detail on a line of its own after them,
// and, with --json, one error object on standard output. Answers `code`, the exit status.
int fail(const std::vector<std::string>& messages, int code, bool json,
         const std::string& serverReply = "", const std::string& detail = "") {
  for (const std::string& message : messages) {
    std::cerr << "pvrhost: " << pvrhost::visibleText(message) << "\n";
  }
  if (!detail.empty()) {
    std::cerr << "pvrhost: detail: " << pvrhost::visibleText(detail) << "\n";
  }
  if (json) {
    std::cout
        << pvrhost::errorJson(pvrhost::joined(messages, "; "), code, serverReply, detail).dump()
        << std::flush;
  }
  return code;
}

// pvrhost's version, and the add-on's when it loads.
void showVersion(const CommandLine& line) {
  pvrhost::Report report(line.given("--json"), false);
  report.add(pvrhost::versionSection(line.host, PVRHOST_VERSION));
  report.finish();
}

// The add-on's settings description lets the host type its settings; without it they are text.
void warnWithoutSettingsDescription(const pvrhost::HostedAddon& addon) {
  const std::filesystem::path description =
      std::filesystem::path(addon.clientDir()) / "resources" / "settings.xml";
  if (!std::filesystem::exists(description)) {
    std::cerr << "pvrhost: warning: " << description.string()
              << " is missing, so every setting reaches the add-on as text\n";
  }
}

int run(CommandLine& line, const Subcommand& subcommand) {
  const time_t now = std::time(nullptr);
  // Arguments are checked before anything is loaded, as any other mistake of the command line.
  // Without --timeout, 0: the host keeps its own.
  line.host.timeoutSeconds =
      pvrhost::numberOption(line.value("--timeout"), "--timeout", 1, 86400, 0, "", "whole seconds");
  const pvrhost::Action action = subcommand.prepare(line, now);
  pvrhost::prepareUserDirectory(line);
  pvrhost::prepareLogFile(line);
  pvrhost::storeSettings(line);
  pvrhost::HostedAddon addon(line.host);
  warnWithoutSettingsDescription(addon);
  const int createStatus = addon.create();
  pvrhost::Report report(line.given("--json"), subcommand.sections);
  if (subcommand.needsServer) {
    addon.requireCreated();
    addon.requireServer();
  }
  action(addon, createStatus, report);
  const std::vector<std::string> errors = addon.takeNewErrors();
  if (!errors.empty()) {
    return fail({pvrhost::loggedErrorWords(errors)}, failed, line.given("--json"), "",
                pvrhost::joined(errors, "; "));
  }
  report.finish();
  return succeeded;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  try {
    pvrhost::parseCommandLine(argc, argv, line);
    if (line.subcommand == "help") {
      // "pvrhost help [SUBCOMMAND]" is "pvrhost [SUBCOMMAND] --help".
      if (line.arguments.size() > 1) {
        throw pvrhost::UsageError("help takes one subcommand at most");
      }
      line.subcommand = line.arguments.empty() ? "" : line.arguments.front();
      line.arguments.clear();
      if (!line.subcommand.empty() && pvrhost::findSubcommand(line.subcommand) == nullptr) {
        throw pvrhost::UsageError("unknown subcommand " + line.subcommand);
      }
      line.values["--help"] = "";
    }
    if (line.given("--help")) {
      std::cout << pvrhost::helpOf(pvrhost::findSubcommand(line.subcommand));
      return succeeded;
    }
    if (line.given("--version")) {
      showVersion(line);
      return succeeded;
    }
    const Subcommand& subcommand = pvrhost::checkCommandLine(line);
    return run(line, subcommand);
  } catch (const pvrhost::UsageError& error) {
    const std::string help =
        error.subcommand.empty() ? "pvrhost --help" : "pvrhost " + error.subcommand + " --help";
    return fail({std::string(error.what()) + " (see " + help + ")"}, misused, line.given("--json"));
  } catch (const CommandError& error) {
    return fail({error.what()}, failed, line.given("--json"), error.serverReply, error.detail);
  }
}
