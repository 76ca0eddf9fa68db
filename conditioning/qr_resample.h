// Sub-pixel sampling of the grey plane and the deskew rotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/qr_numeric.h"
#include "core/qr_records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrscan {

// Cubic convolution of the grey plane at (x, y), pixel centres at integer
// coordinates: 0.0 to 255.0, not rounded; 0.0 outside the picture.
void qr_bicubic(float* out, const QrImage* image, float x, float y);

// Bilinear grey level at plane point (x, y); -1 when the point lies outside
// the pixel centres of the plane or is not finite. Inline: the grey reads and
// the edge scans call it for every point they sample.
inline float qr_grey_bilinear(const QrImage* image, float x, float y) {
  if (image->grey == nullptr || image->width < 1 || image->height < 1) return -1.0f;
  const auto last_x = static_cast<float>(image->width - 1);
  const auto last_y = static_cast<float>(image->height - 1);
  if (!(x >= 0.0f && y >= 0.0f && x <= last_x && y <= last_y)) return -1.0f;
  int32_t x0 = 0;
  int32_t y0 = 0;
  if (!qr_trunc_to_int(x, &x0) || !qr_trunc_to_int(y, &y0)) return -1.0f;
  const int32_t x1 = x0 + 1 < image->width ? x0 + 1 : x0;
  const int32_t y1 = y0 + 1 < image->height ? y0 + 1 : y0;
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const auto w = static_cast<size_t>(image->width);
  const uint8_t* r0 = image->grey + static_cast<size_t>(y0) * w;
  const uint8_t* r1 = image->grey + static_cast<size_t>(y1) * w;
  const float top = static_cast<float>(r0[x0]) * (1.0f - fx) + static_cast<float>(r0[x1]) * fx;
  const float bottom = static_cast<float>(r1[x0]) * (1.0f - fx) + static_cast<float>(r1[x1]) * fx;
  return top * (1.0f - fy) + bottom * fy;
}

// Binary-plane value at the pixel nearest to (x, y) (row trunc(y + 0.5), column
// trunc(x + 0.5)): 1 dark, 0 light, -1 when that pixel is outside the plane or
// the position is not finite. Inline: the alignment search reads it pixel by
// pixel.
inline int qr_binary_pixel(const QrImage* image, float x, float y) {
  int32_t col = 0;
  int32_t row = 0;
  if (image->binary == nullptr) return -1;
  if (!qr_pixel_index(x, &col) || !qr_pixel_index(y, &row)) return -1;
  if (col < 0 || row < 0 || col >= image->width || row >= image->height) return -1;
  return image->binary[static_cast<size_t>(row) * static_cast<size_t>(image->width) +
                       static_cast<size_t>(col)] != 0
             ? 1
             : 0;
}

// 1 (dark) when the interpolated value is below the threshold of the point's
// tile (the nearest edge tile for points in the margins or outside), else 0.
void qr_sample_binary(uint8_t* out, const QrImage* image, float x, float y);
// The same classification for many points of one picture: the tile geometry
// is worked out once, and the last cell read is kept for the next point, which
// in a trace of small steps often falls in it. The picture must outlive the
// sampler and stay unchanged while it is used.
struct QrBinarySampler {
  const QrImage* image;
  int32_t tile_count;  // 0 when the picture has no usable tile grid
  int32_t tile_width;
  int32_t tile_height;
  uint64_t reciprocal_width;  // 2^40 / tile_width rounded down; 0 for tiles of width 0
  uint64_t reciprocal_height;
  // The last cell read inside the picture: the points x in [left, right) and
  // y in [top, bottom), with left and top its whole corner, right and bottom
  // the next whole numbers as floats. Empty (all 0) until one is read.
  float cell_left;
  float cell_right;
  float cell_top;
  float cell_bottom;
  int32_t cell_threshold;
  int32_t cell_class;     // the classification of every point of the cell, or -1
  float cell_pixels[16];  // read only when cell_class is -1
};
void qr_binary_sampler_init(QrBinarySampler* sampler, const QrImage* image);

// Weights of the four samples at distances f + 1, f, 1 - f and 2 - f, from
// the cubic convolution kernel with a = -1: the inner piece 1 - 2t^2 + t^3 for
// distances up to 1, the outer piece 4 - 8t + 5t^2 - t^3 for distances from 1
// to 2, each evaluated in single precision in the order written.
#if defined(__SSE2__)
// Each lane evaluates its own piece in one sequence of operations,
// ((a - b t) + (c t) t) + d (t t) t, with (a, b, c, d) = (4, 8, 5, -1) for the
// outer piece and (1, 0, -2, 1) for the inner one. Exact as written above:
// 1 - 0 t is 1 for the finite distances here, (-2 t) t is -(2 t t) since
// rounding is symmetric, and adding a negated term is subtracting it. The
// distances are formed as f + 1, f + (-0), (-f) + 1 and (-f) + 2: the bits of
// f + 1, f, 1 - f and 2 - f.
[[gnu::always_inline]] inline __m128 qr_cubic_weights(float f) {
  const __m128 negate_high = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, INT32_MIN, 0, 0));
  const __m128 negate_outer = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN));
  const __m128 t =
      _mm_add_ps(_mm_xor_ps(_mm_set1_ps(f), negate_high), _mm_set_ps(2.0f, 1.0f, -0.0f, 1.0f));
  const __m128 a = _mm_set_ps(4.0f, 1.0f, 1.0f, 4.0f);
  const __m128 b = _mm_set_ps(8.0f, 0.0f, 0.0f, 8.0f);
  const __m128 c = _mm_set_ps(5.0f, -2.0f, -2.0f, 5.0f);
  const __m128 quadratic =
      _mm_add_ps(_mm_sub_ps(a, _mm_mul_ps(b, t)), _mm_mul_ps(_mm_mul_ps(c, t), t));
  const __m128 cubic = _mm_xor_ps(_mm_mul_ps(_mm_mul_ps(t, t), t), negate_outer);
  return _mm_add_ps(quadratic, cubic);
}
#else
inline float qr_cubic_inner(float t) { return 1.0f - 2.0f * t * t + t * t * t; }
inline float qr_cubic_outer(float t) { return 4.0f - 8.0f * t + 5.0f * t * t - t * t * t; }

inline void qr_cubic_weights(float f, float weights[4]) {
  weights[0] = qr_cubic_outer(f + 1.0f);
  weights[1] = qr_cubic_inner(f);
  weights[2] = qr_cubic_inner(1.0f - f);
  weights[3] = qr_cubic_outer(2.0f - f);
}
#endif

// Whether the interpolated value at fractions (fx, fy) of a 4 x 4
// neighbourhood, clipped to 0 .. 255, lies below the whole threshold t in
// 0 .. 255. Each column sums its four rows top to bottom, and the columns are
// summed left to right, as qr_bicubic does, with two steps left out that cannot
// change the answer: the sums start from their first term instead of 0 plus
// that term, which differs only in the sign of a zero result, and no
// comparison sees that sign; clipping at 255 cannot move a value across a
// threshold of at most 255, and clipping at 0 makes every value below 0 dark
// exactly when t > 0, as v < t then does.
[[gnu::always_inline]] inline uint8_t qr_cell_below_threshold(const float pixels[16], float fx,
                                                              float fy, int t) {
  float v = 0.0f;
#if defined(__SSE2__)
  // One lane per column.
  const __m128 wx = qr_cubic_weights(fx);
  const __m128 wy = qr_cubic_weights(fy);
  __m128 sums = _mm_mul_ps(_mm_loadu_ps(pixels), _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(0, 0, 0, 0)));
  sums = _mm_add_ps(
      sums, _mm_mul_ps(_mm_loadu_ps(pixels + 4), _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(1, 1, 1, 1))));
  sums = _mm_add_ps(
      sums, _mm_mul_ps(_mm_loadu_ps(pixels + 8), _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(2, 2, 2, 2))));
  sums = _mm_add_ps(
      sums, _mm_mul_ps(_mm_loadu_ps(pixels + 12), _mm_shuffle_ps(wy, wy, _MM_SHUFFLE(3, 3, 3, 3))));
  const __m128 terms = _mm_mul_ps(sums, wx);
  v = _mm_cvtss_f32(terms);
  v += _mm_cvtss_f32(_mm_shuffle_ps(terms, terms, _MM_SHUFFLE(1, 1, 1, 1)));
  v += _mm_cvtss_f32(_mm_movehl_ps(terms, terms));
  v += _mm_cvtss_f32(_mm_shuffle_ps(terms, terms, _MM_SHUFFLE(3, 3, 3, 3)));
#else
  float wx[4];
  float wy[4];
  qr_cubic_weights(fx, wx);
  qr_cubic_weights(fy, wy);
  float column[4];
  for (int c = 0; c < 4; ++c) column[c] = pixels[c] * wy[0];
  for (int r = 1; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) column[c] += pixels[4 * r + c] * wy[r];
  }
  v = column[0] * wx[0];
  for (int c = 1; c < 4; ++c) v += column[c] * wx[c];
#endif
  return t > 0 && v < static_cast<float>(t) ? 1 : 0;
}

// A point in the cell last read, from the kept pixels. The kept corner is
// float(ix), float(iy) of the point's truncations: its fractions, without the
// conversions.
inline uint8_t qr_binary_sample_in_cell(const QrBinarySampler* sampler, float x, float y) {
  if (sampler->cell_class >= 0) return static_cast<uint8_t>(sampler->cell_class);
  return qr_cell_below_threshold(sampler->cell_pixels, x - sampler->cell_left,
                                 y - sampler->cell_top, sampler->cell_threshold);
}

// Any other point: reads its cell when it has one.
uint8_t qr_binary_sample_new_cell(QrBinarySampler* sampler, float x, float y);

// Inline, for the traces that call it point by point. A float x with
// left <= x < right truncates to left: left is a whole number of at least 0
// (truncations of floats are floats), and right is float(left + 1): above 2^24
// it may round, leaving no float strictly between left and right, or none at
// all in the range. Points that are not numbers fail the comparisons and take
// the general path.
inline uint8_t qr_binary_sample(QrBinarySampler* sampler, float x, float y) {
  if (x >= sampler->cell_left && x < sampler->cell_right && y >= sampler->cell_top &&
      y < sampler->cell_bottom) {
    return qr_binary_sample_in_cell(sampler, x, y);
  }
  return qr_binary_sample_new_cell(sampler, x, y);
}

// Rotates the picture about the pivot so that the direction (cos_a, sin_a)
// becomes horizontal, onto a white canvas, and computes the tile thresholds
// from the picture's own pixels. The binary plane is replaced by a light one;
// binarise next. Returns 1, or 0 with size and planes unchanged when the canvas
// would be empty, too large or of no finite size, or memory is short.
int qr_deskew(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y);

// The deskew's canvas pixels computed one at a time, four side by side, or as
// many side by side as the processor takes (eight where it has 256-bit
// vectors, else four): the same canvas and thresholds every way.
enum class QrDeskewLanes : uint8_t { kWidest, kFour, kOne };
int qr_deskew_in_lanes(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y,
                       QrDeskewLanes lanes);

// A grey plane (rows bottom first) at half its size: each pixel the rounded
// mean of a 2 x 2 block. Of an odd number of rows the first (the picture's
// bottom row) is left out, of an odd number of columns the last, so that
// pixel (x, y) of the half-size picture, counted from its top-left corner,
// covers the picture's pixels 2x, 2x + 1 and 2y, 2y + 1 counted from its
// top-left corner, whose centre is at 2 (x + 0.5) - 0.5 on each axis. Sides of
// one pixel have no half: the result is then empty.
struct QrHalvedPlane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> grey;
};
QrHalvedPlane qr_halve_plane(const uint8_t* grey, int32_t width, int32_t height);

}  // namespace qrscan
