// The progress line on standard error: count, rate and time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace qrscan_cli {

class ProgressLine {
 public:
  // Shows nothing unless enabled.
  ProgressLine(FILE* terminal, size_t total, bool enabled);
  // Redraws the line, at most about ten times a second.
  void update(size_t done);
  // Removes the line, so that other text can be written where it was.
  void clear();

  // "12/340 pictures, 3.4/s, about 1m 36s left"
  static std::string describe(size_t done, size_t total, double seconds);

 private:
  FILE* terminal_;
  size_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
};

// More than this many pictures earn a progress line.
inline constexpr size_t kProgressAbove = 5;

}  // namespace qrscan_cli
