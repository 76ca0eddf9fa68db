// One decode measured in a child process of its own: its time, and the peak
// resident memory it adds, apart from what the benchmark itself holds.
#pragma once

#include <cstdint>
#include <string>

#include "bench_decoders.h"
#include "bench_picture.h"

namespace qrbench {

struct ChildReport {
  double ms = -1.0;    // the fastest of the measured decodes
  long base_kib = -1;  // resident size before the measured decodes
  long peak_kib = -1;  // peak resident size after them
  int found = 0;
  uint32_t length = 0;  // of the decoded bytes that follow the report
};

struct Measured {
  bool ran = false;      // the child reported back
  bool stopped = false;  // it ran past the time limit and was ended
  ChildReport report;
  std::string bytes;
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when absent.
long status_kib(const char* field);

// Forks; the child decodes warm_up once (the decoder's code and one-time
// state are not the picture's cost), sets its peak resident size back to its
// present size, decodes picture repeat times and reports. A child still
// running after limit_seconds is ended.
Measured measure_in_child(BenchDecoder* decoder, const GreyPicture& warm_up,
                          const GreyPicture& picture, int repeat, int limit_seconds);

}  // namespace qrbench
