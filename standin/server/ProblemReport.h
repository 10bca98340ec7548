#pragma once
// How the server tells its operator what it could not do, naming files and paths that replies to
// clients leave out.

#include <iostream>
#include <string>

namespace standin {

// Writes "quellvar-standin: PROBLEM" as one line to standard error.
inline void reportProblem(const std::string& problem) {
  std::cerr << "quellvar-standin: " + problem + "\n" << std::flush;
}

}  // namespace standin
