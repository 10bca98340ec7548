/*
 * Turns an add-on's numeric codes and log lines into words for people. The code lookups have a
 * fallback text for a number they do not list, so callers need no check of their own. The failure
 * texts share causeOf, which sorts a log line into one of a few causes, and each wraps that cause
 * in its own sentence. They rely on its answers being clauses that start in lower case and carry
 * no full stop.
 */
#include "PvrTexts.h"

#include <algorithm>

namespace pvrhost {

std::string pvrErrorText(int code) {
  // The fallback is set first, so a code that no case lists still shows its number, as in "7
  // (unknown code)".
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
      // For a number outside the enumeration; "state unknown" above is a status the add-on itself
      // can report.
      return "unknown status";
  }
}

namespace {

// Each timer state's name and, for those a timer the add-on hands over can be in, its meaning.
struct TimerStateText {
  int state;
  const char* name;
  // Empty rather than null where there is no meaning, so timerStateMeaning can pass it on as it
  // is.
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

// Null for a state the table lacks; the two callers each turn that into their own fallback text.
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

// These are the states that have a meaning in the table above, so the two lists must change
// together. The length is repeated in the header's extern declaration, which also gives this const
// array its external linkage.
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

// Why a request failed, from the add-on's log line: what a person can act on.
std::string causeOf(const std::string& error) {
  // The order of the tests matters: a fetch line whose URL happens to hold "XML" is still a failed
  // fetch, and a line such as "Unable to load XML" counts as an unreadable answer, not as nothing
  // sent.
  if (startsWith(error, "cannot fetch ")) {
    return error.find(": HTTP status ") != std::string::npos ? "the server answered with an error"
                                                             : "the server did not answer";
  }
  if (error.find("XML") != std::string::npos) {
    return "the server's answer could not be read";
  }
  if (startsWith(error, "Unable to load")) {
    return "the server sent nothing";
  }
  return "the add-on reported an error";
}

}  // namespace

// A half minute goes up on both sides of zero, which needs a different offset for each: 89 gives 1
// and 90 gives 2, while -90 gives -(119 / 60) = -1 and -91 gives -2.
long long minutesOf(long long seconds) {
  // Rounded as the guide page rounds (Math.round), so both show one length.
  return seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 29) / 60);
}

std::string quotedTitle(const std::string& text) {
  return "\u201c" + text + "\u201d";
}

std::string failureWords(const std::string& action, const std::string& firstError,
                         const std::string& reply) {
  // The server refuses with "ERROR: REASON"; any other reply is no reason of its own.
  std::string reason = startsWith(reply, "ERROR:") ? reply.substr(6) : "";
  // A reason of blanks alone finds npos, which min turns into the whole length, so all of it goes.
  reason.erase(0, std::min(reason.size(), reason.find_first_not_of(' ')));
  // The sentence adds its own full stop, so "disk full. " is cut to "disk full". When nothing is
  // left to keep, npos + 1 is 0 and the reason becomes empty, which leads to the cause from the
  // log line instead.
  reason.erase(reason.find_last_not_of(" .") + 1);
  if (!reason.empty()) {
    return "The server refused to " + action + ": " + reason + ".";
  }
  return "Could not " + action + ": " + causeOf(firstError) + ".";
}

std::string loggedErrorWords(const std::vector<std::string>& errors) {
  return "The add-on reported that " + causeOf(errors.empty() ? "" : errors.front()) +
         (errors.size() > 1 ? " (and " + std::to_string(errors.size() - 1) + " more errors)" : "") +
         ".";
}

std::string playlistFailureWords(const std::string& error) {
  const std::string cause = causeOf(error);
  // Shifting one ASCII letter is enough because each answer of causeOf begins with "the".
  return std::string(1, static_cast<char>(cause[0] - 'a' + 'A')) + cause.substr(1) +
         " when the add-on asked for its channels, so there are none.";
}

}  // namespace pvrhost
