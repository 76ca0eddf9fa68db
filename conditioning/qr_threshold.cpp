#include "conditioning/qr_threshold.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrscan {

namespace {

bool usable_tile_count(int n) { return n >= 1 && n <= kQrMaxTilesPerSide; }

size_t plane_offset(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// Half the 7 x 7 window of the local threshold, each way.
constexpr int32_t kHalfWindow = 6 / 2;
// Pixels of a tile row handled together by the window sums.
constexpr int32_t kStripWidth = 256;

// A running minimum or maximum of bytes, 16 at a time where there are as
// many: a row's last 16 bytes are read whole, overlapping the bytes before,
// which leaves either extreme as it is.
class ByteExtremes {
 public:
  explicit ByteExtremes(uint8_t start) : scalar_(start) {
#if defined(__SSE2__)
    vector_ = _mm_set1_epi8(static_cast<char>(start));
#endif
  }

  void fold_min(const uint8_t* p, int32_t n) { fold(p, n, true); }
  void fold_max(const uint8_t* p, int32_t n) { fold(p, n, false); }
  // Both extremes of the same bytes in one pass.
  static void fold_both(ByteExtremes* min, ByteExtremes* max, const uint8_t* p, int32_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
      for (int32_t k = 0;; k += 16) {
        const int32_t at = k + 16 <= n ? k : n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        min->vector_ = _mm_min_epu8(min->vector_, v);
        max->vector_ = _mm_max_epu8(max->vector_, v);
        if (at == n - 16) return;
      }
    }
#endif
    min->fold_min(p, n);
    max->fold_max(p, n);
  }
  uint8_t min() const { return reduce(true); }
  uint8_t max() const { return reduce(false); }

 private:
  void fold(const uint8_t* p, int32_t n, bool take_min) {
#if defined(__SSE2__)
    if (n >= 16) {
      for (int32_t k = 0;; k += 16) {
        const int32_t at = k + 16 <= n ? k : n - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        vector_ = take_min ? _mm_min_epu8(vector_, v) : _mm_max_epu8(vector_, v);
        if (at == n - 16) return;
      }
    }
#endif
    for (int32_t k = 0; k < n; ++k) {
      scalar_ = take_min ? (p[k] < scalar_ ? p[k] : scalar_) : (p[k] > scalar_ ? p[k] : scalar_);
    }
  }

  uint8_t reduce(bool take_min) const {
    uint8_t out = scalar_;
#if defined(__SSE2__)
    alignas(16) uint8_t lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), vector_);
    for (const uint8_t v : lanes) out = take_min ? (v < out ? v : out) : (v > out ? v : out);
#else
    (void)take_min;
#endif
    return out;
  }

  uint8_t scalar_;
#if defined(__SSE2__)
  __m128i vector_;
#endif
};

// Rounded-up 2^32 / n for n of 1 to 49. For a sum s below 2^14 the product
// with s overshoots s * 2^32 / n by s * (reciprocal * n - 2^32) / n, less
// than 2^20 / n, which never reaches the next multiple of 2^32: the upper
// word is floor(s / n).
constexpr int kMaxWindowCount = 49;
struct Reciprocals {
  uint64_t of[kMaxWindowCount + 1] = {};
  constexpr Reciprocals() {
    for (uint64_t n = 1; n <= kMaxWindowCount; ++n) of[n] = ((uint64_t{1} << 32) + n - 1) / n;
  }
};
constexpr Reciprocals kReciprocals;

uint32_t window_quotient(uint32_t sum, uint32_t count) {
  return static_cast<uint32_t>((uint64_t{sum} * kReciprocals.of[count]) >> 32);
}

// The local threshold of every ambiguous pixel in one strip of one tile row,
// from window sums kept per column over the seven rows around the row: for
// each column the sum of its grey values, of its dark grey values (below the
// tile threshold) and the count of its dark pixels, each in 16 bits (seven
// pixels of at most 255), sixteen columns at a time. It gives
// qr_local_threshold's result, with the same integer means; it only pays off
// where many pixels of a row are ambiguous, so sparse rows are left to
// qr_local_threshold.
class StripWindows {
 public:
  // The strip covers columns x0 to x1 - 1 of rows y0 to y1 - 1.
  StripWindows(const QrImage& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
               uint8_t threshold)
      : image_(image),
        first_(x0 - kHalfWindow < 0 ? 0 : x0 - kHalfWindow),
        last_(x1 - 1 + kHalfWindow > image.width - 1 ? image.width - 1 : x1 - 1 + kHalfWindow),
        top_(y0 - kHalfWindow < 0 ? 0 : y0 - kHalfWindow),
        bottom_(y1 - 1 + kHalfWindow > image.height - 1 ? image.height - 1 : y1 - 1 + kHalfWindow),
        x0_(x0),
        x1_(x1),
        threshold_(threshold) {}

  // Writes the binary value of the ambiguous pixels of row y at the columns
  // listed.
  void decide_row(int32_t y, const int32_t* columns, int count) {
    const int32_t columns_wide = last_ - first_ + 1;
    if (valid_row_ == y - 1) {
      slide_to(y);
    } else if (count * 7 >= columns_wide) {
      // A window of one class only leaves the tile threshold's decision as
      // it is, so where no window of the strip sees both classes there is
      // nothing to decide anew. Worth looking at where many pixels would be.
      if (one_class_ < 0) one_class_ = holds_one_class() ? 1 : 0;
      if (one_class_ == 1) return;
      rebuild_at(y);
    } else {
      for (int k = 0; k < count; ++k) decide_alone(columns[k], y);
      return;
    }
    const int32_t top = y - kHalfWindow < 0 ? 0 : y - kHalfWindow;
    const int32_t bottom =
        y + kHalfWindow > image_.height - 1 ? image_.height - 1 : y + kHalfWindow;
    const auto rows = static_cast<uint32_t>(bottom - top + 1);
    // Where most pixels of the row need a window, the window sums of every
    // column are formed at once, sixteen at a time; else each from its seven
    // columns. The columns past the plane's edges hold zeros, so a window
    // clipped at an edge is the sum of seven columns all the same.
    const bool dense = count * 2 >= columns_wide;
    if (dense) {
      sum_windows();
#if defined(__SSE2__)
      if (decide_dense_row(y, rows)) return;
#endif
    }
    for (int k = 0; k < count; ++k) {
      const int32_t x = columns[k];
      const int32_t left = x - kHalfWindow < first_ ? first_ : x - kHalfWindow;
      const int32_t right = x + kHalfWindow > last_ ? last_ : x + kHalfWindow;
      const size_t centre = static_cast<size_t>(x - first_ + kPad);
      uint32_t all_sum = 0;
      uint32_t dark_sum = 0;
      uint32_t dark_count = 0;
      if (dense) {
        all_sum = window_all_[centre];
        dark_sum = window_dark_[centre];
        dark_count = window_count_[centre];
      } else {
#if defined(__SSE2__)
        // The seven columns and the one after them, which is masked off, read
        // at once (the slots leave room for it); the column sums, at most
        // 7 * 255, are positive as signed words.
        const __m128i seven = _mm_set_epi16(0, -1, -1, -1, -1, -1, -1, -1);
        const auto window_sum = [&](const uint16_t* sums) {
          const __m128i v = _mm_and_si128(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + centre - kHalfWindow)),
              seven);
          __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
          pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
          pairs = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
          return static_cast<uint32_t>(_mm_cvtsi128_si32(pairs));
        };
        all_sum = window_sum(all_);
        dark_sum = window_sum(dark_);
        dark_count = window_sum(count_);
#else
        for (size_t i = centre - kHalfWindow; i <= centre + kHalfWindow; ++i) {
          all_sum += all_[i];
          dark_sum += dark_[i];
          dark_count += count_[i];
        }
#endif
      }
      // At most 49 pixels of at most 255: the means fit window_quotient.
      const uint32_t all_count = rows * static_cast<uint32_t>(right - left + 1);
      const uint32_t bright_sum = all_sum - dark_sum;
      const uint32_t bright_count = all_count - dark_count;
      uint32_t local = threshold_;
      if (dark_count != 0 && bright_count != 0) {
        local =
            (window_quotient(dark_sum, dark_count) + window_quotient(bright_sum, bright_count)) / 2;
      }
      const size_t at = plane_offset(x, y, image_.width);
      image_.binary[at] = image_.grey[at] < local ? 1 : 0;
    }
  }

 private:
  // Columns of zeros before and after the strip's columns in the sums, the
  // reach of a window; after them room for the last block of sixteen.
  static constexpr int32_t kPad = kHalfWindow;
  static constexpr int32_t kColumns = kStripWidth + 2 * kHalfWindow;
  static constexpr int32_t kSlots = kPad + kColumns + kPad + 16;

  // Whether every pixel the strip's windows reach lies on one side of the
  // threshold.
  bool holds_one_class() const {
    ByteExtremes min(255);
    ByteExtremes max(0);
    for (int32_t y = top_; y <= bottom_; ++y) {
      const uint8_t* row = image_.grey + plane_offset(first_, y, image_.width);
      ByteExtremes::fold_both(&min, &max, row, last_ - first_ + 1);
    }
    return min.min() >= threshold_ || max.max() < threshold_;
  }

  // qr_local_threshold for one pixel. A window inside the plane, with a byte
  // to spare on its right, is summed eight bytes a row: the eighth byte is
  // masked off, and the sums, means and comparison are the same integers.
  void decide_alone(int32_t x, int32_t y) {
#if defined(__SSE2__)
    if (x >= kHalfWindow && x + kHalfWindow + 1 < image_.width && y >= kHalfWindow &&
        y + kHalfWindow < image_.height) {
      const __m128i seven = _mm_set_epi32(0, 0, 0x00ffffff, -1);
      const __m128i threshold = _mm_set1_epi8(static_cast<char>(threshold_));
      const __m128i zero = _mm_setzero_si128();
      const __m128i one = _mm_set1_epi8(1);
      __m128i all = zero;
      __m128i dark = zero;
      __m128i darks = zero;
      for (int32_t wy = y - kHalfWindow; wy <= y + kHalfWindow; ++wy) {
        const uint8_t* p = image_.grey + plane_offset(x - kHalfWindow, wy, image_.width);
        const __m128i v =
            _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), seven);
        // v < t exactly when t - v, saturated at 0, is not 0; the masked lane is
        // left out of the dark ones.
        const __m128i is_dark =
            _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(threshold, v), zero), seven);
        all = _mm_add_epi64(all, _mm_sad_epu8(v, zero));
        dark = _mm_add_epi64(dark, _mm_sad_epu8(_mm_and_si128(v, is_dark), zero));
        darks = _mm_add_epi64(darks, _mm_sad_epu8(_mm_and_si128(is_dark, one), zero));
      }
      const auto dark_count = static_cast<uint32_t>(_mm_cvtsi128_si32(darks));
      const auto all_sum = static_cast<uint32_t>(_mm_cvtsi128_si32(all));
      const auto dark_sum = static_cast<uint32_t>(_mm_cvtsi128_si32(dark));
      const uint32_t bright_count = 49 - dark_count;
      uint32_t local = threshold_;
      if (dark_count != 0 && bright_count != 0) {
        local = (window_quotient(dark_sum, dark_count) +
                 window_quotient(all_sum - dark_sum, bright_count)) /
                2;
      }
      const size_t at = plane_offset(x, y, image_.width);
      image_.binary[at] = image_.grey[at] < local ? 1 : 0;
      return;
    }
#endif
    qr_local_threshold(image_.grey, image_.binary, image_.height, image_.width, x, y,
                       2 * kHalfWindow, 2 * kHalfWindow, threshold_);
  }

  // Adds the pixels of the `in` row (if any) to the column sums and takes
  // those of the `out` row (if any) away. The counters wrap as unsigned
  // 16-bit words, so the order of the additions leaves the sums as they are.
  void add_rows(const uint8_t* in, const uint8_t* out) {
    const int32_t n = last_ - first_ + 1;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(threshold_));
    // Each row as words, its dark words and the words' dark flags (all ones).
    struct Shares {
      __m128i grey[2];
      __m128i dark[2];
      __m128i flag[2];
    };
    const auto shares_of = [&](const uint8_t* row) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      // v < t exactly when t - v, saturated at 0, is not 0.
      const __m128i flags =
          _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(threshold, v), zero), _mm_set1_epi8(-1));
      Shares s{};
      s.grey[0] = _mm_unpacklo_epi8(v, zero);
      s.grey[1] = _mm_unpackhi_epi8(v, zero);
      s.flag[0] = _mm_unpacklo_epi8(flags, flags);
      s.flag[1] = _mm_unpackhi_epi8(flags, flags);
      s.dark[0] = _mm_and_si128(s.grey[0], s.flag[0]);
      s.dark[1] = _mm_and_si128(s.grey[1], s.flag[1]);
      return s;
    };
    for (; i + 16 <= n; i += 16) {
      Shares entering{};
      Shares leaving{};
      if (in != nullptr) entering = shares_of(in);
      if (out != nullptr) leaving = shares_of(out);
      for (int half = 0; half < 2; ++half) {
        const size_t at = static_cast<size_t>(kPad + i + 8 * half);
        __m128i* all = reinterpret_cast<__m128i*>(all_ + at);
        __m128i* dark = reinterpret_cast<__m128i*>(dark_ + at);
        __m128i* count = reinterpret_cast<__m128i*>(count_ + at);
        __m128i a = _mm_loadu_si128(all);
        __m128i d = _mm_loadu_si128(dark);
        __m128i c = _mm_loadu_si128(count);
        if (in != nullptr) {
          a = _mm_add_epi16(a, entering.grey[half]);
          d = _mm_add_epi16(d, entering.dark[half]);
          c = _mm_sub_epi16(c, entering.flag[half]);  // a flag is -1
        }
        if (out != nullptr) {
          a = _mm_sub_epi16(a, leaving.grey[half]);
          d = _mm_sub_epi16(d, leaving.dark[half]);
          c = _mm_add_epi16(c, leaving.flag[half]);
        }
        _mm_storeu_si128(all, a);
        _mm_storeu_si128(dark, d);
        _mm_storeu_si128(count, c);
      }
    }
#endif
    for (; i < n; ++i) {
      const size_t at = static_cast<size_t>(kPad + i);
      if (in != nullptr) {
        const uint8_t g = in[i];
        all_[at] = static_cast<uint16_t>(all_[at] + g);
        if (g < threshold_) {
          dark_[at] = static_cast<uint16_t>(dark_[at] + g);
          count_[at] = static_cast<uint16_t>(count_[at] + 1);
        }
      }
      if (out != nullptr) {
        const uint8_t g = out[i];
        all_[at] = static_cast<uint16_t>(all_[at] - g);
        if (g < threshold_) {
          dark_[at] = static_cast<uint16_t>(dark_[at] - g);
          count_[at] = static_cast<uint16_t>(count_[at] - 1);
        }
      }
    }
  }

  const uint8_t* row_at(int32_t y) const {
    return image_.grey + plane_offset(first_, y, image_.width);
  }

  void rebuild_at(int32_t y) {
    if (!zeroed_) {
      // The pads stay zero from here on: only the strip's columns change.
      std::memset(all_, 0, sizeof all_);
      std::memset(dark_, 0, sizeof dark_);
      std::memset(count_, 0, sizeof count_);
      zeroed_ = true;
    } else {
      const size_t n = static_cast<size_t>(last_ - first_ + 1) * sizeof(uint16_t);
      std::memset(all_ + kPad, 0, n);
      std::memset(dark_ + kPad, 0, n);
      std::memset(count_ + kPad, 0, n);
    }
    const int32_t top = y - kHalfWindow < 0 ? 0 : y - kHalfWindow;
    const int32_t bottom =
        y + kHalfWindow > image_.height - 1 ? image_.height - 1 : y + kHalfWindow;
    for (int32_t wy = top; wy <= bottom; ++wy) add_rows(row_at(wy), nullptr);
    valid_row_ = y;
  }

  // The row leaving the window and the row entering it, in one pass.
  void slide_to(int32_t y) {
    const int32_t leaving = y - kHalfWindow - 1;
    const int32_t entering = y + kHalfWindow;
    add_rows(entering <= image_.height - 1 ? row_at(entering) : nullptr,
             leaving >= 0 ? row_at(leaving) : nullptr);
    valid_row_ = y;
  }

#if defined(__SSE2__)
  // The window decision of every ambiguous pixel of row y from the window
  // sums, eight pixels at a time, with the integers of the pixel-by-pixel
  // decision: a quotient of a sum below 2^14 by a count of 1 to 49 is the
  // truncated single-precision quotient (one below an integer lies at least
  // 1/49 below it, far beyond the rounding), a count of 0 takes the tile
  // threshold. The other pixels keep the tile threshold's decision; a last
  // block of fewer than eight is read whole, overlapping the one before.
  // False, with nothing written, for strips narrower than eight pixels.
  bool decide_dense_row(int32_t y, uint32_t rows) {
    if (x1_ - x0_ < 8) return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i reach = _mm_set1_epi16(static_cast<int16_t>(last_ - first_));
    const __m128i half_window = _mm_set1_epi16(kHalfWindow);
    const __m128i window_rows = _mm_set1_epi16(static_cast<int16_t>(rows));
    const __m128i tile = _mm_set1_epi16(threshold_);
    const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
    const auto low = static_cast<uint8_t>(threshold_ < 10 ? 0 : threshold_ - 10);
    const auto span = static_cast<uint8_t>((threshold_ > 245 ? 255 : threshold_ + 10) - low);
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    const uint8_t* grey = image_.grey + plane_offset(0, y, image_.width);
    uint8_t* binary = image_.binary + plane_offset(0, y, image_.width);
    // floor(a / b) of eight 16-bit lanes, b at least 1.
    const auto quotient = [zero](__m128i a, __m128i b) {
      const __m128 low_half = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(a, zero)),
                                         _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero)));
      const __m128 high_half = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(a, zero)),
                                          _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero)));
      return _mm_packs_epi32(_mm_cvttps_epi32(low_half), _mm_cvttps_epi32(high_half));
    };
    for (int32_t done = x0_; done < x1_;) {
      const int32_t x = done + 8 <= x1_ ? done : x1_ - 8;
      const auto slot = static_cast<size_t>(kPad + x - first_);
      const auto load = [slot](const uint16_t* sums) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + slot));
      };
      const __m128i all_sum = load(window_all_);
      const __m128i dark_sum = load(window_dark_);
      const __m128i dark_count = load(window_count_);
      // The window's columns, clipped to the plane as the sums are.
      const __m128i column = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(x - first_)), lanes);
      const __m128i left = _mm_max_epi16(_mm_sub_epi16(column, half_window), zero);
      const __m128i right = _mm_min_epi16(_mm_add_epi16(column, half_window), reach);
      const __m128i all_count =
          _mm_mullo_epi16(window_rows, _mm_add_epi16(_mm_sub_epi16(right, left), one));
      const __m128i bright_count = _mm_sub_epi16(all_count, dark_count);
      const __m128i means = _mm_add_epi16(
          quotient(dark_sum, _mm_max_epi16(dark_count, one)),
          quotient(_mm_sub_epi16(all_sum, dark_sum), _mm_max_epi16(bright_count, one)));
      const __m128i one_class =
          _mm_or_si128(_mm_cmpeq_epi16(dark_count, zero), _mm_cmpeq_epi16(bright_count, zero));
      const __m128i local = _mm_or_si128(_mm_and_si128(one_class, tile),
                                         _mm_andnot_si128(one_class, _mm_srli_epi16(means, 1)));
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey + x));
      const __m128i value = _mm_unpacklo_epi8(bytes, zero);
      // v in [low, low + span] exactly when v - low, wrapped, is at most span.
      const __m128i near_bytes =
          _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(bytes, lows), spans), zero);
      const __m128i near = _mm_unpacklo_epi8(near_bytes, near_bytes);
      const __m128i decided = _mm_and_si128(_mm_cmplt_epi16(value, local), one);
      const __m128i kept =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(binary + x)), zero);
      const __m128i out = _mm_or_si128(_mm_and_si128(near, decided), _mm_andnot_si128(near, kept));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(binary + x), _mm_packus_epi16(out, out));
      done = x + 8;
    }
    return true;
  }
#endif

  // The seven-column sums of every column of the strip.
  void sum_windows() {
    const int32_t n = last_ - first_ + 1;
    int32_t i = 0;
#if defined(__SSE2__)
    const auto seven = [](const uint16_t* column) {
      __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column - kHalfWindow));
      for (int d = 1 - kHalfWindow; d <= kHalfWindow; ++d) {
        sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + d)));
      }
      return sum;
    };
    for (; i < n; i += 8) {
      const size_t at = static_cast<size_t>(kPad + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window_all_ + at), seven(all_ + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window_dark_ + at), seven(dark_ + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(window_count_ + at), seven(count_ + at));
    }
#endif
    for (; i < n; ++i) {
      const size_t at = static_cast<size_t>(kPad + i);
      uint32_t all = 0;
      uint32_t dark = 0;
      uint32_t count = 0;
      for (size_t c = at - kHalfWindow; c <= at + kHalfWindow; ++c) {
        all += all_[c];
        dark += dark_[c];
        count += count_[c];
      }
      window_all_[at] = static_cast<uint16_t>(all);
      window_dark_[at] = static_cast<uint16_t>(dark);
      window_count_[at] = static_cast<uint16_t>(count);
    }
  }

  const QrImage& image_;
  int32_t first_;  // columns of the sums: the strip and the window's reach
  int32_t last_;
  int32_t top_;  // rows the windows reach
  int32_t bottom_;
  // The strip's columns, which only the vector path reads.
  [[maybe_unused]] int32_t x0_;
  [[maybe_unused]] int32_t x1_;
  uint8_t threshold_;
  int one_class_ = -1;      // holds_one_class once asked, -1 before
  int32_t valid_row_ = -2;  // the row the sums are centred on
  bool zeroed_ = false;     // whether the pads have been cleared
  // Column first_ + i at slot kPad + i. Set by rebuild_at before any use.
  uint16_t all_[kSlots];
  uint16_t dark_[kSlots];
  uint16_t count_[kSlots];
  // Window sums, at the same slots; set by sum_windows before any use.
  uint16_t window_all_[kSlots];
  uint16_t window_dark_[kSlots];
  uint16_t window_count_[kSlots];
};

// The minimum and maximum of one tile as the threshold rule takes them,
// visiting the tile's rows in order, each from left to right. A pixel that
// lowers the minimum is deliberately not looked at for the maximum: the
// thresholds of the whole decoder are tuned to it.
void slow_tile_min_max(const QrImage& image, int32_t x0, int32_t y0, int32_t tw, int32_t th,
                       int* min_out, int* max_out) {
  int min = 255;
  int max = 0;
  for (int32_t y = y0; y < y0 + th; ++y) {
    for (int32_t x = x0; x < x0 + tw; ++x) {
      uint8_t v = 0;
      qr_grey_at(&v, &image, x, y);
      if (v < min) {
        min = v;
      } else if (v > max) {
        max = v;
      }
    }
  }
  *min_out = min;
  *max_out = max;
}

// The same from the grey plane, without a decision per pixel. Only the
// pixels of the opening strictly falling run (each darker than the one
// before, the first darker than 255) miss the maximum: any later pixel that
// lowers the minimum is darker than the one that ended that run, which
// counts. So the maximum is the plain one of the pixels after the run and the
// minimum the plain one of all pixels; both loops vectorise.
void tile_min_max(const QrImage& image, int32_t x0, int32_t y0, int32_t tw, int32_t th,
                  int* min_out, int* max_out) {
  const auto row_at = [&](int32_t y) { return image.grey + plane_offset(x0, y, image.width); };
  // The falling run: its length in visiting order, at most 255 pixels.
  int32_t skip_y = y0;
  int32_t skip_x = 0;
  int last = 255;
  for (bool falling = tw > 0; falling && skip_y < y0 + th;) {
    const uint8_t* row = row_at(skip_y);
    for (; skip_x < tw; ++skip_x) {
      if (!(row[skip_x] < last)) {
        falling = false;
        break;
      }
      last = row[skip_x];
    }
    if (falling) {
      skip_x = 0;
      ++skip_y;
    }
  }
  ByteExtremes min(255);
  ByteExtremes max(0);
  for (int32_t y = y0; y < y0 + th; ++y) {
    const uint8_t* row = row_at(y);
    const int32_t from = y < skip_y ? tw : (y == skip_y ? skip_x : 0);
    if (from == 0) {
      ByteExtremes::fold_both(&min, &max, row, tw);
    } else {
      min.fold_min(row, tw);
      max.fold_max(row + from, tw - from);
    }
  }
  *min_out = min.min();
  *max_out = max.max();
}

// Writes binary[x] = grey[x] < t for x0 <= x < x1 and lists, in order, the
// columns whose grey value lies within 10 of the tile threshold t (the
// ambiguous ones, which the window decides anew). Returns their count.
int classify_row(const uint8_t* grey, uint8_t* binary, int32_t x0, int32_t x1, uint8_t t,
                 int32_t* columns) {
  const auto low = static_cast<uint8_t>(t < 10 ? 0 : t - 10);
  const auto span = static_cast<uint8_t>((t > 245 ? 255 : t + 10) - low);
  int count = 0;
  int32_t x = x0;
#if defined(__SSE2__)
  if (x1 - x0 >= 16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(t));
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    // The last block is read whole, overlapping the one before; its columns
    // already listed are left out. The ambiguous columns of up to four
    // blocks are gathered in one word and listed from it.
    uint64_t word = 0;
    int32_t word_from = x0;
    const auto list = [&]() {
      for (; word != 0; word &= word - 1) columns[count++] = word_from + std::countr_zero(word);
    };
    for (int32_t done = x0; done < x1;) {
      const int32_t at = done + 16 <= x1 ? done : x1 - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + at));
      // v < t exactly when t - v, saturated at 0, is not 0.
      const __m128i light = _mm_cmpeq_epi8(_mm_subs_epu8(threshold, v), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(binary + at), _mm_andnot_si128(light, one));
      // v in [low, low + span] exactly when v - low, wrapped, is at most span.
      const __m128i near = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, lows), spans), zero);
      const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(near)) >> (done - at);
      if (done - word_from > 48) {
        list();
        word_from = done;
      }
      word |= uint64_t{bits} << (done - word_from);
      done = at + 16;
    }
    list();
    return count;
  }
#endif
  // v in [low, low + span] exactly when v - low, wrapped to a byte, is at most span.
  for (; x < x1; ++x) {
    binary[x] = grey[x] < t ? 1 : 0;
    columns[count] = x;
    count += static_cast<uint8_t>(grey[x] - low) <= span ? 1 : 0;
  }
  return count;
}

}  // namespace

void qr_tile_thresholds(const QrImage* image, int tile_count, uint8_t* thresholds) {
  if (tile_count <= 0) return;
  const int32_t tw = image->width / tile_count;
  const int32_t th = image->height / tile_count;
  for (int r = 0; r < tile_count; ++r) {
    for (int c = 0; c < tile_count; ++c) {
      int min = 255;
      int max = 0;
      if (image->grey != nullptr) {
        tile_min_max(*image, c * tw, r * th, tw, th, &min, &max);
      } else {
        slow_tile_min_max(*image, c * tw, r * th, tw, th, &min, &max);
      }
      thresholds[r * tile_count + c] = static_cast<uint8_t>((min + max) / 2);
    }
  }
}

void qr_local_threshold(const uint8_t* grey, uint8_t* binary, int32_t height, int32_t width,
                        int32_t x, int32_t y, int32_t window_h, int32_t window_w,
                        uint8_t threshold) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const int32_t half_rows = window_h / 2;
  const int32_t half_cols = window_w / 2;
  // The window clipped to the plane; an empty range when a half is negative.
  const int64_t top = std::max<int64_t>(int64_t{y} - half_rows, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + half_rows, int64_t{height} - 1);
  const int64_t left = std::max<int64_t>(int64_t{x} - half_cols, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + half_cols, int64_t{width} - 1);
  // Wider than the 7 x 7 window needs, so that no window size can overflow them.
  uint64_t all_sum = 0;
  uint64_t dark_sum = 0;
  uint64_t dark_count = 0;
  for (int64_t wy = top; wy <= bottom; ++wy) {
    const uint8_t* row = grey + plane_offset(0, static_cast<int32_t>(wy), width);
    for (int64_t wx = left; wx <= right; ++wx) {
      const uint64_t g = row[wx];
      const uint64_t dark = g < threshold ? 1 : 0;
      all_sum += g;
      dark_sum += dark * g;
      dark_count += dark;
    }
  }
  const uint64_t all_count =
      top <= bottom && left <= right
          ? static_cast<uint64_t>(bottom - top + 1) * static_cast<uint64_t>(right - left + 1)
          : 0;
  const uint64_t bright_sum = all_sum - dark_sum;
  const uint64_t bright_count = all_count - dark_count;
  uint64_t local = threshold;
  if (dark_count != 0 && bright_count != 0) {
    local = (dark_sum / dark_count + bright_sum / bright_count) / 2;
  }
  const size_t at = plane_offset(x, y, width);
  binary[at] = grey[at] < local ? 1 : 0;
}

uint32_t qr_window_quotient(uint32_t sum, uint32_t count) { return window_quotient(sum, count); }

void qr_binarize(QrImage* image) {
  const int n = image->tile_count;
  if (!usable_tile_count(n) || image->grey == nullptr || image->binary == nullptr) return;
  const int32_t tw = image->width / n;
  const int32_t th = image->height / n;
  if (image->rotated == 0) qr_tile_thresholds(image, n, image->tile_threshold);
  int32_t ambiguous[kStripWidth];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const uint8_t t = image->tile_threshold[r * n + c];
      // Every pixel is decided on its own, so the tile may go strip by strip.
      for (int32_t x0 = c * tw; x0 < c * tw + tw; x0 += kStripWidth) {
        const int32_t x1 = x0 + kStripWidth < c * tw + tw ? x0 + kStripWidth : c * tw + tw;
        StripWindows windows(*image, x0, x1, r * th, r * th + th, t);
        for (int32_t y = r * th; y < r * th + th; ++y) {
          const uint8_t* grey = image->grey + plane_offset(0, y, image->width);
          uint8_t* binary = image->binary + plane_offset(0, y, image->width);
          // Every pixel against the tile threshold first; the window then
          // decides the ambiguous ones anew from the grey plane alone.
          const int count = classify_row(grey, binary, x0, x1, t, ambiguous);
          if (count > 0) windows.decide_row(y, ambiguous, count);
        }
      }
    }
  }
}

}  // namespace qrscan
