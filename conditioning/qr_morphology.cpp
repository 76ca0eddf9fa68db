#include "conditioning/qr_morphology.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include "core/qr_numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A binary plane of 0s and 1s, 64 pixels to a word: bit x % 64 of word
// x / 64 of a row is pixel x, the bits past the row's end clear. On such a
// plane the erosion of three pixels is their AND and the dilation their OR.
class BitPlane {
 public:
  BitPlane(size_t width, size_t height)
      : width_(width),
        height_(height),
        per_row_((width + 63) / 64),
        words_(new (std::nothrow) uint64_t[per_row_ * (height + 3)]) {}

  explicit operator bool() const { return words_ != nullptr; }

  // Takes the binary plane in; false when a pixel is neither 0 nor 1.
  bool load(const uint8_t* binary) {
    for (size_t y = 0; y < height_; ++y) {
      const uint8_t* row = binary + y * width_;
      uint64_t* out = plane(y);
      uint8_t other = 0;  // any bit above the lowest of any pixel
      for (size_t i = 0; i < per_row_; ++i) {
        const size_t from = 64 * i;
        const size_t n = width_ - from < 64 ? width_ - from : 64;
        uint64_t bits = 0;
        size_t k = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i high = zero;
        for (; k + 16 <= n; k += 16) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from + k));
          high = _mm_or_si128(high, _mm_andnot_si128(_mm_set1_epi8(1), v));
          const auto light = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
          bits |= uint64_t{~light & 0xffffu} << k;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero)) != 0xffff) return false;
#endif
        for (; k < n; ++k) {
          const uint8_t v = row[from + k];
          other |= static_cast<uint8_t>(v & 0xfe);
          bits |= uint64_t{v} << k;
        }
        out[i] = bits;
      }
      if (other != 0) return false;
    }
    return true;
  }

  // Writes the plane back as 0s and 1s.
  void store(uint8_t* binary) const {
    for (size_t y = 0; y < height_; ++y) {
      uint8_t* row = binary + y * width_;
      const uint64_t* in = plane(y);
      size_t x = 0;
#if defined(__SSE2__)
      // Sixteen pixels from sixteen bits: each byte takes the byte of the bits
      // that holds its own, then that one bit.
      const __m128i select =
          _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
      const __m128i one = _mm_set1_epi8(1);
      for (; x + 16 <= width_; x += 16) {
        const auto bits = static_cast<int>((in[x / 64] >> (x % 64)) & 0xffffu);
        __m128i v = _mm_cvtsi32_si128(bits);
        v = _mm_unpacklo_epi8(v, v);
        v = _mm_unpacklo_epi16(v, v);
        v = _mm_unpacklo_epi32(v, v);
        const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(v, select), select);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_and_si128(set, one));
      }
#endif
      for (; x < width_; ++x) row[x] = static_cast<uint8_t>((in[x / 64] >> (x % 64)) & 1u);
    }
  }

  // One rule horizontally, then vertically, as morph_both_passes applies it:
  // the first and last pixel of a row keep their values in the horizontal
  // pass, the first and last row their horizontal results in the vertical.
  // The horizontal results of the rows above, at and below the row being
  // written are kept in turn, and a row is overwritten only after the
  // horizontal pass has read it.
  void both_passes(bool erode) {
    uint64_t* kept[3] = {ring(0), ring(1), ring(2)};  // rows y - 1, y and y + 1
    horizontal(erode, plane(0), kept[1]);
    if (height_ == 1) {
      std::memcpy(plane(0), kept[1], per_row_ * sizeof(uint64_t));
      return;
    }
    horizontal(erode, plane(1), kept[2]);
    std::memcpy(plane(0), kept[1], per_row_ * sizeof(uint64_t));
    for (size_t y = 1; y + 1 < height_; ++y) {
      uint64_t* oldest = kept[0];
      kept[0] = kept[1];
      kept[1] = kept[2];
      kept[2] = oldest;
      horizontal(erode, plane(y + 1), kept[2]);
      uint64_t* out = plane(y);
      const uint64_t* above = kept[0];
      const uint64_t* in = kept[1];
      const uint64_t* below = kept[2];
      for (size_t i = 0; i < per_row_; ++i) {
        out[i] = erode ? above[i] & in[i] & below[i] : above[i] | in[i] | below[i];
      }
    }
    std::memcpy(plane(height_ - 1), kept[2], per_row_ * sizeof(uint64_t));
  }

 private:
  uint64_t* plane(size_t y) { return words_.get() + y * per_row_; }
  const uint64_t* plane(size_t y) const { return words_.get() + y * per_row_; }
  // Three rows of horizontal results, after the plane.
  uint64_t* ring(size_t k) { return words_.get() + (height_ + k) * per_row_; }

  // The horizontal pass of a row: its first and last pixel keep their values.
  void horizontal(bool erode, const uint64_t* in, uint64_t* out) const {
    for (size_t i = 0; i < per_row_; ++i) {
      // Bit x of `before` is pixel x - 1, of `after` pixel x + 1.
      const uint64_t before = (in[i] << 1) | (i > 0 ? in[i - 1] >> 63 : 0);
      const uint64_t after = (in[i] >> 1) | (i + 1 < per_row_ ? in[i + 1] << 63 : 0);
      out[i] = erode ? in[i] & before & after : in[i] | before | after;
    }
    const size_t last = width_ - 1;
    const uint64_t end = uint64_t{1} << (last % 64);
    out[0] = (out[0] & ~uint64_t{1}) | (in[0] & 1u);
    out[last / 64] = (out[last / 64] & ~end) | (in[last / 64] & end);
    if (width_ % 64 != 0) out[per_row_ - 1] &= (uint64_t{1} << (width_ % 64)) - 1;
  }

  size_t width_;
  size_t height_;
  size_t per_row_;
  std::unique_ptr<uint64_t[]> words_;
};

// The rules in turn (true erosion, false dilation), each horizontally then
// vertically, on the plane's bits when every pixel is 0 or 1: the same plane
// as the byte passes, 64 pixels at a time. False, with the plane unchanged,
// when a pixel is neither or there is no memory for the bits.
bool passes_on_bits(QrImage* image, std::initializer_list<bool> erosions) {
  const size_t bytes = plane_bytes(image, image->binary);
  if (bytes == 0) return false;
  BitPlane bits(static_cast<size_t>(image->width), static_cast<size_t>(image->height));
  if (!bits || !bits.load(image->binary)) return false;
  for (const bool erode : erosions) bits.both_passes(erode);
  bits.store(image->binary);
  return true;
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
  if (passes_on_bits(image, {true, false})) return;
  if (both_passes(image, erode_rule) == 0) return;
  both_passes(image, dilate_rule);
}

void qr_morph_close(QrImage* image) {
  if (passes_on_bits(image, {false, true})) return;
  if (both_passes(image, dilate_rule) == 0) return;
  both_passes(image, erode_rule);
}

void qr_morph_open_close(QrImage* image) {
  if (passes_on_bits(image, {true, false, false, true})) return;
  qr_morph_open(image);
  qr_morph_close(image);
}

}  // namespace qrscan
