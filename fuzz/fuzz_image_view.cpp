// Pictures in memory in every pixel format: the first bytes choose the
// format, the size and the stride (also ones that do not fit the bytes
// given, which must be refused before a pixel is read); the rest are pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoder/qr_decode.h"
#include "image/qr_image_view.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int format = static_cast<int8_t>(data[0]) % 8;  // a few values that name no format
  const int width = data[1] + 1;
  const int padding = static_cast<int8_t>(data[2]);  // negative: stride below the row
  const bool decode = (data[3] & 1) != 0;
  const uint8_t* pixels = data + 4;
  const size_t available = size - 4;
  const int pixel = qr_pixel_size(format);
  const int stride = width * (pixel > 0 ? pixel : 1) + padding;
  // As many rows as the bytes hold, so a view that passes the checks is
  // inside the input.
  const int height = stride > 0 ? static_cast<int>(available / static_cast<size_t>(stride)) : 1;
  if (height < 1) return 0;
  const QrImageView view{pixels, width, height, stride, format};
  std::vector<uint8_t> grey;
  const QrOutcome outcome = qr_grey_from_view(view, &grey);
  if ((outcome == QrOutcome::kOk) != (grey.size() == static_cast<size_t>(width) * height)) {
    __builtin_trap();
  }
  if (outcome == QrOutcome::kOk && (pixel == 0 || stride < width * pixel)) __builtin_trap();
  if (decode) {
    unsigned char* out = nullptr;
    const QrDecodeResult r = qr_decode_view(view, &out, nullptr, true);
    if ((r.length > 0) != (out != nullptr)) __builtin_trap();
    if ((r.length > 0) != (r.outcome == QrOutcome::kOk)) __builtin_trap();
    std::free(out);
  }
  return 0;
}
