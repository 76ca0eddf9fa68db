#include "conditioning/qr_morphology.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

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

// One 3-pixel pass over the binary plane, in place: copies of the one or two
// unfiltered rows the pass still needs stand in for a scratch plane. The
// border that the pass does not compute keeps its previous values.
template <class Rule>
int morph_pass(QrImage* image, int horizontal, Rule rule) {
  const size_t bytes = plane_bytes(image, image->binary);
  if (bytes == 0) return image->binary != nullptr ? 1 : 0;
  const size_t w = static_cast<size_t>(image->width);
  const size_t h = static_cast<size_t>(image->height);
  auto* rows = static_cast<uint8_t*>(std::malloc(2 * w));
  if (rows == nullptr) return 0;
  uint8_t* b = image->binary;
  if (horizontal != 0) {
    uint8_t* in = rows;
    for (size_t y = 0; y < h; ++y) {
      uint8_t* out = b + y * w;
      std::memcpy(in, out, w);
      for (size_t x = 1; x + 1 < w; ++x) out[x] = rule(in[x - 1], in[x], in[x + 1]);
    }
  } else {
    // Rows 0 and height - 1 keep their values; row y reads the unfiltered
    // rows y - 1 and y from the copies and row y + 1 from the plane.
    uint8_t* above = rows;
    uint8_t* in = rows + w;
    if (h > 2) std::memcpy(above, b, w);
    for (size_t y = 1; y + 1 < h; ++y) {
      uint8_t* out = b + y * w;
      const uint8_t* below = out + w;
      std::memcpy(in, out, w);
      for (size_t x = 0; x < w; ++x) out[x] = rule(above[x], in[x], below[x]);
      std::swap(above, in);
    }
  }
  std::free(rows);
  return 1;
}

// The rules as types of their own, so that every pass inlines its rule.
constexpr auto erode_rule = [](uint8_t before, uint8_t self, uint8_t after) {
  return static_cast<uint8_t>(self == 1 && before != 0 && after != 0 ? 1 : 0);
};

constexpr auto dilate_rule = [](uint8_t before, uint8_t self, uint8_t after) {
  return static_cast<uint8_t>(self != 0 || before == 1 || after == 1 ? 1 : 0);
};

// The horizontal pass and then the vertical pass of one rule in a single
// sweep over the plane: the horizontal results of the rows above, at and
// below the row being written are kept in turn, and a row of the plane is
// overwritten only after the horizontal pass has read it; the borders keep
// what each pass leaves them. False, with the plane unchanged, when there is
// no memory for the three rows.
template <class Rule>
bool morph_both_passes(QrImage* image, Rule rule) {
  const size_t w = static_cast<size_t>(image->width);
  const size_t h = static_cast<size_t>(image->height);
  const std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[3 * w]);
  if (!ring) return false;
  uint8_t* b = image->binary;
  const auto kept = [&](size_t y) { return ring.get() + (y % 3) * w; };
  const auto horizontal = [&](size_t y) {
    const uint8_t* in = b + y * w;
    uint8_t* out = kept(y);
    out[0] = in[0];
    out[w - 1] = in[w - 1];
    for (size_t x = 1; x + 1 < w; ++x) out[x] = rule(in[x - 1], in[x], in[x + 1]);
  };
  horizontal(0);
  if (h == 1) {
    std::memcpy(b, kept(0), w);
    return true;
  }
  horizontal(1);
  std::memcpy(b, kept(0), w);  // row 0 keeps its horizontal result
  for (size_t y = 1; y + 1 < h; ++y) {
    horizontal(y + 1);
    const uint8_t* above = kept(y - 1);
    const uint8_t* in = kept(y);
    const uint8_t* below = kept(y + 1);
    uint8_t* out = b + y * w;
    for (size_t x = 0; x < w; ++x) out[x] = rule(above[x], in[x], below[x]);
  }
  std::memcpy(b + (h - 1) * w, kept(h - 1), w);
  return true;
}

// qr_erode or qr_dilate horizontally, then vertically; 0 as soon as a pass
// fails. Without memory for the single sweep the two passes run one by one.
template <class Rule>
int both_passes(QrImage* image, Rule rule) {
  if (plane_bytes(image, image->binary) == 0) return image->binary != nullptr ? 1 : 0;
  if (morph_both_passes(image, rule)) return 1;
  if (morph_pass(image, kQrHorizontal, rule) == 0) return 0;
  return morph_pass(image, kQrVertical, rule);
}

}  // namespace

int qr_median3(QrImage* image) {
  const size_t bytes = plane_bytes(image, image->grey);
  if (bytes == 0) return image->grey != nullptr ? 1 : 0;
  return qr_no_throw([&] {
    const size_t w = static_cast<size_t>(image->width);
    const size_t h = static_cast<size_t>(image->height);
    // Rows 0 and height - 1 keep their unfiltered grey values.
    if (h < 3) return 1;
    if (image->grey_lent) {
      // The owner keeps the picture as it is: the filter works on a copy.
      auto* own = static_cast<uint8_t*>(std::malloc(bytes));
      if (own == nullptr) return 0;
      std::memcpy(own, image->grey, bytes);
      image->grey = own;
      image->grey_lent = false;
    }
    // The horizontal medians of the rows above, at and below the row being
    // written, in turn: a row of the plane is overwritten only after the
    // horizontal pass has read it.
    const std::unique_ptr<uint8_t[]> ring(new uint8_t[3 * w]);
    uint8_t* g = image->grey;
    auto horizontal = [&](size_t y) {
      const uint8_t* in = g + y * w;
      uint8_t* out = ring.get() + (y % 3) * w;
      // Columns 0 and width - 1 keep their values.
      out[0] = in[0];
      out[w - 1] = in[w - 1];
      for (size_t x = 1; x + 1 < w; ++x) out[x] = median_of_three(in[x - 1], in[x], in[x + 1]);
    };
    horizontal(0);
    horizontal(1);
    for (size_t y = 1; y + 1 < h; ++y) {
      horizontal(y + 1);
      const uint8_t* above = ring.get() + ((y - 1) % 3) * w;
      const uint8_t* in = ring.get() + (y % 3) * w;
      const uint8_t* below = ring.get() + ((y + 1) % 3) * w;
      uint8_t* out = g + y * w;
      for (size_t x = 0; x < w; ++x) out[x] = median_of_three(above[x], in[x], below[x]);
    }
    return 1;
  });
}

int qr_erode(QrImage* image, int horizontal) { return morph_pass(image, horizontal, erode_rule); }

int qr_dilate(QrImage* image, int horizontal) { return morph_pass(image, horizontal, dilate_rule); }

void qr_morph_open(QrImage* image) {
  if (both_passes(image, erode_rule) == 0) return;
  both_passes(image, dilate_rule);
}

void qr_morph_close(QrImage* image) {
  if (both_passes(image, dilate_rule) == 0) return;
  both_passes(image, erode_rule);
}

}  // namespace qrscan
