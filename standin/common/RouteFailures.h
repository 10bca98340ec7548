#pragma once
// The one handler the stand-ins' HTTP servers give cpp-httplib for an exception that escapes a
// route: it names what failed and leaves the answer to the server, which alone knows what its
// client may be told.

#include <functional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

// Answers `response` to `request`, whose route threw; `what` is the exception's what(), or
// "an unknown exception" for one that is no std::exception.
using RouteFailureAnswer = std::function<void(
    const httplib::Request& request, httplib::Response& response, const std::string& what)>;

// Makes `answer` the answer of every route of `http` that throws. Call before it listens.
void answerRouteFailures(httplib::Server& http, RouteFailureAnswer answer);

}  // namespace standin
