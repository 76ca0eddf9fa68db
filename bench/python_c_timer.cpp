// The C entry timed from C, for bench/python_overhead.py: the same planes and
// options the Python package hands the library, with no interpreter between.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "qrscan/qrscan.h"

// Decodes the grey plane `repeat` times as the package does for
// decode(plane, strict=..., try_invert=False, max_symbols=...): with
// qr_decode_image for the first symbol, else qr_decode_all_image, and the
// same options; returns the median nanoseconds of one call and stores the
// number of symbols found in *found.
extern "C" __attribute__((visibility("default"))) double qrscan_bench_grey_ns(
    const unsigned char* pixels, int width, int height, int stride, int strict, int max_symbols,
    int repeat, int* found) {
  QrOptions options = qr_options_default();
  options.profile = strict != 0 ? QR_PROFILE_STRICT : QR_PROFILE_TOLERANT;
  options.try_invert = 0;
  options.try_mirror = strict != 0 ? 0 : 1;
  options.try_downscale = strict != 0 ? 0 : 1;
  options.max_symbols = max_symbols;
  const QrImageView view{
      .data = pixels, .width = width, .height = height, .stride = stride, .format = QR_PIXEL_GREY};
  std::vector<double> times;
  for (int r = 0; r < repeat; ++r) {
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    if (max_symbols == 1) {
      unsigned char* out = nullptr;
      QrDecodeDetails details{};
      count = qr_decode_image(&view, &options, &out, &details) > 0 ? 1 : 0;
      std::free(out);
    } else {
      QrResult* results = nullptr;
      qr_decode_all_image(&view, &options, &results, &count);
      qr_results_free(results, count);
    }
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    *found = count;
  }
  if (times.empty()) return 0.0;
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}
