#include "conditioning/qr_morphology.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/qr_numeric.h"

namespace qrscan {

namespace {

// Bytes of one plane, or 0 when the image has no planes to filter.
size_t plane_bytes(const QrImage* image, const uint8_t* plane) {
  if (plane == nullptr || image->width <= 0 || image->height <= 0) return 0;
  return static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
}

// max(min(a, b), min(max(a, b), c)), in a form the loops below vectorise.
uint8_t median_of_three(uint8_t a, uint8_t b, uint8_t c) {
  const uint8_t low = a < b ? a : b;
  const uint8_t high = a < b ? b : a;
  const uint8_t capped = high < c ? high : c;
  return low > capped ? low : capped;
}

// One 3-pixel pass over the binary plane into a scratch plane, which then
// replaces it. The border that the pass does not compute keeps its previous
// values.
template <class Rule>
int morph_pass(QrImage* image, int horizontal, Rule rule) {
  const size_t bytes = plane_bytes(image, image->binary);
  if (bytes == 0) return image->binary != nullptr ? 1 : 0;
  auto* scratch = static_cast<uint8_t*>(std::malloc(bytes));
  if (scratch == nullptr) return 0;
  const size_t w = static_cast<size_t>(image->width);
  const size_t h = static_cast<size_t>(image->height);
  const uint8_t* b = image->binary;
  if (horizontal != 0) {
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* in = b + y * w;
      uint8_t* out = scratch + y * w;
      out[0] = in[0];
      out[w - 1] = in[w - 1];
      for (size_t x = 1; x + 1 < w; ++x) out[x] = rule(in[x - 1], in[x], in[x + 1]);
    }
  } else {
    std::memcpy(scratch, b, w);
    std::memcpy(scratch + (h - 1) * w, b + (h - 1) * w, w);
    for (size_t y = 1; y + 1 < h; ++y) {
      const uint8_t* above = b + (y - 1) * w;
      const uint8_t* in = above + w;
      const uint8_t* below = in + w;
      uint8_t* out = scratch + y * w;
      for (size_t x = 0; x < w; ++x) out[x] = rule(above[x], in[x], below[x]);
    }
  }
  std::free(image->binary);
  image->binary = scratch;
  return 1;
}

}  // namespace

int qr_median3(QrImage* image) {
  const size_t bytes = plane_bytes(image, image->grey);
  if (bytes == 0) return image->grey != nullptr ? 1 : 0;
  return qr_no_throw([&] {
    // Every byte is written by the horizontal pass before it is read.
    const std::unique_ptr<uint8_t[]> scratch(new uint8_t[bytes]);
    const size_t w = static_cast<size_t>(image->width);
    const size_t h = static_cast<size_t>(image->height);
    uint8_t* g = image->grey;
    for (size_t y = 0; y < h; ++y) {
      const uint8_t* in = g + y * w;
      uint8_t* out = scratch.get() + y * w;
      // Columns 0 and width - 1 keep their values.
      out[0] = in[0];
      out[w - 1] = in[w - 1];
      for (size_t x = 1; x + 1 < w; ++x) out[x] = median_of_three(in[x - 1], in[x], in[x + 1]);
    }
    // Rows 0 and height - 1 keep their unfiltered grey values.
    for (size_t y = 1; y + 1 < h; ++y) {
      const uint8_t* above = scratch.get() + (y - 1) * w;
      const uint8_t* in = above + w;
      const uint8_t* below = in + w;
      uint8_t* out = g + y * w;
      for (size_t x = 0; x < w; ++x) out[x] = median_of_three(above[x], in[x], below[x]);
    }
    return 1;
  });
}

int qr_erode(QrImage* image, int horizontal) {
  return morph_pass(image, horizontal, [](uint8_t before, uint8_t self, uint8_t after) {
    return static_cast<uint8_t>(self == 1 && before != 0 && after != 0 ? 1 : 0);
  });
}

int qr_dilate(QrImage* image, int horizontal) {
  return morph_pass(image, horizontal, [](uint8_t before, uint8_t self, uint8_t after) {
    return static_cast<uint8_t>(self != 0 || before == 1 || after == 1 ? 1 : 0);
  });
}

void qr_morph_open(QrImage* image) {
  if (qr_erode(image, kQrHorizontal) == 0) return;
  if (qr_erode(image, kQrVertical) == 0) return;
  if (qr_dilate(image, kQrHorizontal) == 0) return;
  qr_dilate(image, kQrVertical);
}

void qr_morph_close(QrImage* image) {
  if (qr_dilate(image, kQrHorizontal) == 0) return;
  if (qr_dilate(image, kQrVertical) == 0) return;
  if (qr_erode(image, kQrHorizontal) == 0) return;
  qr_erode(image, kQrVertical);
}

}  // namespace qrscan
