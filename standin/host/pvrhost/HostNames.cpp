/*
 * Decides under which host names the web server answers. The constructor builds the accepted set
 * from the bound address and the names the user allowed, and accept() tests a request's Host
 * header against it. Both sides go through hostName(), so ports, brackets and letter case never
 * decide a match. answerOnlyTo() puts the test in front of the server's routes.
 */
#include "HostNames.h"

#include <arpa/inet.h>

#include <httplib.h>

#include <algorithm>

#include "WebRequests.h"
#include "standin/common/AsciiText.h"

namespace pvrhost {

namespace {

// The name or address of a Host header without its port and an IPv6 address's brackets, in
// lower case; empty when the header is malformed.
std::string hostName(const std::string& host) {
  std::string name = host;
  std::string port;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) {
      return "";
    }
    // "[::1]:8080" gives the name "::1" and the port ":8080".
    name = host.substr(1, close - 1);
    port = host.substr(close + 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  // What follows the name must be a colon and digits only, so "[::1]x" and a bare "::1" both count
  // as malformed.
  if (!port.empty() &&
      (port[0] != ':' || port.find_first_not_of("0123456789", 1) != std::string::npos)) {
    return "";
  }
  return standin::lowerCase(name);
}

}  // namespace

bool isLoopback(const std::string& address) {
  in_addr ipv4{};
  if (inet_pton(AF_INET, address.c_str(), &ipv4) == 1) {
    return (ntohl(ipv4.s_addr) >> 24) == 127;
  }
  return address == "::1" || address == "localhost";
}

HostNames::HostNames(const std::string& boundAddress, const std::vector<std::string>& allowed) {
  // An IPv6 address comes without brackets here, and hostName() would cut it at its first colon.
  const std::string bound = hostName(
      boundAddress.find(':') != std::string::npos ? "[" + boundAddress + "]" : boundAddress);
  const bool everyAddress = bound == "0.0.0.0" || bound == "::";
  // An address that stands for every interface names no host, so only loopback names and those in
  // `allowed` are accepted then.
  loopback_ = everyAddress || bound == "127.0.0.1" || bound == "::1" || bound == "localhost";
  if (!loopback_) {
    names_.push_back(bound);
  }
  for (const std::string& name : allowed) {
    names_.push_back(hostName(name));
  }
}

bool HostNames::accept(const std::string& host) const {
  const std::string name = hostName(host);
  // A missing or malformed header is refused before any comparison.
  if (name.empty()) {
    return false;
  }
  return (loopback_ && isLoopback(name)) ||
         std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::vector<std::string> hostNameList(const std::string& names) {
  std::vector<std::string> list;
  size_t begin = 0;
  while (begin <= names.size()) {
    // Without a further comma the end is the text's length, and the next `begin` then lies past it
    // and ends the loop. Empty items are skipped: "a,,b" gives "a" and "b".
    const size_t end = std::min(names.find(',', begin), names.size());
    if (end > begin) {
      list.push_back(names.substr(begin, end - begin));
    }
    begin = end + 1;
  }
  return list;
}

std::string HostNames::describe() const {
  std::vector<std::string> parts;
  if (loopback_) {
    parts.push_back("loopback names (localhost, 127.0.0.1, [::1])");
  }
  parts.insert(parts.end(), names_.begin(), names_.end());
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Three parts read "a, b and c".
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

void answerOnlyTo(httplib::Server& server, const HostNames& names) {
  server.set_pre_routing_handler(
      [&names](const httplib::Request& request, httplib::Response& response) {
        const std::string host = request.get_header_value("Host");
        if (names.accept(host)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        answerError(response, 403,
                    "the request names the host " + shownText(host) +
                        ", which this guide is not served under; it answers to " +
                        names.describe() + " (pvrhost serve --allow-host NAME adds a name)");
        // Handled ends the request with the 403; Unhandled above lets it go on to the routes.
        return httplib::Server::HandlerResponse::Handled;
      });
}

}  // namespace pvrhost
