/*
 * Gives the HTTP server an exception handler that turns whatever a route threw into a line of text
 * and passes it to the caller's answer function.
 */
#include "RouteFailures.h"

#include <exception>
#include <utility>

#include <httplib.h>

namespace standin {

void answerRouteFailures(httplib::Server& http, RouteFailureAnswer answer) {
  http.set_exception_handler([answer = std::move(answer)](const httplib::Request& request,
                                                          httplib::Response& response,
                                                          std::exception_ptr thrown) {
    std::string what = "an unknown exception";
    try {
      // Rethrowing is how the type behind an exception_ptr is found; anything else keeps the
      // default text.
      std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
      what = error.what();
    } catch (...) {
    }
    answer(request, response, what);
  });
}

}  // namespace standin
