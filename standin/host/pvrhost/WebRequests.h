#pragma once
// A request of the guide page's API as pvrhost serve reads and answers it: its query parameters,
// its JSON body and the numbers, times and ids in them, each checked before anything reaches the
// add-on; and the answers, pvrhost --json's documents and its error object.

#include <httplib.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "GuideSections.h"
#include "HostedAddon.h"
#include "Json.h"

namespace pvrhost {

// A request answered with a 4xx status and {"error": message}, before the add-on is asked.
struct RequestError {
  int status;
  std::string message;
};

// Times the API accepts: whole seconds that time_t holds with a week to spare, up to year 9999.
extern const long long latestTime;

// A text from the request, cut short and quoted for an error message.
std::string shownText(const std::string& text);

// The query parameters are among `allowed`, each given once; throws RequestError.
void allowParameters(const httplib::Request& request, const std::set<std::string>& allowed);
// The value of the query parameter `name`, or nothing.
std::optional<std::string> parameter(const httplib::Request& request, const std::string& name);

using Body = nlohmann::json;
// The members of a POST body, a JSON object of plain values in which each name comes once;
// `allowed` are the names it may have, `required` those it must. Throws RequestError.
Body postBody(const httplib::Request& request, const std::set<std::string>& allowed,
              const std::set<std::string>& required);
// A member that must hold a whole number from 0 to `highest`; 1e3 is one as much as 1000 is.
long long numberMember(const Body& body, const std::string& name, long long highest);

// The window of /api/guide: from and to, either of them alone for three hours, or neither for
// the grid's own window.
GuideWindow guideWindowOf(const httplib::Request& request, time_t now);
// Whether a list is asked for with ?fresh=1, afresh from the server rather than as it is kept;
// the only parameter the lists take.
bool freshAsked(const httplib::Request& request);
// Record ids as the add-on hands them over: letters, digits, '-' and '_'.
std::string recordIdOf(const std::string& text);

// Answers `json` as pvrhost --json prints a document: with "schema" first.
void answerJson(httplib::Response& response, int status, Json json);
// Answers the error object of pvrhost --json, with the HTTP status as its code, and the detail
// and the server's reply to a refused command when there are.
void answerError(httplib::Response& response, int status, const std::string& message,
                 const std::string& serverReply = "", const std::string& detail = "");
// A page of its own for a path that names nothing, as a browser shows it.
void answerMissingPage(httplib::Response& response, const std::string& path);

// Runs `serve`, answering a RequestError with its status and an error the add-on answered with
// 502: the request was sound, the add-on's answer was not.
template <typename Serve>
void answerFailures(httplib::Response& response, const Serve& serve) {
  try {
    serve();
  } catch (const RequestError& error) {
    answerError(response, error.status, error.message);
  } catch (const CommandError& error) {
    answerError(response, 502, error.what(), error.serverReply, error.detail);
  }
}

}  // namespace pvrhost
