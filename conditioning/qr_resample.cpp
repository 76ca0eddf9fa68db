#include "conditioning/qr_resample.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/qr_limits.h"
#include "core/qr_numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace qrscan {

namespace {

bool usable_tile_count(int n) { return n >= 1 && n <= kQrMaxTilesPerSide; }

// Offsets of the four samples around index i along an axis of n pixels; the
// edge pixel is repeated where the neighbours run out.
void sample_offsets(int32_t i, int32_t n, int32_t offsets[4]) {
  offsets[0] = i > 0 ? -1 : 0;
  offsets[1] = 0;
  if (i < n - 2) {
    offsets[2] = 1;
    offsets[3] = 2;
  } else if (i == n - 2) {
    offsets[2] = 1;
    offsets[3] = 1;
  } else {
    offsets[2] = 0;
    offsets[3] = 0;
  }
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline void kernel_weights(float fx, float fy, float wx[4], float wy[4]) {
  _mm_storeu_ps(wx, qr_cubic_weights(fx));
  _mm_storeu_ps(wy, qr_cubic_weights(fy));
}
#else
inline void kernel_weights(float fx, float fy, float wx[4], float wy[4]) {
  qr_cubic_weights(fx, wx);
  qr_cubic_weights(fy, wy);
}
#endif

// Whole-pixel cell of (x, y), or false when the point has no value (outside the
// picture, not finite, or no grey plane).
[[gnu::always_inline]] inline bool bicubic_cell(const QrImage* image, float x, float y, int32_t* ix,
                                                int32_t* iy) {
  if (image->grey == nullptr || !qr_trunc_to_int(x, ix) || !qr_trunc_to_int(y, iy)) return false;
  return *ix >= 0 && *ix <= image->width - 1 && *iy >= 0 && *iy <= image->height - 1;
}

// The common grey value of the 4 x 4 neighbourhood of an interior cell, or -1
// when the sixteen pixels differ or the cell is next to an edge.
[[gnu::always_inline]] inline int uniform_neighbourhood(const QrImage* image, int32_t ix,
                                                        int32_t iy) {
  const int32_t w = image->width;
  if (ix < 1 || ix > w - 3 || iy < 1 || iy > image->height - 3) return -1;
  const size_t stride = static_cast<size_t>(w);
  const uint8_t* top = image->grey + static_cast<size_t>(iy - 1) * stride + (ix - 1);
  const uint32_t g = top[0];
  const uint32_t all = g * 0x01010101u;
  uint32_t differ = 0;
  for (int r = 0; r < 4; ++r) {
    uint32_t row = 0;
    std::memcpy(&row, top + static_cast<size_t>(r) * stride, sizeof row);
    differ |= row ^ all;
  }
  return differ == 0 ? static_cast<int>(g) : -1;
}

// The 4 x 4 pixels around cell (ix, iy) as floats, row by row, the edge
// pixels repeated where the neighbours run out.
[[gnu::always_inline]] inline void gather_neighbourhood(const QrImage* image, int32_t ix,
                                                        int32_t iy, float pixels[16]) {
  const int32_t w = image->width;
  int32_t dx[4];
  int32_t dy[4];
  sample_offsets(ix, w, dx);
  sample_offsets(iy, image->height, dy);
  const size_t stride = static_cast<size_t>(w);
#if defined(__SSE2__)
  if (ix >= 1 && ix <= w - 3) {
    // Away from the left and right edges the four columns are ix - 1 ..
    // ix + 2, side by side.
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const uint8_t* left = image->grey + static_cast<size_t>(iy + dy[r]) * stride + (ix - 1);
      int32_t bytes = 0;
      std::memcpy(&bytes, left, sizeof bytes);
      const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
      _mm_storeu_ps(pixels + 4 * r, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
    }
    return;
  }
#endif
  for (int r = 0; r < 4; ++r) {
    const uint8_t* row = image->grey + static_cast<size_t>(iy + dy[r]) * stride;
    for (int c = 0; c < 4; ++c) pixels[4 * r + c] = static_cast<float>(row[ix + dx[c]]);
  }
}

// The interpolated value at fractions (fx, fy) of a cell from its
// neighbourhood. Between -1 and 0 the truncation gives index 0 and a negative
// fraction; the kernel is evaluated there as it stands.
[[gnu::always_inline]] inline float interpolate(const float pixels[16], float fx, float fy) {
  float wx[4];
  float wy[4];
  kernel_weights(fx, fy, wx, wy);
  // Each column sums its four rows top to bottom, and the columns are summed
  // left to right; the four column sums advance together, a row at a time.
  float column[4] = {0.0f, 0.0f, 0.0f, 0.0f};
#if defined(__SSE2__)
  // One lane per column, with the same operations as below.
  __m128 sums = _mm_setzero_ps();
  for (int r = 0; r < 4; ++r) {
    sums = _mm_add_ps(sums, _mm_mul_ps(_mm_loadu_ps(pixels + 4 * r), _mm_set1_ps(wy[r])));
  }
  _mm_storeu_ps(column, sums);
#else
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) column[c] += pixels[4 * r + c] * wy[r];
  }
#endif
  float v = 0.0f;
  for (int c = 0; c < 4; ++c) v += column[c] * wx[c];
  if (v < 0.0f) return 0.0f;
  if (v > 255.0f) return 255.0f;
  return v;
}

// Tile index along one axis from the truncated position p. A picture smaller
// than the tile grid has tiles of size 0; all its pixels lie in the right or
// bottom margin, as do points past the picture, and use the last tile; points
// before the picture use the first. Below the last tile p < 15 * size, and
// p * floor(2^40 / size) / 2^40 lies within p / 2^40 < 1 below p / size: the
// quotient is exact or one short, which the check corrects.
[[gnu::always_inline]] inline int sampler_tile(int32_t p, int32_t size, uint64_t reciprocal,
                                               int n) {
  if (p < 0) return 0;
  if (size <= 0 || p >= size * (n - 1)) return n - 1;
  auto t = static_cast<int32_t>((static_cast<uint64_t>(p) * reciprocal) >> 40);
  if ((t + 1) * size <= p) ++t;
  return t;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline float bicubic_at(const QrImage* image, float x, float y) {
  int32_t ix = 0;
  int32_t iy = 0;
  if (!bicubic_cell(image, x, y, &ix, &iy)) return 0.0f;
  float pixels[16];
  gather_neighbourhood(image, ix, iy, pixels);
  return interpolate(pixels, x - static_cast<float>(ix), y - static_cast<float>(iy));
}

}  // namespace

void qr_bicubic(float* out, const QrImage* image, float x, float y) {
  *out = bicubic_at(image, x, y);
}

void qr_binary_sampler_init(QrBinarySampler* sampler, const QrImage* image) {
  *sampler = QrBinarySampler{};
  sampler->image = image;
  const int n = image->tile_count;
  if (!usable_tile_count(n)) return;
  sampler->tile_count = n;
  sampler->tile_width = image->width / n;
  sampler->tile_height = image->height / n;
  constexpr uint64_t kOne = uint64_t{1} << 40;
  if (sampler->tile_width > 0)
    sampler->reciprocal_width = kOne / static_cast<uint64_t>(sampler->tile_width);
  if (sampler->tile_height > 0)
    sampler->reciprocal_height = kOne / static_cast<uint64_t>(sampler->tile_height);
}

namespace {

// Reads the cell of (x, y) into the sampler and returns -1, or returns the
// classification of a point without a value.
int change_cell(QrBinarySampler* sampler, float x, float y, bool x_whole, bool y_whole, int32_t ix,
                int32_t iy) {
  const QrImage* image = sampler->image;
  const int n = sampler->tile_count;
  // Positions beyond the integers lie past the last tile or before the first.
  const int32_t px = x_whole ? ix : (x > 0.0f ? INT32_MAX : 0);
  const int32_t py = y_whole ? iy : (y > 0.0f ? INT32_MAX : 0);
  const int tx = sampler_tile(px, sampler->tile_width, sampler->reciprocal_width, n);
  const int ty = sampler_tile(py, sampler->tile_height, sampler->reciprocal_height, n);
  const int t = image->tile_threshold[ty * n + tx];
  if (!x_whole || !y_whole || image->grey == nullptr || ix < 0 || ix > image->width - 1 || iy < 0 ||
      iy > image->height - 1) {
    return 0 < t ? 1 : 0;  // no value: 0.0
  }
  sampler->cell_threshold = t;
  sampler->cell_left = static_cast<float>(ix);
  sampler->cell_right = static_cast<float>(ix + 1);
  sampler->cell_top = static_cast<float>(iy);
  sampler->cell_bottom = static_cast<float>(iy + 1);
  // Over sixteen equal pixels g the sum is g times the product of the two
  // weight sums plus rounding. For every float fraction in [0, 1) (an interior
  // cell has x, y >= 1) the weights sum to within 3e-6 of 1 and their
  // magnitudes to below 1.6, so the value stays within 0.01 of g: on g's side
  // of any other whole threshold. An equal threshold takes the full sum.
  const int g = uniform_neighbourhood(image, ix, iy);
  sampler->cell_class = g >= 0 && g != t ? (g < t ? 1 : 0) : -1;
  if (sampler->cell_class < 0) gather_neighbourhood(image, ix, iy, sampler->cell_pixels);
  return -1;
}

#if defined(__SSE2__)
// qr_cubic_weights of four fractions side by side: lane k of w[j] is weight j
// of fraction k, from the same operations in the same order as that lane of
// qr_cubic_weights.
[[gnu::always_inline]] inline void cubic_weights_of_four(__m128 f, __m128 w[4]) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 negated = _mm_xor_ps(f, sign);
  const auto piece = [sign](__m128 t, float a, float b, float c, bool outer) {
    const __m128 quadratic = _mm_add_ps(_mm_sub_ps(_mm_set1_ps(a), _mm_mul_ps(_mm_set1_ps(b), t)),
                                        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(c), t), t));
    const __m128 cube = _mm_mul_ps(_mm_mul_ps(t, t), t);
    return _mm_add_ps(quadratic, outer ? _mm_xor_ps(cube, sign) : cube);
  };
  w[0] = piece(_mm_add_ps(f, _mm_set1_ps(1.0f)), 4.0f, 8.0f, 5.0f, true);
  w[1] = piece(_mm_add_ps(f, _mm_set1_ps(-0.0f)), 1.0f, 0.0f, -2.0f, false);
  w[2] = piece(_mm_add_ps(negated, _mm_set1_ps(1.0f)), 1.0f, 0.0f, -2.0f, false);
  w[3] = piece(_mm_add_ps(negated, _mm_set1_ps(2.0f)), 4.0f, 8.0f, 5.0f, true);
}

// The deskew's rounded interpolation at four points whose 4 x 4
// neighbourhoods lie inside the picture, one lane per point, with the
// operations of qr_bicubic for each: each column sums its four rows top to
// bottom from 0, and the columns are summed left to right from 0. False, with
// nothing written, when a point is outside the picture or next to its edge.
// `inner_x` and `inner_y` are width - 2 and height - 2 as floats, both exact
// (sides of at most 2^24): a point at x >= 0 truncates into 1 .. width - 3
// exactly when 1 <= x < width - 2.
[[gnu::always_inline]] inline bool interpolate_four_interior(const QrImage* image, __m128 sx,
                                                             __m128 sy, __m128 inner_x,
                                                             __m128 inner_y, __m128i* g) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, one), _mm_cmplt_ps(sx, inner_x)),
                                   _mm_and_ps(_mm_cmpge_ps(sy, one), _mm_cmplt_ps(sy, inner_y)));
  if (_mm_movemask_ps(inside) != 0xf) return false;
  const __m128i ix = _mm_cvttps_epi32(sx);
  const __m128i iy = _mm_cvttps_epi32(sy);
  alignas(16) int32_t cx[4];
  alignas(16) int32_t cy[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(cx), ix);
  _mm_store_si128(reinterpret_cast<__m128i*>(cy), iy);
  const auto stride = static_cast<size_t>(image->width);
  const uint8_t* top[4];
  for (int k = 0; k < 4; ++k) {
    top[k] = image->grey + static_cast<size_t>(cy[k] - 1) * stride + static_cast<size_t>(cx[k] - 1);
  }
  // rows[r]: the four pixels of row r of each point's neighbourhood, one
  // 32-bit lane per point, the leftmost pixel in the low byte.
  __m128i rows[4];
  for (int r = 0; r < 4; ++r) {
    int32_t bytes[4];
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&bytes[k], top[k] + static_cast<size_t>(r) * stride, sizeof bytes[k]);
    }
    rows[r] = _mm_set_epi32(bytes[3], bytes[2], bytes[1], bytes[0]);
  }
  const __m128i low_byte = _mm_set1_epi32(0xff);
  // Where all four neighbourhoods are of one grey value each, that value is
  // the rounded interpolation: over sixteen equal pixels g the value stays
  // within 0.01 of g (see change_cell), which clipping, adding a half and
  // truncating take to g.
  const __m128i first = _mm_and_si128(rows[0], low_byte);
  const __m128i pair = _mm_or_si128(first, _mm_slli_epi32(first, 8));
  const __m128i spread = _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
  __m128i differ = _mm_setzero_si128();
  for (const __m128i& row : rows) differ = _mm_or_si128(differ, _mm_xor_si128(row, spread));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) == 0xffff) {
    *g = first;
    return true;
  }
  __m128 wx[4];
  __m128 wy[4];
  cubic_weights_of_four(_mm_sub_ps(sx, _mm_cvtepi32_ps(ix)), wx);
  cubic_weights_of_four(_mm_sub_ps(sy, _mm_cvtepi32_ps(iy)), wy);
  const auto pixel = [&](int r, int c) {
    __m128i v = rows[r];
    if (c == 1) v = _mm_srli_epi32(v, 8);
    if (c == 2) v = _mm_srli_epi32(v, 16);
    if (c == 3) return _mm_cvtepi32_ps(_mm_srli_epi32(v, 24));
    return _mm_cvtepi32_ps(_mm_and_si128(v, low_byte));
  };
  __m128 v = _mm_setzero_ps();
  for (int c = 0; c < 4; ++c) {
    __m128 column = _mm_setzero_ps();
    for (int r = 0; r < 4; ++r) column = _mm_add_ps(column, _mm_mul_ps(pixel(r, c), wy[r]));
    v = _mm_add_ps(v, _mm_mul_ps(column, wx[c]));
  }
  // Clipped to 0 .. 255 (a zero of either sign rounds to 0 alike), plus a
  // half, truncated.
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  *g = _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
  return true;
}
#endif

// The minimum and maximum of a tile's pixels as the threshold rule takes
// them, visited in order: a pixel that lowers the minimum is not looked at
// for the maximum. Only the pixels of the opening strictly falling run (each
// darker than the one before, the first darker than 255) miss the maximum
// that way: any later pixel that lowers the minimum is darker than the one
// that ended that run, which counts. After the run both extremes are plain
// ones, kept four pixels at a time where the pixels come in fours.
class TileExtremes {
 public:
  void add(int g) {
    if (falling_) {
      if (g < last_) {
        last_ = g;
        return;
      }
      falling_ = false;
    }
    if (g < min_) min_ = g;
    if (g > max_) max_ = g;
  }
#if defined(__SSE2__)
  // Four pixels of 0 .. 255, one 32-bit lane each, in visiting order.
  void add_four(__m128i g) {
    if (falling_) {
      alignas(16) int32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), g);
      for (const int32_t v : lanes) add(v);
      return;
    }
    const __m128i words = _mm_packs_epi32(g, g);
    min_four_ = _mm_min_epi16(min_four_, words);
    max_four_ = _mm_max_epi16(max_four_, words);
  }
#endif
  // (min + max) / 2.
  uint8_t threshold() const {
    int min = last_ < min_ ? last_ : min_;
    int max = max_;
#if defined(__SSE2__)
    alignas(16) int16_t low[8];
    alignas(16) int16_t high[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(low), min_four_);
    _mm_store_si128(reinterpret_cast<__m128i*>(high), max_four_);
    for (int k = 0; k < 8; ++k) {
      if (low[k] < min) min = low[k];
      if (high[k] > max) max = high[k];
    }
#endif
    return static_cast<uint8_t>((min + max) / 2);
  }

 private:
  bool falling_ = true;
  int last_ = 255;  // the last pixel of the falling run, 255 before it
  int min_ = 255;   // of the pixels after the run
  int max_ = 0;
#if defined(__SSE2__)
  __m128i min_four_ = _mm_set1_epi16(255);
  __m128i max_four_ = _mm_setzero_si128();
#endif
};

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QRSCAN_DESKEW_EIGHT 1

// What the canvas row being filled hands to the eight-point interpolation.
struct DeskewRow {
  const QrImage* image;  // the picture, of sides of at most 2^24
  float cos_a;
  float sin_a;
  float row_x;  // fy * sin_a: the terms of the source position of the row alone
  float row_y;  // fy * cos_a
  float origin_x;
  float origin_y;
  uint8_t* out;  // the canvas row
};

// qr_cubic_weights of eight fractions side by side, as cubic_weights_of_four.
[[gnu::target("avx2")]] inline void cubic_weights_of_eight(__m256 f, __m256 w[4]) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 negated = _mm256_xor_ps(f, sign);
  const __m256 outer_t[2] = {_mm256_add_ps(f, _mm256_set1_ps(1.0f)),
                             _mm256_add_ps(negated, _mm256_set1_ps(2.0f))};
  const __m256 inner_t[2] = {_mm256_add_ps(f, _mm256_set1_ps(-0.0f)),
                             _mm256_add_ps(negated, _mm256_set1_ps(1.0f))};
  __m256 outer[2];
  __m256 inner[2];
  for (int k = 0; k < 2; ++k) {
    const __m256 t = outer_t[k];
    const __m256 quadratic =
        _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(4.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), t)),
                      _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(5.0f), t), t));
    outer[k] = _mm256_add_ps(quadratic, _mm256_xor_ps(_mm256_mul_ps(_mm256_mul_ps(t, t), t), sign));
    const __m256 u = inner_t[k];
    const __m256 inner_quadratic = _mm256_add_ps(
        _mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(-2.0f), u), u));
    inner[k] = _mm256_add_ps(inner_quadratic, _mm256_mul_ps(_mm256_mul_ps(u, u), u));
  }
  w[0] = outer[0];
  w[1] = inner[0];
  w[2] = inner[1];
  w[3] = outer[1];
}

// The 4 x 4 neighbourhoods of eight cells as gather_neighbourhood reads them,
// the edge pixels repeated where the neighbours run out: row r of lane k holds
// the four pixels of neighbourhood row r, left to right from its low byte.
// Each cell is first clamped to the picture, so that cells of points past it
// read inside it too.
void gather_eight_at_edges(const QrImage* image, const int32_t cx[8], const int32_t cy[8],
                           int32_t rows[4][8]) {
  const int32_t w = image->width;
  const int32_t h = image->height;
  const auto stride = static_cast<size_t>(w);
  for (int k = 0; k < 8; ++k) {
    const int32_t ix = cx[k] < 0 ? 0 : (cx[k] > w - 1 ? w - 1 : cx[k]);
    const int32_t iy = cy[k] < 0 ? 0 : (cy[k] > h - 1 ? h - 1 : cy[k]);
    int32_t dx[4];
    int32_t dy[4];
    sample_offsets(ix, w, dx);
    sample_offsets(iy, h, dy);
    for (int r = 0; r < 4; ++r) {
      const uint8_t* line = image->grey + static_cast<size_t>(iy + dy[r]) * stride;
      if (ix >= 1 && ix <= w - 3) {
        std::memcpy(&rows[r][k], line + (ix - 1), sizeof rows[r][k]);
      } else {
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c) word |= uint32_t{line[ix + dx[c]]} << (8 * c);
        rows[r][k] = static_cast<int32_t>(word);
      }
    }
  }
}

// Fills canvas pixels from x up to `last`, eight at a time, with the lane
// operations of interpolate_four_interior (no operation fuses a product and a
// sum here either); the pixels go to the tile's extremes in order. The last
// eight may reach past `last`: those points are computed and dropped. Eight
// points whose neighbourhoods lie inside the picture are read side by side;
// where one reaches its edge, the eight are read as gather_neighbourhood
// reads them when every point up to `last` samples the picture
// (`all_sampled`), and otherwise are left to the caller. Returns the first
// pixel not filled.
[[gnu::target("avx2")]] int32_t deskew_eight_at_a_time(const DeskewRow& row, int32_t x,
                                                       int32_t last, bool all_sampled,
                                                       TileExtremes* extremes) {
  const QrImage* image = row.image;
  const auto stride = static_cast<size_t>(image->width);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 inner_x = _mm256_set1_ps(static_cast<float>(image->width - 2));
  const __m256 inner_y = _mm256_set1_ps(static_cast<float>(image->height - 2));
  const __m256i low_byte = _mm256_set1_epi32(0xff);
  for (; x < last; x += 8) {
    const __m256 fx = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
    const __m256 sx = _mm256_add_ps(
        _mm256_sub_ps(_mm256_mul_ps(fx, _mm256_set1_ps(row.cos_a)), _mm256_set1_ps(row.row_x)),
        _mm256_set1_ps(row.origin_x));
    const __m256 sy = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(fx, _mm256_set1_ps(row.sin_a)), _mm256_set1_ps(row.row_y)),
        _mm256_set1_ps(row.origin_y));
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(sx, one, _CMP_GE_OQ), _mm256_cmp_ps(sx, inner_x, _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(sy, one, _CMP_GE_OQ), _mm256_cmp_ps(sy, inner_y, _CMP_LT_OQ)));
    const bool interior = _mm256_movemask_ps(inside) == 0xff;
    if (!interior && !all_sampled) return x;
    const __m256i ix = _mm256_cvttps_epi32(sx);
    const __m256i iy = _mm256_cvttps_epi32(sy);
    alignas(32) int32_t cx[8];
    alignas(32) int32_t cy[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cx), ix);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cy), iy);
    __m256i rows[4];
    if (interior) {
      const uint8_t* top[8];
      for (int k = 0; k < 8; ++k) {
        top[k] =
            image->grey + static_cast<size_t>(cy[k] - 1) * stride + static_cast<size_t>(cx[k] - 1);
      }
      for (int r = 0; r < 4; ++r) {
        int32_t bytes[8];
        for (int k = 0; k < 8; ++k) {
          std::memcpy(&bytes[k], top[k] + static_cast<size_t>(r) * stride, sizeof bytes[k]);
        }
        rows[r] = _mm256_set_epi32(bytes[7], bytes[6], bytes[5], bytes[4], bytes[3], bytes[2],
                                   bytes[1], bytes[0]);
      }
    } else {
      alignas(32) int32_t words[4][8];
      gather_eight_at_edges(image, cx, cy, words);
      for (int r = 0; r < 4; ++r) {
        rows[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[r]));
      }
    }
    const __m256i first = _mm256_and_si256(rows[0], low_byte);
    const __m256i pair = _mm256_or_si256(first, _mm256_slli_epi32(first, 8));
    const __m256i spread = _mm256_or_si256(pair, _mm256_slli_epi32(pair, 16));
    __m256i differ = _mm256_setzero_si256();
    for (const __m256i& r : rows) differ = _mm256_or_si256(differ, _mm256_xor_si256(r, spread));
    __m256i g = first;
    // Where all eight neighbourhoods are of one grey value each, inside the
    // picture, that value is the rounded interpolation (see
    // interpolate_four_interior); at the edges every point is interpolated,
    // as bicubic_at does.
    if (!interior ||
        _mm256_movemask_epi8(_mm256_cmpeq_epi32(differ, _mm256_setzero_si256())) != -1) {
      __m256 wx[4];
      __m256 wy[4];
      cubic_weights_of_eight(_mm256_sub_ps(sx, _mm256_cvtepi32_ps(ix)), wx);
      cubic_weights_of_eight(_mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy)), wy);
      __m256 v = _mm256_setzero_ps();
      for (int c = 0; c < 4; ++c) {
        // Byte c of every lane, alone in its lane: the shuffle counts bytes
        // within each half, whose lanes start at 0, 4, 8 and 12.
        const __m256i byte_c =
            _mm256_add_epi32(_mm256_set_epi32(12, 8, 4, 0, 12, 8, 4, 0),
                             _mm256_set1_epi32(static_cast<int>(0x80808000u) + c));
        __m256 column = _mm256_setzero_ps();
        for (int r = 0; r < 4; ++r) {
          const __m256 pixel = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(rows[r], byte_c));
          column = _mm256_add_ps(column, _mm256_mul_ps(pixel, wy[r]));
        }
        v = _mm256_add_ps(v, _mm256_mul_ps(column, wx[c]));
      }
      v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
      g = _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
    }
    const __m128i low = _mm256_castsi256_si128(g);
    const __m128i high = _mm256_extracti128_si256(g, 1);
    const __m128i words = _mm_packs_epi32(low, high);
    if (x + 8 <= last) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row.out + x), _mm_packus_epi16(words, words));
      extremes->add_four(low);
      extremes->add_four(high);
      continue;
    }
    // The last pixels before `last`: the points past it (of the next tile, or
    // past the canvas) were computed alone and are neither written nor
    // counted.
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(words, words));
    for (int32_t k = 0; k < last - x; ++k) {
      row.out[x + k] = bytes[k];
      extremes->add(bytes[k]);
    }
    return last;
  }
  return x;
}
#endif

// Narrows [*first, *last) to the columns where `holds` is true, for a
// predicate that changes its value at most once along the range.
template <class Predicate>
void narrow_to_holding(Predicate holds, int32_t* first, int32_t* last) {
  if (*first >= *last) return;
  const bool at_first = holds(*first);
  if (at_first == holds(*last - 1)) {
    if (!at_first) *last = *first;
    return;
  }
  // holds(a) == at_first and holds(b) != at_first throughout.
  int32_t a = *first;
  int32_t b = *last - 1;
  while (b - a > 1) {
    const int32_t m = a + (b - a) / 2;
    if (holds(m) == at_first) {
      a = m;
    } else {
      b = m;
    }
  }
  if (at_first) {
    *last = b;
  } else {
    *first = b;
  }
}

}  // namespace

uint8_t qr_binary_sample_new_cell(QrBinarySampler* sampler, float x, float y) {
  if (sampler->tile_count == 0) return 0;
  int32_t ix = 0;
  int32_t iy = 0;
  const bool x_whole = qr_trunc_to_int(x, &ix);
  const bool y_whole = qr_trunc_to_int(y, &iy);
  const int outside = change_cell(sampler, x, y, x_whole, y_whole, ix, iy);
  if (outside >= 0) return static_cast<uint8_t>(outside);
  return qr_binary_sample_in_cell(sampler, x, y);
}

void qr_sample_binary(uint8_t* out, const QrImage* image, float x, float y) {
  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, image);
  *out = qr_binary_sample(&sampler, x, y);
}

int qr_deskew(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y) {
  return qr_deskew_in_lanes(image, sin_a, cos_a, pivot_x, pivot_y, QrDeskewLanes::kWidest);
}

int qr_deskew_in_lanes(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y,
                       [[maybe_unused]] QrDeskewLanes lanes) {
  const int n = image->tile_count;
  if (!usable_tile_count(n) || image->grey == nullptr) return 0;
  const int32_t w = image->width;
  const int32_t h = image->height;
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);

  // Forward rotation about the pivot: the direction (cos, sin) becomes +x.
  auto rot_x = [&](float x, float y) {
    return (x - pivot_x) * cos_a + (y - pivot_y) * sin_a + pivot_x;
  };
  auto rot_y = [&](float x, float y) {
    return (y - pivot_y) * cos_a - (x - pivot_x) * sin_a + pivot_y;
  };
  const float corner_x[4] = {rot_x(0.0f, 0.0f), rot_x(fw, 0.0f), rot_x(0.0f, fh), rot_x(fw, fh)};
  const float corner_y[4] = {rot_y(0.0f, 0.0f), rot_y(fw, 0.0f), rot_y(0.0f, fh), rot_y(fw, fh)};

  // The canvas spans the larger x (and y) extent of the two diagonals; only
  // the second case rounds.
  auto extent = [](float a, float b, int32_t* out) {
    return qr_trunc_to_int(a > b ? a : b + 0.5f, out);
  };
  int32_t new_w = 0;
  int32_t new_h = 0;
  if (!extent(std::fabs(corner_x[1] - corner_x[2]), std::fabs(corner_x[0] - corner_x[3]), &new_w) ||
      !extent(std::fabs(corner_y[1] - corner_y[2]), std::fabs(corner_y[0] - corner_y[3]), &new_h)) {
    return 0;
  }
  if (new_w <= 0 || new_h <= 0 || int64_t{new_w} * int64_t{new_h} > kQrMaxPixels) return 0;

  float min_x = corner_x[0];
  float min_y = corner_y[0];
  for (int i = 1; i < 4; ++i) {
    if (corner_x[i] < min_x) min_x = corner_x[i];
    if (corner_y[i] < min_y) min_y = corner_y[i];
  }

  image->orig_width = w;
  image->orig_height = h;
  image->rotated = 1;
  image->rot_sin = sin_a;
  image->rot_cos = cos_a;
  image->canvas_origin_x = (min_x - pivot_x) * cos_a - (min_y - pivot_y) * sin_a + pivot_x;
  image->canvas_origin_y = (min_x - pivot_x) * sin_a + (min_y - pivot_y) * cos_a + pivot_y;

  const size_t bytes = static_cast<size_t>(new_w) * static_cast<size_t>(new_h);
  uint8_t* grey = static_cast<uint8_t*>(std::malloc(bytes));
  if (grey == nullptr) return 0;
  // The old binary plane's values are not needed: its memory is resized into
  // the new one rather than held beside it. A failed resize leaves it as it
  // was.
  uint8_t* binary = static_cast<uint8_t*>(std::realloc(image->binary, bytes));
  if (binary == nullptr) {
    std::free(grey);
    return 0;
  }
  image->binary = binary;
  std::memset(binary, 0, bytes);
  std::memset(grey, 255, bytes);

  // One pass over the canvas fills it and computes the tile thresholds from
  // the pixels that come from the picture; the white fill is not counted.
  const float origin_x = image->canvas_origin_x;
  const float origin_y = image->canvas_origin_y;
  const int32_t tw = new_w / n;
  const int32_t th = new_h / n;
  auto source_x = [&](int32_t x, float fy) {
    return static_cast<float>(x) * cos_a - fy * sin_a + origin_x;
  };
  auto source_y = [&](int32_t x, float fy) {
    return static_cast<float>(x) * sin_a + fy * cos_a + origin_y;
  };
  // Where every term stays finite, the source position is a monotone function
  // of the canvas column (each rounding is), so each of the four bounds of the
  // picture holds on one side of a single column: the columns that sample the
  // picture are found by bisection instead of a test per canvas pixel.
  const bool monotone = std::fabs(cos_a) <= 4.0f && std::fabs(sin_a) <= 4.0f &&
                        std::fabs(origin_x) < 1e30f && std::fabs(origin_y) < 1e30f;
  // A picture position p >= 0 lies before the end of an axis of n pixels when
  // (p + 0.5) truncated is below n, that is when p + 0.5 is.
  auto before_end = [](float p, int32_t n) {
    return static_cast<double>(p + 0.5f) < static_cast<double>(n);
  };
#if defined(__SSE2__)
  constexpr int32_t kExactSide = int32_t{1} << 24;
  const bool four_at_once = w <= kExactSide && h <= kExactSide && lanes != QrDeskewLanes::kOne;
#if defined(QRSCAN_DESKEW_EIGHT)
  const bool eight_at_once =
      four_at_once && lanes == QrDeskewLanes::kWidest && __builtin_cpu_supports("avx2");
#endif
  const __m128 inner_x = _mm_set1_ps(static_cast<float>(w - 2));
  const __m128 inner_y = _mm_set1_ps(static_cast<float>(h - 2));
  const __m128 cos_four = _mm_set1_ps(cos_a);
  const __m128 sin_four = _mm_set1_ps(sin_a);
  const __m128 origin_x_four = _mm_set1_ps(origin_x);
  const __m128 origin_y_four = _mm_set1_ps(origin_y);
#endif
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      TileExtremes extremes;
      for (int32_t y = r * th; y < r * th + th; ++y) {
        const float fy = static_cast<float>(y);
        int32_t first = c * tw;
        int32_t last = c * tw + tw;
        if (monotone) {
          narrow_to_holding([&](int32_t x) { return source_x(x, fy) >= 0.0f; }, &first, &last);
          narrow_to_holding([&](int32_t x) { return before_end(source_x(x, fy), w); }, &first,
                            &last);
          narrow_to_holding([&](int32_t x) { return source_y(x, fy) >= 0.0f; }, &first, &last);
          narrow_to_holding([&](int32_t x) { return before_end(source_y(x, fy), h); }, &first,
                            &last);
        }
        uint8_t* row = grey + static_cast<size_t>(y) * static_cast<size_t>(new_w);
#if defined(__SSE2__)
        // The terms of source_x and source_y that depend on the row alone.
        const __m128 row_x = _mm_set1_ps(fy * sin_a);
        const __m128 row_y = _mm_set1_ps(fy * cos_a);
#endif
#if defined(QRSCAN_DESKEW_EIGHT)
        const DeskewRow eight_row{.image = image,
                                  .cos_a = cos_a,
                                  .sin_a = sin_a,
                                  .row_x = fy * sin_a,
                                  .row_y = fy * cos_a,
                                  .origin_x = origin_x,
                                  .origin_y = origin_y,
                                  .out = row};
#endif
        for (int32_t x = first; x < last;) {
#if defined(QRSCAN_DESKEW_EIGHT)
          if (eight_at_once) {
            const int32_t done = deskew_eight_at_a_time(eight_row, x, last, monotone, &extremes);
            if (done != x) {
              x = done;
              continue;
            }
          }
#endif
#if defined(__SSE2__)
          if (four_at_once && x + 4 <= last) {
            const __m128 fx =
                _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0)));
            const __m128 sx =
                _mm_add_ps(_mm_sub_ps(_mm_mul_ps(fx, cos_four), row_x), origin_x_four);
            const __m128 sy =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, sin_four), row_y), origin_y_four);
            __m128i g;
            if (interpolate_four_interior(image, sx, sy, inner_x, inner_y, &g)) {
              const __m128i words = _mm_packs_epi32(g, g);
              const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
              std::memcpy(row + x, &bytes, sizeof bytes);
              extremes.add_four(g);
              x += 4;
              continue;
            }
          }
#endif
          const float sx = source_x(x, fy);
          const float sy = source_y(x, fy);
          int32_t px = 0;
          int32_t py = 0;
          if (sx >= 0.0f && qr_pixel_index(sx, &px) && px < w && sy >= 0.0f &&
              qr_pixel_index(sy, &py) && py < h) {
            const float v = bicubic_at(image, sx, sy);
            int32_t g = 0;
            qr_pixel_index(v, &g);  // v lies in 0..255
            row[x] = static_cast<uint8_t>(g);
            extremes.add(g);
          }
          ++x;
        }
      }
      image->tile_threshold[r * n + c] = extremes.threshold();
    }
  }

  image->width = new_w;
  image->height = new_h;
  if (!image->grey_lent) std::free(image->grey);
  image->grey = grey;
  image->grey_lent = false;
  return 1;
}

QrHalvedPlane qr_halve_plane(const uint8_t* grey, int32_t width, int32_t height) {
  QrHalvedPlane half;
  if (grey == nullptr || width < 2 || height < 2) return half;
  const int32_t w = width / 2;
  const int32_t h = height / 2;
  const auto stride = static_cast<size_t>(width);
  const size_t skip = static_cast<size_t>(height % 2);
  half.grey.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = grey + (skip + 2 * static_cast<size_t>(y)) * stride;
    const uint8_t* b = a + stride;
    uint8_t* out = half.grey.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      const int sum = a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1];
      out[x] = static_cast<uint8_t>((sum + 2) >> 2);
    }
  }
  half.width = w;
  half.height = h;
  return half;
}

}  // namespace qrscan
