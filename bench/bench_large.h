// The benchmark's --large mode: big scenes made in memory, each decode run in
// a child process of its own so that its time and peak memory are its alone.
#pragma once

#include <string>

namespace qrbench {

struct LargeOptions {
  bool huge = false;       // also a 12000 x 12000 noise scene
  std::string photos;      // folder of the photo to enlarge; empty: ../shared/realphotos
  int limit_seconds = 60;  // a decode still running then is ended and reported as stopped
};

int run_large(const LargeOptions& options, int repeat, const std::string& command,
              const std::string& machine);

}  // namespace qrbench
