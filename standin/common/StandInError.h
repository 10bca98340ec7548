#pragma once
// The error the stand-ins' own readers and servers throw: what() is one line naming what failed
// and where (a file and line, an address and port, a directory).

#include <stdexcept>

namespace standin {

struct StandInError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace standin
