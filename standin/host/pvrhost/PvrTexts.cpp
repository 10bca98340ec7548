#include "PvrTexts.h"

#include <algorithm>

namespace pvrhost {

std::string pvrErrorText(int code) {
  const char* meaning = "unknown code";
  switch (code) {
    case PVR_ERROR_NO_ERROR:
      meaning = "no error";
      break;
    case PVR_ERROR_UNKNOWN:
      meaning = "unknown error";
      break;
    case PVR_ERROR_NOT_IMPLEMENTED:
      meaning = "not implemented";
      break;
    case PVR_ERROR_SERVER_ERROR:
      meaning = "server error";
      break;
    case PVR_ERROR_SERVER_TIMEOUT:
      meaning = "server timeout";
      break;
    case PVR_ERROR_REJECTED:
      meaning = "rejected";
      break;
    case PVR_ERROR_ALREADY_PRESENT:
      meaning = "already present";
      break;
    case PVR_ERROR_INVALID_PARAMETERS:
      meaning = "invalid parameters";
      break;
    case PVR_ERROR_RECORDING_RUNNING:
      meaning = "recording running";
      break;
    case PVR_ERROR_FAILED:
      meaning = "failed";
      break;
  }
  return std::to_string(code) + " (" + meaning + ")";
}

const char* addonStatusMeaning(int status) {
  switch (status) {
    case ADDON_STATUS_OK:
      return "working";
    case ADDON_STATUS_LOST_CONNECTION:
      return "lost connection";
    case ADDON_STATUS_NEED_RESTART:
      return "restart needed";
    case ADDON_STATUS_NEED_SETTINGS:
      return "settings needed";
    case ADDON_STATUS_UNKNOWN:
      return "state unknown";
    case ADDON_STATUS_NEED_SAVEDSETTINGS:
      return "saved settings needed";
    case ADDON_STATUS_PERMANENT_FAILURE:
      return "permanent failure";
    default:
      return "unknown status";
  }
}

namespace {

// Each timer state's name and, for those a timer the add-on hands over can be in, its meaning.
struct TimerStateText {
  int state;
  const char* name;
  const char* meaning;
};
const TimerStateText timerStateTexts[] = {
    {PVR_TIMER_STATE_NEW, "new", "the server has taken it but not yet scheduled it"},
    {PVR_TIMER_STATE_SCHEDULED, "scheduled", "it waits for its start"},
    {PVR_TIMER_STATE_RECORDING, "recording", "it records now"},
    {PVR_TIMER_STATE_COMPLETED, "completed", ""},
    {PVR_TIMER_STATE_ABORTED, "aborted", ""},
    {PVR_TIMER_STATE_CANCELLED, "cancelled", ""},
    {PVR_TIMER_STATE_CONFLICT_OK, "conflict (ok)", ""},
    {PVR_TIMER_STATE_CONFLICT_NOK, "conflict", ""},
    {PVR_TIMER_STATE_ERROR, "error",
     "the server could not record it; it stays listed until it is deleted"}};

const TimerStateText* timerStateText(int state) {
  for (const TimerStateText& text : timerStateTexts) {
    if (text.state == state) {
      return &text;
    }
  }
  return nullptr;
}

}  // namespace

const char* timerStateName(int state) {
  const TimerStateText* text = timerStateText(state);
  return text != nullptr ? text->name : "unknown";
}

const int timerStates[4] = {PVR_TIMER_STATE_NEW, PVR_TIMER_STATE_SCHEDULED,
                            PVR_TIMER_STATE_RECORDING, PVR_TIMER_STATE_ERROR};

const char* timerStateMeaning(int state) {
  const TimerStateText* text = timerStateText(state);
  return text != nullptr ? text->meaning : "";
}

namespace {

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// Why a request failed, from the add-on's log line, when every transfer came whole.
std::string causeOfLogged(const std::string& error) {
  if (error.find("XML") != std::string::npos) {
    return "the server's answer could not be read";
  }
  if (startsWith(error, "Unable to load")) {
    return "the server sent nothing";
  }
  return "the add-on reported an error";
}

// `words` as the start of a sentence: its first letter in upper case.
std::string sentenceOf(const std::string& words) {
  return std::string(1, static_cast<char>(words[0] - 'a' + 'A')) + words.substr(1);
}

std::string bytesText(long long bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string transferCause(const standin::TransferRecord& transfer) {
  switch (transfer.outcome) {
    case standin::TransferOutcome::Answered:
      return "the server answered with an error";
    case standin::TransferOutcome::Cut:
      return "the server's reply was cut after " + bytesText(transfer.bytes);
    case standin::TransferOutcome::Stalled:
      return "the server's reply stopped coming after " + bytesText(transfer.bytes);
    case standin::TransferOutcome::Undecodable:
      return "the server's compressed reply did not decode after " + bytesText(transfer.bytes);
    case standin::TransferOutcome::TooLarge:
      return "the server's reply is larger than the host takes";
    case standin::TransferOutcome::Refused:
    case standin::TransferOutcome::TimedOut:
    case standin::TransferOutcome::Failed:
    case standin::TransferOutcome::Unfinished:
      break;
  }
  return "the server did not answer";
}

}  // namespace

long long minutesOf(long long seconds) {
  // Rounded as the guide page rounds (Math.round), so both show one length.
  return seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 29) / 60);
}

std::string quotedTitle(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

const standin::TransferRecord* failedTransfer(
    const std::vector<standin::TransferRecord>& transfers) {
  for (const standin::TransferRecord& transfer : transfers) {
    // A file the add-on closed before its end failed nothing of the server's.
    const bool whole = transfer.outcome == standin::TransferOutcome::Answered ||
                       transfer.outcome == standin::TransferOutcome::Unfinished;
    if (!whole || transfer.status >= 400) {
      return &transfer;
    }
  }
  return nullptr;
}

std::string transferFailureText(const standin::TransferRecord& transfer) {
  return "cannot fetch " + transfer.url + ": " + transfer.error;
}

std::string failureCause(const std::vector<standin::TransferRecord>& transfers,
                         const std::string& firstError) {
  const standin::TransferRecord* failed = failedTransfer(transfers);
  return failed != nullptr ? transferCause(*failed) : causeOfLogged(firstError);
}

std::string failureWords(const std::string& action,
                         const std::vector<standin::TransferRecord>& transfers,
                         const std::string& firstError, const std::string& reply) {
  // The server refuses with "ERROR: REASON"; any other reply is no reason of its own.
  std::string reason = startsWith(reply, "ERROR:") ? reply.substr(6) : "";
  reason.erase(0, std::min(reason.size(), reason.find_first_not_of(' ')));
  reason.erase(reason.find_last_not_of(" .") + 1);
  if (!reason.empty()) {
    return "The server refused to " + action + ": " + reason + ".";
  }
  return "Could not " + action + ": " + failureCause(transfers, firstError) + ".";
}

std::string loggedErrorWords(const std::vector<std::string>& errors,
                             const std::vector<standin::TransferRecord>& failedTransfers) {
  return "The add-on reported that " +
         failureCause(failedTransfers, errors.empty() ? "" : errors.front()) +
         (errors.size() > 1 ? " (and " + std::to_string(errors.size() - 1) + " more errors)" : "") +
         ".";
}

std::string unnoticedFailureWords(const standin::TransferRecord& transfer) {
  return sentenceOf(transferCause(transfer)) + "; the add-on used what came.";
}

std::string playlistFailureWords(const std::string& cause) {
  return sentenceOf(cause) + " when the add-on asked for its channels, so there are none.";
}

}  // namespace pvrhost
