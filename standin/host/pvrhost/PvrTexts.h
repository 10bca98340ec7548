#pragma once
// pvrhost's words for what the add-on answers: the texts of host fields, result codes, add-on
// statuses and timer states; the user's words for a request that failed; and minutes of a length.
// Every picture (the subcommands, the grid, the web API) takes them from here.

#include <string>
#include <vector>

#include "HostDriver.h"
#include "xbmc_pvr_types.h"

namespace pvrhost {

// The text of a fixed-size host text field, up to its terminator or its end.
template <size_t Size>
std::string fieldText(const char (&field)[Size]) {
  size_t length = 0;
  while (length < Size && field[length] != '\0') {
    ++length;
  }
  return std::string(field, length);
}

// "0 (no error)", "-3 (server error)", ...
std::string pvrErrorText(int code);
// "working", "permanent failure", ...
const char* addonStatusMeaning(int status);
// "scheduled", "recording", ...
const char* timerStateName(int state);
// What a timer in `state` is, for people: "waits for its start", ...; empty for the states the
// add-on does not hand over as timers.
const char* timerStateMeaning(int state);
// The states a timer the add-on hands over can be in, in the order of their numbers.
extern const int timerStates[4];

// A length of `seconds` in whole minutes, to the nearest one, a half minute up: 9599 s is 160.
long long minutesOf(long long seconds);

// “TEXT”: a title or name as the user's words quote it.
std::string quotedTitle(const std::string& text);

// The transfer of `transfers` that explains a failure: the first that did not end in the whole
// body of an answer without an error status; null when there is none.
const standin::TransferRecord* failedTransfer(
    const std::vector<standin::TransferRecord>& transfers);

// The technical account of a failed transfer: "cannot fetch URL: WHAT FAILED".
std::string transferFailureText(const standin::TransferRecord& transfer);

// Why a request failed, in words a person can act on ("the server did not answer", "the server's
// reply was cut after 512 bytes"): from what became of its transfers, and, when they all came
// whole, from the first error line the add-on logged meanwhile (`firstError`, empty for none).
std::string failureCause(const std::vector<standin::TransferRecord>& transfers,
                         const std::string& firstError);

// The user's words for a request of the add-on that failed: `action` is what was asked, in the
// words "could not ACTION" completes ("load the timers", "record “News”"); `transfers` and
// `firstError` give the cause as failureCause does; `reply` is what the server answered a timer
// command, empty when it answered nothing. "The server refused to record “News”: end 20:00 has
// passed already.", "Could not load the timers: the server did not answer.", ...
std::string failureWords(const std::string& action,
                         const std::vector<standin::TransferRecord>& transfers,
                         const std::string& firstError, const std::string& reply);

// The user's words for error lines the add-on logged while a command that did not fail ran,
// with the transfers that failed meanwhile: "The add-on reported that the server's answer could
// not be read." (after the first of them).
std::string loggedErrorWords(const std::vector<std::string>& errors,
                             const std::vector<standin::TransferRecord>& failedTransfers);

// The user's words for a transfer that failed while the add-on reported nothing: "The server's
// compressed reply did not decode after 489 bytes; the add-on used what came."
std::string unnoticedFailureWords(const standin::TransferRecord& transfer);

// The user's words for a playlist request that failed for `cause` (failureCause): "The server
// did not answer when the add-on asked for its channels, so there are none."
std::string playlistFailureWords(const std::string& cause);

}  // namespace pvrhost
