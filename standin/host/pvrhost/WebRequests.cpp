/*
 * Checks the requests of the guide page's API and writes its answers. The readers turn query
 * parameters, path ids and JSON bodies into plain values, and throw RequestError with a 4xx status
 * at the first thing that does not fit; answerFailures in the header turns that into the error
 * object. Texts and JSON numbers go through separate checks but share one message for a number out
 * of range. The JSON answers, good or bad, leave through answerDocument, while a missing page is
 * answered as HTML. Nothing is kept between requests.
 */
#include "WebRequests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Grid.h"
#include "XmlEscape.h"
#include "standin/common/WholeNumber.h"

namespace pvrhost {

// Keeping a whole grid window below the limit of time_t lets guideWindowOf add its default hours
// to an accepted time without overflow. With a 64-bit time_t the first value is the smaller one;
// with 32 bits the second is.
const long long latestTime =
    std::min<long long>(253402300799LL, static_cast<long long>(std::numeric_limits<time_t>::max()) -
                                            static_cast<long long>(longestGridWindow));

// A text of 80 bytes is shown whole; one of 81 is shown as its first 80 and "...", inside the
// quotes.
std::string shownText(const std::string& text) {
  constexpr size_t longest = 80;
  return "'" + (text.size() > longest ? text.substr(0, longest) + "..." : text) + "'";
}

namespace {

// Shared by wholeNumber for texts and numberMember for JSON values, so both refuse in the same
// words.
[[noreturn]] void notWhole(const std::string& what, long long highest, const std::string& text) {
  throw RequestError{400, what + " must be a whole number from 0 to " + std::to_string(highest) +
                              ", not " + shownText(text)};
}

// A whole number from 0 to `highest` written in decimal digits, or a RequestError naming `what`.
long long wholeNumber(const std::string& text, long long highest, const std::string& what) {
  const std::optional<long long> number = standin::parseWholeNumber(text);
  if (!number || *number > highest) {
    notWhole(what, highest, text);
  }
  return *number;
}

// The cast loses nothing, as latestTime lies within time_t.
time_t timeValue(const std::string& text, const std::string& what) {
  return static_cast<time_t>(wholeNumber(text, latestTime, what + " (seconds since 1970)"));
}

// ---- request bodies ---------------------------------------------------------------------------

[[noreturn]] void badBody(const std::string& what) {
  throw RequestError{400, "the request body is no JSON object of plain values: " + what};
}

// The reason a parse error of the JSON library gives, without its position; text after the
// value is named as such.
std::string parseProblem(const Body::parse_error& error) {
  const std::string what = error.what();
  if (what.find("expected end of input") != std::string::npos) {
    return "text follows the object";
  }
  const size_t column = what.find("column ");
  const size_t reason = column == std::string::npos ? column : what.find(": ", column);
  return reason == std::string::npos ? what : what.substr(reason + 2);
}

// Reads a JSON object of strings, numbers, booleans and nulls in which each name comes once.
Body plainObject(const std::string& text) {
  std::set<std::string> names;
  Body body;
  try {
    // The library keeps the last of two members of one name; a body that has two is refused.
    body = Body::parse(text, [&names](int depth, Body::parse_event_t event, Body& parsed) {
      // Depth 1 is that of the outer object's own names; deeper ones are left to the check for
      // nested values below. insert() reports false for a name already seen. The RequestError
      // thrown here passes the handler below, which catches parse errors only.
      if (event == Body::parse_event_t::key && depth == 1 &&
          !names.insert(parsed.get<std::string>()).second) {
        badBody("the member " + shownText(parsed.get<std::string>()) + " comes twice");
      }
      return true;
    });
  } catch (const Body::parse_error& error) {
    // parseProblem drops the library's line and column, so the byte offset is added here.
    badBody(parseProblem(error) + " (at byte " + std::to_string(error.byte) + ")");
  }
  // Texts such as [1] or 5 are valid JSON and parse without error, so the type needs a check of
  // its own.
  if (!body.is_object()) {
    badBody("it is " + std::string(body.type_name()) + ", not an object");
  }
  for (const auto& member : body.items()) {
    if (member.value().is_structured()) {
      badBody("nested objects and arrays are not taken (" + shownText(member.key()) + ")");
    }
  }
  return body;
}

void answerDocument(httplib::Response& response, int status, const Json& document) {
  response.status = status;
  response.set_content(document.dump(), "application/json; charset=utf-8");
}

}  // namespace

void allowParameters(const httplib::Request& request, const std::set<std::string>& allowed) {
  for (const auto& parameter : request.params) {
    if (allowed.count(parameter.first) == 0) {
      throw RequestError{400, "unknown query parameter " + shownText(parameter.first)};
    }
    // The parameters are a multimap: "from=1&from=2" holds two entries named "from", and reading
    // by name would silently take just one of them.
    if (request.params.count(parameter.first) > 1) {
      throw RequestError{400, "the query parameter " + shownText(parameter.first) + " comes twice"};
    }
  }
}

Body postBody(const httplib::Request& request, const std::set<std::string>& allowed,
              const std::set<std::string>& required) {
  // A JSON type keeps other web pages from posting here: browsers ask first for such requests.
  const std::string type = request.get_header_value("Content-Type");
  // Only the start is compared, so "application/json; charset=utf-8" is accepted too.
  if (type.rfind("application/json", 0) != 0) {
    throw RequestError{415, "the request body must be application/json, not " +
                                shownText(type.empty() ? "(none)" : type)};
  }
  // A form's fields would have become query parameters; a JSON body leaves them to the URL.
  allowParameters(request, {});
  Body body = plainObject(request.body);
  // Unknown names are refused before missing ones are looked for. With both sets empty, as for a
  // retry or a cancel, only {} passes.
  for (const auto& member : body.items()) {
    if (allowed.count(member.key()) == 0) {
      throw RequestError{400, "the request body has an unknown member " + shownText(member.key())};
    }
  }
  for (const std::string& name : required) {
    if (!body.contains(name)) {
      throw RequestError{400, "the request body lacks the member " + shownText(name)};
    }
  }
  return body;
}

long long numberMember(const Body& body, const std::string& name, long long highest) {
  // The name must be among those postBody required: at() throws the library's own exception for a
  // missing member, which answerFailures does not catch.
  const Body& value = body.at(name);
  const std::string what = "'" + name + "'";
  if (!value.is_number()) {
    throw RequestError{400, what + " must be a number"};
  }
  // The parser stores whole numbers without a sign as unsigned. They are compared in that type, as
  // one above the range of long long would turn negative if it were cast first.
  if (value.is_number_unsigned()) {
    const auto number = value.get<unsigned long long>();
    if (number > static_cast<unsigned long long>(highest)) {
      notWhole(what, highest, value.dump());
    }
    return static_cast<long long>(number);
  }
  // Negative and floating-point numbers come here: 1e3 is read as 1000.0 and accepted, while 1.5
  // and -1 are refused. The range is checked before the cast, because converting a double that
  // does not fit is undefined.
  const double number = value.get<double>();
  if (!(number >= 0 && number <= static_cast<double>(highest) && std::floor(number) == number)) {
    notWhole(what, highest, value.dump());
  }
  return static_cast<long long>(number);
}

// ---- queries and paths ------------------------------------------------------------------------

std::optional<std::string> parameter(const httplib::Request& request, const std::string& name) {
  return request.has_param(name) ? std::optional<std::string>(request.get_param_value(name))
                                 : std::nullopt;
}

GuideWindow guideWindowOf(const httplib::Request& request, time_t now) {
  constexpr int defaultHours = 3;
  const std::optional<std::string> from = parameter(request, "from");
  const std::optional<std::string> to = parameter(request, "to");
  if (!from && !to) {
    return gridWindow(std::nullopt, defaultHours, now);
  }
  GuideWindow window{};
  window.from = from ? timeValue(*from, "'from'") : 0;
  // 'from' alone reaches three hours ahead: 7200 gives 7200 to 18000.
  window.to = to ? timeValue(*to, "'to'") : window.from + defaultHours * 3600;
  if (!from) {
    // 'to' alone reaches three hours back but not below 0: 18000 gives 7200 to 18000, and 3600
    // gives 0 to 3600. A 'to' of 0 leaves an empty window, which the next check refuses.
    window.from = std::max<time_t>(0, window.to - defaultHours * 3600);
  }
  if (window.to <= window.from) {
    throw RequestError{400, "the window ends before it starts ('to' must be after 'from')"};
  }
  if (window.to - window.from > longestGridWindow) {
    throw RequestError{
        400, "the window is longer than " + std::to_string(longestGridWindow / 86400) + " days"};
  }
  return window;
}

bool freshAsked(const httplib::Request& request) {
  allowParameters(request, {"fresh"});
  const std::optional<std::string> fresh = parameter(request, "fresh");
  // Any other value, "0" and the empty one included, is refused rather than read as no, so below
  // the mere presence of the parameter means yes.
  if (fresh && *fresh != "1") {
    throw RequestError{400, "'fresh' takes 1, not " + shownText(*fresh)};
  }
  return fresh.has_value();
}

std::string recordIdOf(const std::string& text) {
  // The route's pattern takes any text, slashes included, so "a/b" gets this far and is refused
  // here. The cast is needed because std::isalnum is undefined for negative char values.
  const bool plain =
      !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      });
  if (!plain) {
    throw RequestError{400, "no record id: " + shownText(text)};
  }
  return text;
}

void answerJson(httplib::Response& response, int status, Json json) {
  // "schema" is set before the members of the document are added, which puts it first in the
  // output.
  answerDocument(response, status,
                 Json::object().set("schema", jsonSchema).setAll(std::move(json)));
}

void answerError(httplib::Response& response, int status, const std::string& message,
                 const std::string& serverReply, const std::string& detail) {
  answerDocument(response, status, errorJson(message, status, serverReply, detail));
}

void answerMissingPage(httplib::Response& response, const std::string& path) {
  response.status = 404;
  // The path comes from the request, so it is escaped before it goes into the page. It is cut
  // first, so that the cut cannot fall inside an escape such as "&amp;".
  response.set_content(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Not found</title>"
      "</head><body><h1>Not found</h1><p>There is no page " +
          standin::escapeXml(path.size() > 80 ? path.substr(0, 80) + "..." : path) +
          " here.</p><p><a href=\"/\">The guide</a></p></body></html>\n",
      "text/html; charset=utf-8");
}

}  // namespace pvrhost
