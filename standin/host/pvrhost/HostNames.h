#pragma once
// The defence of pvrhost serve against a page of another site whose name was made to point at
// this machine (DNS rebinding): a request must name the server, in its Host header, by a name
// the server answers to.

#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace pvrhost {

// The names a request's Host header may give for the server, so that a page of another site
// whose name was made to point at this machine is refused: the loopback names when the server is
// bound to 127.0.0.1, ::1, localhost or every address (0.0.0.0, ::); the address it is bound to
// otherwise; and the names allowed, always.
class HostNames {
 public:
  HostNames(const std::string& boundAddress, const std::vector<std::string>& allowed);
  // Whether the Host header `host` (a name or address, with or without ":PORT") is one of them.
  bool accept(const std::string& host) const;
  // "loopback names", "127.0.0.2 and guide.lan", ...: for messages.
  std::string describe() const;

 private:
  bool loopback_ = false;
  std::vector<std::string> names_;  // in lower case, IPv6 addresses without brackets
};

// The names of a comma-separated list such as --allow-host takes, without empty ones.
std::vector<std::string> hostNameList(const std::string& names);

// Whether `address` is a loopback address or localhost.
bool isLoopback(const std::string& address);

// Answers 403, before any route, a request whose Host header `names` does not accept. `names`
// must outlive `server`; it may change while the server is not running.
void answerOnlyTo(httplib::Server& server, const HostNames& names);

}  // namespace pvrhost
