// The C grey entry timed from C, for bench/python_overhead.py: the same
// planes the Python package is handed, with no interpreter in between.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "qrscan/qrscan.h"

// Decodes the plane `repeat` times with the strict or tolerant grey entry
// (the details forms, as the package asks for the details), which finds the
// first symbol whatever max_symbols says; returns the median nanoseconds of
// one call and stores the number of symbols found in *found.
extern "C" __attribute__((visibility("default"))) double qrscan_bench_grey_ns(
    const unsigned char* pixels, int width, int height, int stride, int strict,
    [[maybe_unused]] int max_symbols, int repeat, int* found) {
  std::vector<double> times;
  for (int r = 0; r < repeat; ++r) {
    unsigned char* out = nullptr;
    QrDecodeDetails details{};
    const auto start = std::chrono::steady_clock::now();
    const int n =
        strict != 0
            ? qr_decode_grey_details(pixels, width, height, stride, &out, &details)
            : qr_decode_grey_tolerant_details(pixels, width, height, stride, &out, &details);
    std::free(out);
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    *found = n > 0 ? 1 : 0;
  }
  if (times.empty()) return 0.0;
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}
