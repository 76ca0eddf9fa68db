// Row and column scan for five runs in the proportion 1:1:3:1:1, with run ends
// refined from the grey value of the light pixel at each edge.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "locate/qr_finder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrscan {

namespace {

constexpr float kExpectedMultiple[5] = {1.0f, 1.0f, 3.0f, 1.0f, 1.0f};

// The ratio test on five runs given oldest first. On a pass *sum holds their
// sum, added oldest first. Every bound is evaluated, without branches between
// them: the outcome of a chain of tests on noisy runs is hard to predict.
[[gnu::always_inline]] inline bool runs_match(const float* runs, float* sum_out) {
  float sum = 0.0f;
  for (int k = 0; k < 5; ++k) sum += runs[k];
  const float unit = sum * kQrInv7;
  bool pass = unit > 1.0f;
  for (int k = 0; k < 5; ++k) {
    const float r = runs[k];
    const float m = kExpectedMultiple[k];
    pass &= !(r < m * unit - unit / 2.0f);
    pass &= !(r > (m + 0.5f) * unit);
  }
  if (!pass) return false;
  *sum_out = sum;
  return true;
}

// A quick necessary condition of the ratio test. On a pass the unit is above
// 1, the middle run is at least 3 units less half a unit, 2.5 units within
// three roundings, and every other run at most 1.5 units, within one: so the
// middle run is above 2.4 and above 1.6 times the longest of the other four
// (5/3 times it, less the roundings, is well above 1.6 times it rounded).
// Most colour changes fail here without the sum; the stricter the test, the
// more predictable its branch. The runs of the scan are finite (never NaN).
[[gnu::always_inline]] inline bool middle_run_dominates(const float* runs) {
  const float first = runs[0] < runs[1] ? runs[1] : runs[0];
  const float second = first < runs[3] ? runs[3] : first;
  const float others = second < runs[4] ? runs[4] : second;
  // One comparison against the larger bound: one branch to predict.
  const float bound = 1.6f * others;
  return runs[2] > (bound < 2.4f ? 2.4f : bound);
}

// Scan state that carries from one pixel to the next in scan order, across
// line ends; only the runs are cleared at the start of a line. The runs are
// kept oldest first, the last one being measured; run_index counts colour
// changes modulo 5 so that the record's circular slots can be restored.
struct ScanState {
  uint8_t colour = 0;           // light
  uint8_t previous_grey = 255;  // grey of the last pixel scanned
  int32_t run_index = 0;
  float runs[5] = {};
};

// Up to 64 pixels of a line as bits, bit k set when pixel from + k is dark.
// Contiguous lines are compared 16 bytes at a time.
uint64_t dark_bits(const uint8_t* line, size_t step, int from, int n) {
  uint64_t bits = 0;
  int k = 0;
#if defined(__SSE2__)
  if (step == 1) {
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + from + k));
      const auto light = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      bits |= uint64_t{~light & 0xffffu} << k;
    }
  }
#endif
  for (; k < n; ++k) {
    const size_t at = static_cast<size_t>(from + k) * step;
    bits |= uint64_t{line[at] != 0 ? 1u : 0u} << k;
  }
  return bits;
}

[[gnu::always_inline]] inline float add_unit_steps(float x, int n) {
  constexpr float kWholeLimit = 16777216.0f;  // 2^24, where the spacing becomes 2
  if (n <= 0) return x;
  if (!(x >= 1.0f && x < kWholeLimit)) {
    // From 2^24 on a step rounds to the even neighbour, so x moves at most
    // once; below 0 (never met in the scan) every step rounds on its own.
    if (!(x >= 0.0f && x < 1.0f)) {
      for (; n > 0; --n) {
        const float next = x + 1.0f;
        if (next == x) break;
        x = next;
      }
      return x;
    }
    // Below 1 the first step rounds to the spacing of [1, 2).
    x += 1.0f;
    if (--n == 0) return x;
  }
  // x = whole + fraction / 2^23 with 1 <= whole < 2^24: in [2^e, 2^(e+1))
  // the spacing is 2^(e-23), so the fraction is a multiple of 2^e. A step is
  // exact until x crosses the next power of two 2^k, where x is rounded to the
  // doubled spacing: bit k-1 of the fraction (all lower bits being clear by
  // then) is a tie, decided by bit k toward even. The integer part is 2^k at
  // that step, so bit 23 counts as clear. Once the fraction is 0 every further
  // step is exact.
  //
  // Rounding bits 0 .. c-1 one after the other, c = min(top, 23) with 2^top
  // the power of two below the end, is a carry chain: a carry leaves bit i
  // when bit i and the incoming carry are both set (the bit overflows), or
  // when one of them is and bit i+1 is set (a tie rounded up to even). Those
  // are the carries of fraction + (fraction >> 1), so bits c and up of the
  // fraction plus the carry into bit c give the rounded fraction; a carry
  // into bit 23 is a step up of the whole value. (Checked against the bitwise
  // rounding for every fraction and every c.)
  const auto whole = static_cast<int32_t>(x);
  const int64_t end = int64_t{whole} + n;
  if (static_cast<float>(whole) == x) {
    return end < int64_t{1} << 24 ? static_cast<float>(end) : kWholeLimit;
  }
  const auto fraction = static_cast<int32_t>((x - static_cast<float>(whole)) * 8388608.0f);
  const int top = 63 - std::countl_zero(static_cast<uint64_t>(end));
  const int c = top < 23 ? top : 23;
  const int32_t carries = (fraction + (fraction >> 1)) ^ fraction ^ (fraction >> 1);
  const int32_t rounded = (fraction & ~((int32_t{1} << c) - 1)) + (((carries >> c) & 1) << c);
  const int64_t scaled = (end << 23) + rounded;
  if (scaled >= int64_t{1} << 47) return kWholeLimit;
  // Exact: the sum is the float the single steps arrive at.
  return static_cast<float>(scaled) * 0x1p-23f;
}

// A run's start, 1 less the share of the change that began it (0 at a line's
// start), and what add_unit_steps does from there, taken apart once: a start
// below 1 takes its first step to [1, 2], and from a value x of [1, 2^24)
// the steps depend only on the whole part of x and on its fraction.
struct RunStart {
  float start;
  int32_t used;      // 1 when the first step was taken, else 0
  int32_t base;      // the whole part after that step, less the steps taken
  int32_t fraction;  // and the fraction, in units of 2^-23
  int32_t carries;   // the carries of fraction + (fraction >> 1)
  bool whole;        // whether the start is 0, 1 or 2
};

// For starts of 0 up to 2^24.
constexpr RunStart run_start(float start) {
  RunStart s{};
  s.start = start;
  s.used = start < 1.0f ? 1 : 0;
  const float x = start < 1.0f ? start + 1.0f : start;
  const auto whole = static_cast<int32_t>(x);
  s.base = whole - s.used;
  s.fraction = static_cast<int32_t>((x - static_cast<float>(whole)) * 8388608.0f);
  s.carries = (s.fraction + (s.fraction >> 1)) ^ s.fraction ^ (s.fraction >> 1);
  s.whole = start == 0.0f || start == 1.0f || start == 2.0f;
  return s;
}

// add_unit_steps(s.start, n) for n >= 0, without its branches on the start:
// the carry chain of the whole part plus the remaining steps.
[[gnu::always_inline]] inline float unit_steps_from(const RunStart& s, int n) {
  // From a whole start of at most 2 the steps are exact additions up to 2^24.
  if (s.whole && n < (1 << 23)) return s.start + static_cast<float>(n);
  if (n < s.used) return s.start;
  const int64_t end = int64_t{s.base} + n;
  const int top = 63 - std::countl_zero(static_cast<uint64_t>(end));
  const int c = top < 23 ? top : 23;
  const int32_t rounded = (s.fraction & ~((int32_t{1} << c) - 1)) + (((s.carries >> c) & 1) << c);
  const int64_t scaled = (end << 23) + rounded;
  if (scaled >= int64_t{1} << 47) return 16777216.0f;  // 2^24: no step moves it further
  return static_cast<float>(scaled) * 0x1p-23f;
}

// The share of an edge pixel by its grey value: the light pixel beside an
// edge counts as dark in proportion to its darkness, on whichever side of the
// edge it lies. It is added to the run that ends at a change to light and
// taken from the run that ends at a change to dark; the next run starts at 1
// less the share.
struct EdgeShares {
  float to_light[256];
  float to_dark[256];
  RunStart light_start[256];
  RunStart dark_start[256];
  RunStart line_start;
};

// Single-precision arithmetic as the scan would do it at run time: constant
// evaluation rounds each operation as the processor does.
constexpr EdgeShares make_edge_shares() {
  EdgeShares shares{};
  for (int g = 0; g < 256; ++g) {
    const float darkness = 1.0f - static_cast<float>(g) * kQrInv255;
    shares.to_light[g] = darkness;
    shares.to_dark[g] = -darkness;
    shares.light_start[g] = run_start(1.0f - shares.to_light[g]);
    shares.dark_start[g] = run_start(1.0f - shares.to_dark[g]);
  }
  shares.line_start = run_start(0.0f);
  return shares;
}
constexpr EdgeShares kEdgeShares = make_edge_shares();

// One line of count pixels: bits_at(base, n) gives the binary colours of
// pixels base .. base + n - 1 (n at most 64) as bits, the grey values lie
// next to each other in the row pass and column_step bytes apart in the
// column pass; line is the index of the row or column. The colour changes of
// 64 pixels at a time come from their bits; the pixels between two changes
// each add 1 to the run being measured, added at once from the run's start
// (unit_steps_from). The colours alternate, so the changes
// come to dark and to light in turn, each kind with its own share.
template <bool kRowPass, class BitsAt>
void scan_line(QrFinderSearch* search, ScanState* state, const EdgeShares& shares, BitsAt bits_at,
               const uint8_t* grey, size_t column_step, int count, int line) {
  const size_t grey_step = kRowPass ? 1 : column_step;
  float runs[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const RunStart* start = &shares.line_start;  // of the run being measured
  int32_t run_index = state->run_index;
  const auto fixed = static_cast<float>(line);
  int run_from = 0;                 // first pixel not yet added to the run
  uint64_t before = state->colour;  // colour of the pixel before the block
  int base = -64;
  uint64_t changes = 0;
  // The pixel of the next colour change, or -1 at the line end.
  const auto next_change = [&]() {
    while (changes == 0) {
      base += 64;
      if (base >= count) return -1;
      const int n = count - base < 64 ? count - base : 64;
      const uint64_t bits = bits_at(base, n);
      changes = bits ^ ((bits << 1) | before);
      if (n < 64) changes &= (uint64_t{1} << n) - 1;
      before = (bits >> (n - 1)) & 1u;
    }
    const int t = base + std::countr_zero(changes);
    changes &= changes - 1;
    return t;
  };
  // Ends the run being measured at a change at pixel t with share f.
  const auto end_run = [&](int t, float f, const RunStart* next_start) {
    runs[4] = unit_steps_from(*start, t - run_from) + f;
    float sum = 0.0f;
    if (middle_run_dominates(runs) && runs_match(runs, &sum)) {
      const float end_plus_one = static_cast<float>(t) + f;
      const float start = end_plus_one - sum;
      const float end = end_plus_one - 1.0f;
      // qr_add_run_segment written out: a call here would make the runs
      // live across it, and the compiler keeps them in memory throughout.
      if (search->segment_count < kQrSegmentCapacity) {
        search->segments[search->segment_count++] =
            kRowPass ? QrRunSegment{start, fixed, end, fixed, kQrMarkFree}
                     : QrRunSegment{fixed, start, fixed, end, kQrMarkFree};
      }
    }
    runs[0] = runs[1];
    runs[1] = runs[2];
    runs[2] = runs[3];
    runs[3] = runs[4];
    start = next_start;
    run_index = run_index == 4 ? 0 : run_index + 1;
    run_from = t + 1;
  };
  // A change to dark, then one to light, in turn: each kind in its own
  // place, so that no flag says which comes next.
  uint8_t colour = state->colour;
  const auto to_dark = [&]() {
    const int t = next_change();
    if (t < 0) return false;
    const size_t at = static_cast<size_t>(t) * grey_step;
    const uint8_t g = t > 0 ? grey[at - grey_step] : state->previous_grey;
    end_run(t, shares.to_dark[g], &shares.dark_start[g]);
    colour = 1;
    return true;
  };
  const auto to_light = [&]() {
    const int t = next_change();
    if (t < 0) return false;
    const uint8_t g = grey[static_cast<size_t>(t) * grey_step];
    end_run(t, shares.to_light[g], &shares.light_start[g]);
    colour = 0;
    return true;
  };
  if (colour == 0 || to_light()) {
    while (to_dark() && to_light()) {
    }
  }
  if (count > 0) {
    runs[4] = unit_steps_from(*start, count - run_from);
    state->previous_grey = grey[static_cast<size_t>(count - 1) * grey_step];
    for (int k = 0; k < 5; ++k) state->runs[k] = runs[k];
  }
  state->colour = colour;
  state->run_index = run_index;
}

// Columns handed to the column pass together: one word of 64 bits per
// column and block of 64 rows.
constexpr int kStripColumns = 64;

// Transposes a 64 x 64 bit matrix: bit j of word i becomes bit i of word j.
void transpose_bits(uint64_t m[64]) {
  uint64_t mask = 0x00000000ffffffffu;
  for (int half = 32; half != 0; half >>= 1, mask ^= mask << half) {
    // Runs of half words exchange bits with the run after them.
    for (int start = 0; start < 64; start += 2 * half) {
      for (int k = start; k < start + half; ++k) {
        const uint64_t t = ((m[k] >> half) ^ m[k + half]) & mask;
        m[k] ^= t << half;
        m[k + half] ^= t;
      }
    }
  }
}

// The colours of columns x0 .. x0 + columns - 1 as bits: word
// k * blocks + b holds rows 64 b .. 64 b + 63 of column x0 + k. The rows'
// bits come from row_words (per_row words a row, x0 a multiple of 64) when
// the row pass kept them, else from the plane.
void column_bits(const QrImage& image, const uint64_t* row_words, size_t per_row, int x0,
                 int columns, int blocks, uint64_t* words) {
  const auto width = static_cast<size_t>(image.width);
  uint64_t block[64];
  for (int b = 0; b < blocks; ++b) {
    const int y0 = 64 * b;
    const int rows = image.height - y0 < 64 ? image.height - y0 : 64;
    for (int r = 0; r < 64; ++r) {
      const auto y = static_cast<size_t>(y0 + r);
      if (r >= rows) {
        block[r] = 0;
      } else if (row_words != nullptr) {
        block[r] = row_words[y * per_row + static_cast<size_t>(x0 / 64)];
      } else {
        block[r] = dark_bits(image.binary + y * width, 1, x0, columns);
      }
    }
    transpose_bits(block);
    for (int k = 0; k < columns; ++k) words[static_cast<size_t>(k) * blocks + b] = block[k];
  }
}

// Once the segment list is full the scan stores nothing more, and of the
// lines still to come only what they leave in the record counts: their colour
// changes, which advance run_index, the colour and grey of their last pixel,
// which the next line starts from, and the runs of the very last line. The
// lines before that last one are counted from their bits alone.

// A row counted: its bits kept for the column pass (when `kept` is not null),
// its colour changes added to the state.
void count_row(const uint8_t* row, const uint8_t* grey, int width, uint64_t* kept,
               ScanState* state) {
  uint64_t before = state->colour;
  int64_t changes = 0;
  for (int base = 0; base < width; base += 64) {
    const int n = width - base < 64 ? width - base : 64;
    const uint64_t bits = dark_bits(row, 1, base, n);
    if (kept != nullptr) kept[base / 64] = bits;
    uint64_t change = bits ^ ((bits << 1) | before);
    if (n < 64) change &= (uint64_t{1} << n) - 1;
    changes += std::popcount(change);
    before = (bits >> (n - 1)) & 1u;
  }
  state->colour = static_cast<uint8_t>(before);
  state->previous_grey = grey[width - 1];
  state->run_index = static_cast<int32_t>((state->run_index + changes) % 5);
}

// Columns x0 .. x0 + columns - 1 counted, one word of the kept rows holding
// them all (x0 a multiple of 64): the changes down each column are those
// between neighbouring rows, and each column starts from the colour the one
// before it ended with.
void count_columns(const QrImage& image, const uint64_t* row_words, size_t per_row, int x0,
                   int columns, ScanState* state) {
  const auto height = static_cast<size_t>(image.height);
  const uint64_t* word = row_words + static_cast<size_t>(x0 / 64);
  const uint64_t mask = columns < 64 ? (uint64_t{1} << columns) - 1 : ~uint64_t{0};
  int64_t changes = 0;
  for (size_t y = 0; y + 1 < height; ++y) {
    changes += std::popcount((word[y * per_row] ^ word[(y + 1) * per_row]) & mask);
  }
  const uint64_t first = word[0];
  const uint64_t last = word[(height - 1) * per_row];
  uint64_t colour = state->colour;
  for (int k = 0; k < columns; ++k) {
    changes += static_cast<int64_t>(((first >> k) & 1u) != colour);
    colour = (last >> k) & 1u;
  }
  state->colour = static_cast<uint8_t>(colour);
  state->previous_grey = image.grey[(height - 1) * static_cast<size_t>(image.width) +
                                    static_cast<size_t>(x0) + static_cast<size_t>(columns - 1)];
  state->run_index = static_cast<int32_t>((state->run_index + changes) % 5);
}

}  // namespace

void qr_finder_search_init(QrFinderSearch* search) {
  std::memset(static_cast<void*>(search), 0, sizeof(*search));  // trivially copyable
  search->options = QrLocateOptions{};
  search->light_triples = 0;
}

void qr_finder_search_reset(QrFinderSearch* search) {
  for (float& run : search->runs) run = 0.0f;
  search->run_index = 0;
  search->down_y = 0.0f;
  search->down_x = 0.0f;
  search->segment_count = 0;
  search->group_count = 0;
  search->centre_count = 0;
  for (float& width : search->finder_widths) width = 0.0f;
  search->module_bl = 0.0f;
  search->module_tr = 0.0f;
  for (float& end : search->skew_segment) end = 0.0f;
  search->options = QrLocateOptions{};
}

int qr_add_run_segment(QrFinderSearch* search, const QrRunSegment& segment) {
  if (search->segment_count >= kQrSegmentCapacity) return 0;
  search->segments[search->segment_count++] = segment;
  return 1;
}

int qr_runs_match_finder(const QrFinderSearch* search) {
  float oldest_first[5];
  for (int k = 0; k < 5; ++k) oldest_first[k] = search->runs[(search->run_index + 1 + k) % 5];
  float sum = 0.0f;
  return runs_match(oldest_first, &sum) ? 1 : 0;
}

float qr_add_unit_steps(float x, int n) { return add_unit_steps(x, n); }

float qr_unit_steps_from_start(float start, int n) { return unit_steps_from(run_start(start), n); }

void qr_scan_finder_runs(QrDecoder* decoder, QrFinderSearch* search) {
  const QrImage& image = decoder->image;
  if (image.width <= 0 || image.height <= 0 || image.grey == nullptr || image.binary == nullptr) {
    return;
  }
  const auto width = static_cast<size_t>(image.width);
  const EdgeShares& shares = kEdgeShares;
  ScanState state;
  state.run_index = search->run_index;
  // The row pass keeps the bits of every row for the column pass, when there
  // is memory for them.
  const size_t per_row = (width + 63) / 64;
  const std::unique_ptr<uint64_t[]> row_words(
      new (std::nothrow) uint64_t[per_row * static_cast<size_t>(image.height)]);
  const auto full = [search] { return search->segment_count >= kQrSegmentCapacity; };
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.binary + static_cast<size_t>(y) * width;
    uint64_t* kept = row_words ? row_words.get() + per_row * static_cast<size_t>(y) : nullptr;
    if (full()) {
      // The column pass always follows, so this is not the last line.
      count_row(row, image.grey + static_cast<size_t>(y) * width, image.width, kept, &state);
      continue;
    }
    const auto row_bits = [row, kept](int base, int n) {
      const uint64_t bits = dark_bits(row, 1, base, n);
      if (kept != nullptr) kept[base / 64] = bits;
      return bits;
    };
    scan_line<true>(search, &state, shares, row_bits, image.grey + static_cast<size_t>(y) * width,
                    1, image.width, y);
  }
  // The column pass takes its bits from the rows of a strip of columns,
  // transposed a block at a time; without memory for them it reads the plane
  // across.
  const int strip = image.width < kStripColumns ? image.width : kStripColumns;
  const int blocks = (image.height + 63) / 64;
  const std::unique_ptr<uint64_t[]> words(
      new (std::nothrow) uint64_t[static_cast<size_t>(strip) * static_cast<size_t>(blocks)]);
  for (int x0 = 0; x0 < image.width; x0 += strip) {
    const int columns = image.width - x0 < strip ? image.width - x0 : strip;
    if (full() && row_words) {
      // Counted up to the last column of the picture, which is scanned for
      // the runs it leaves.
      const bool holds_last = x0 + columns == image.width;
      const int counted = holds_last ? columns - 1 : columns;
      if (counted > 0) count_columns(image, row_words.get(), per_row, x0, counted, &state);
      if (!holds_last) continue;
      const int x = image.width - 1;
      const uint8_t* binary = image.binary + static_cast<size_t>(x);
      const auto strided_bits = [binary, width](int base, int n) {
        return dark_bits(binary, width, base, n);
      };
      scan_line<false>(search, &state, shares, strided_bits, image.grey + static_cast<size_t>(x),
                       width, image.height, x);
      break;
    }
    if (words) column_bits(image, row_words.get(), per_row, x0, columns, blocks, words.get());
    for (int x = x0; x < x0 + columns; ++x) {
      const auto column = static_cast<size_t>(x);
      const uint8_t* grey = image.grey + column;
      if (words) {
        const uint64_t* own = words.get() + static_cast<size_t>(x - x0) * blocks;
        const auto stored_bits = [own](int base, int) { return own[base / 64]; };
        scan_line<false>(search, &state, shares, stored_bits, grey, width, image.height, x);
      } else {
        const uint8_t* binary = image.binary + column;
        const auto strided_bits = [binary, width](int base, int n) {
          return dark_bits(binary, width, base, n);
        };
        scan_line<false>(search, &state, shares, strided_bits, grey, width, image.height, x);
      }
    }
  }
  // The record's circular slots as a pixel-by-pixel scan leaves them.
  search->run_index = state.run_index;
  for (int k = 0; k < 5; ++k) search->runs[(state.run_index + 1 + k) % 5] = state.runs[k];
}

}  // namespace qrscan
