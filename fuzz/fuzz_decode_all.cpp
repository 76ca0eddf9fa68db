// Every symbol of a picture in memory: the first bytes choose the pixel
// format, the size and stride (also ones the bytes given do not hold, which
// must be refused before a pixel is read) and the options; the rest are
// pixels. The results must keep their promises: a status of ok exactly when
// something is handed out, at most max_symbols of them, each with its bytes
// and a terminating zero, corners that are numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qrscan/qrscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int format = static_cast<int8_t>(data[0]) % 8;  // a few values that name no format
  const int width = data[1] + 1;
  const int padding = static_cast<int8_t>(data[2]);  // negative: stride below the row
  const uint8_t flags = data[3];
  const int max_symbols = data[4] % 6;  // 0 takes the default
  const uint8_t* pixels = data + 5;
  const size_t available = size - 5;
  const int pixel = format == QR_PIXEL_GREY                            ? 1
                    : format == QR_PIXEL_RGB || format == QR_PIXEL_BGR ? 3
                                                                       : 4;
  const int stride = width * pixel + padding;
  const int height = stride > 0 ? static_cast<int>(available / static_cast<size_t>(stride)) : 1;
  if (height < 1) return 0;
  const QrImageView view{pixels, width, height, stride, format};
  QrOptions options = qr_options_default();
  options.profile = (flags & 1) != 0 ? QR_PROFILE_STRICT : QR_PROFILE_TOLERANT;
  options.try_invert = (flags >> 1) & 1;
  options.try_mirror = (flags >> 2) & 1;
  options.try_downscale = (flags >> 3) & 1;
  options.max_symbols = max_symbols;
  QrResult* results = nullptr;
  int count = -1;
  const QrStatus status = qr_decode_all_image(&view, &options, &results, &count);
  if ((status == QR_STATUS_OK) != (count > 0) || (count > 0) != (results != nullptr)) {
    __builtin_trap();
  }
  if (count > (max_symbols == 0 ? 16 : max_symbols)) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    const QrResult& r = results[i];
    if (r.length <= 0 || r.bytes == nullptr || r.bytes[r.length] != 0) __builtin_trap();
    if (r.status != QR_STATUS_OK || r.details.status != QR_STATUS_OK) __builtin_trap();
    for (const auto& corner : r.details.corners) {
      if (!std::isfinite(corner[0]) || !std::isfinite(corner[1])) __builtin_trap();
    }
  }
  unsigned char* joined = nullptr;
  const int n = qr_join_structured_append(results, count, &joined);
  if ((n > 0) != (joined != nullptr)) __builtin_trap();
  std::free(joined);
  qr_results_free(results, count);
  return 0;
}
