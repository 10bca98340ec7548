#pragma once
// What every HTTP server of the stand-ins does against clients that are slow or hostile and
// against a port that is taken: connection workers that grow as connections arrive, up to a
// bound; a read timeout between two bytes of a request; and a listening socket of its own, never
// one shared with another process.

#include <stdexcept>
#include <string>

namespace httplib {
class Server;
}

namespace standin {

// Thrown by bindUnshared: what() is the reason alone ("port already in use", ...), for the
// caller's message that names the address.
struct ListenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Gives `http` the growing pool of workers, the read timeout and a keep-alive timeout as long.
// Call before it listens.
void defendAgainstSlowClients(httplib::Server& http);

// Binds `http` to `address`:`port` (port 0: a free one) with SO_REUSEADDR alone, so that a port
// that another process listens on is refused instead of shared, and with the system's full
// backlog; answers the port. Throws ListenError with the reason when it cannot.
int bindUnshared(httplib::Server& http, const std::string& address, int port);

}  // namespace standin
