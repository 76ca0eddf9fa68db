#include "grid/qr_alignment_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "conditioning/qr_resample.h"
#include "core/qr_numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrscan {

namespace {

// The template's 25 positions in rows of five: their steps along u and v
// (padded with zeros to a whole number of fours) and which of them are dark.
struct TemplatePositions {
  alignas(16) float a[28] = {};
  alignas(16) float b[28] = {};
  bool dark[25] = {};
};

constexpr TemplatePositions make_template() {
  TemplatePositions t;
  int k = 0;
  for (int b = -2; b <= 2; ++b) {
    for (int a = -2; a <= 2; ++a, ++k) {
      t.a[k] = static_cast<float>(a);
      t.b[k] = static_cast<float>(b);
      t.dark[k] = a == -2 || a == 2 || b == -2 || b == 2 || (a == 0 && b == 0);
    }
  }
  return t;
}

constexpr TemplatePositions kTemplate = make_template();

// The grey levels at the template's positions, each as qr_grey_bilinear reads
// it; false when a position lies outside the plane.
bool template_greys(const QrImage* image, QrPoint c, QrPoint du, QrPoint dv, float grey[25]) {
#if defined(__SSE2__)
  // Four positions at once, each through the same float operations in the
  // same order as one at a time; the pixels are fetched one by one.
  if (image->grey == nullptr || image->width < 1 || image->height < 1) return false;
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 last_x = _mm_set1_ps(static_cast<float>(image->width - 1));
  const __m128 last_y = _mm_set1_ps(static_cast<float>(image->height - 1));
  const __m128 cx = _mm_set1_ps(c.x);
  const __m128 cy = _mm_set1_ps(c.y);
  const __m128 dux = _mm_set1_ps(du.x);
  const __m128 duy = _mm_set1_ps(du.y);
  const __m128 dvx = _mm_set1_ps(dv.x);
  const __m128 dvy = _mm_set1_ps(dv.y);
  const auto w = static_cast<size_t>(image->width);
  const int32_t last_col = image->width - 1;
  const int32_t last_row = image->height - 1;
  alignas(16) float level[28];
  for (int k = 0; k < 28; k += 4) {
    const __m128 fa = _mm_load_ps(kTemplate.a + k);
    const __m128 fb = _mm_load_ps(kTemplate.b + k);
    const __m128 x = _mm_add_ps(_mm_add_ps(cx, _mm_mul_ps(fa, dux)), _mm_mul_ps(fb, dvx));
    const __m128 y = _mm_add_ps(_mm_add_ps(cy, _mm_mul_ps(fa, duy)), _mm_mul_ps(fb, dvy));
    // Not-a-number fails every comparison, as it does one at a time.
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmpge_ps(y, zero)),
                                 _mm_and_ps(_mm_cmple_ps(x, last_x), _mm_cmple_ps(y, last_y)));
    const int used = k + 4 <= 25 ? 0xf : 0x1;
    if ((_mm_movemask_ps(in) & used) != used) return false;
    // Inside the plane a position truncates into range; the padding lanes
    // read pixel (0, 0).
    const __m128i xi = _mm_cvttps_epi32(_mm_and_ps(x, in));
    const __m128i yi = _mm_cvttps_epi32(_mm_and_ps(y, in));
    const __m128 fx = _mm_sub_ps(x, _mm_cvtepi32_ps(xi));
    const __m128 fy = _mm_sub_ps(y, _mm_cvtepi32_ps(yi));
    alignas(16) int32_t x0[4];
    alignas(16) int32_t y0[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), xi);
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), yi);
    int32_t corner[4][4];  // top left, top right, bottom left, bottom right
    for (int lane = 0; lane < 4; ++lane) {
      const int32_t x1 = x0[lane] < last_col ? x0[lane] + 1 : x0[lane];
      const int32_t y1 = y0[lane] < last_row ? y0[lane] + 1 : y0[lane];
      const uint8_t* r0 = image->grey + static_cast<size_t>(y0[lane]) * w;
      const uint8_t* r1 = image->grey + static_cast<size_t>(y1) * w;
      corner[0][lane] = r0[x0[lane]];
      corner[1][lane] = r0[x1];
      corner[2][lane] = r1[x0[lane]];
      corner[3][lane] = r1[x1];
    }
    // Built in registers: four scalar stores read back as one vector would
    // stall.
    const auto levels = [](const int32_t* v) {
      return _mm_cvtepi32_ps(_mm_set_epi32(v[3], v[2], v[1], v[0]));
    };
    const __m128 nfx = _mm_sub_ps(one, fx);
    const __m128 top =
        _mm_add_ps(_mm_mul_ps(levels(corner[0]), nfx), _mm_mul_ps(levels(corner[1]), fx));
    const __m128 bottom =
        _mm_add_ps(_mm_mul_ps(levels(corner[2]), nfx), _mm_mul_ps(levels(corner[3]), fx));
    _mm_store_ps(level + k,
                 _mm_add_ps(_mm_mul_ps(top, _mm_sub_ps(one, fy)), _mm_mul_ps(bottom, fy)));
  }
  std::copy(level, level + 25, grey);
  return true;
#else
  int k = 0;
  for (int b = -2; b <= 2; ++b) {
    for (int a = -2; a <= 2; ++a, ++k) {
      const auto fa = static_cast<float>(a);
      const auto fb = static_cast<float>(b);
      const float g =
          qr_grey_bilinear(image, c.x + fa * du.x + fb * dv.x, c.y + fa * du.y + fb * dv.y);
      if (g < 0.0f) return false;
      grey[k] = g;
    }
  }
  return true;
#endif
}

}  // namespace

float qr_alignment_contrast(const QrImage* image, QrPoint c, QrPoint du, QrPoint dv, int* agree) {
  float grey[25];
  if (!template_greys(image, c, du, dv, grey)) return -1.0f;
  float dark_sum = 0.0f;
  float light_sum = 0.0f;
  for (int k = 0; k < 25; ++k) (kTemplate.dark[k] ? dark_sum : light_sum) += grey[k];
  const float dark_mean = dark_sum / 17.0f;
  const float light_mean = light_sum / 8.0f;
  const float mid = (dark_mean + light_mean) / 2.0f;
  int n = 0;
  for (int k = 0; k < 25; ++k) n += (grey[k] < mid) == kTemplate.dark[k] ? 1 : 0;
  if (agree != nullptr) *agree = n;
  return light_mean - dark_mean;
}

int qr_search_alignment(const QrImage* image, const QrHomography& map, float u, float v,
                        float reach, float min_contrast, int min_agree, QrPoint* out) {
  QrPoint p{};
  QrPoint pu{};
  QrPoint pv{};
  if (!qr_homography_apply(map, u, v, &p) || !qr_homography_apply(map, u + 1.0f, v, &pu) ||
      !qr_homography_apply(map, u, v + 1.0f, &pv)) {
    return 0;
  }
  const QrPoint du{pu.x - p.x, pu.y - p.y};
  const QrPoint dv{pv.x - p.x, pv.y - p.y};
  const float pitch = std::fmax(std::hypot(du.x, du.y), std::hypot(dv.x, dv.y));
  const float radius = reach * pitch;
  int32_t r = 0;
  // Beyond the picture's size limit the map has not fitted.
  if (!qr_trunc_to_int(radius, &r) || r < 1 || r > (1 << 15)) return 0;
  // Centres a quarter module apart, at least a pixel: the search visits at
  // most (8 reach)^2 of them whatever the module size.
  int32_t step = 1;
  if (!qr_trunc_to_int(pitch / 4.0f, &step) || step < 1) step = 1;

  float best = min_contrast;
  bool found = false;
  QrPoint at = p;
  auto weigh = [&](QrPoint c, float contrast) {
    const float d = std::hypot(c.x - p.x, c.y - p.y) / radius;
    const float score = contrast * (1.0f - 0.5f * d * d);
    if (score > best) {
      best = score;
      at = c;
      found = true;
    }
  };

  // Whole pixels first, each template position the pixel nearest its offset:
  // 25 reads per centre.
  int32_t cx = 0;
  int32_t cy = 0;
  if (image->grey == nullptr || !qr_pixel_index(p.x, &cx) || !qr_pixel_index(p.y, &cy)) return 0;
  const auto w = static_cast<int64_t>(image->width);
  int64_t offset[25];
  bool dark[25];
  int32_t reach_x = 0;
  int32_t reach_y = 0;
  int k = 0;
  for (int b = -2; b <= 2; ++b) {
    for (int a = -2; a <= 2; ++a, ++k) {
      int32_t ox = 0;
      int32_t oy = 0;
      const auto fa = static_cast<float>(a);
      const auto fb = static_cast<float>(b);
      if (!qr_trunc_to_int(std::round(fa * du.x + fb * dv.x), &ox) ||
          !qr_trunc_to_int(std::round(fa * du.y + fb * dv.y), &oy)) {
        return 0;
      }
      offset[k] = int64_t{oy} * w + ox;
      reach_x = std::max(reach_x, std::abs(ox));
      reach_y = std::max(reach_y, std::abs(oy));
      dark[k] = a == -2 || a == 2 || b == -2 || b == 2 || (a == 0 && b == 0);
    }
  }
  // The offsets of the light and of the dark positions apart, so that each
  // sum runs over its own.
  int64_t light_offset[8];
  int64_t dark_offset[17];
  {
    int lights = 0;
    int darks = 0;
    for (k = 0; k < 25; ++k) {
      if (dark[k]) {
        dark_offset[darks++] = offset[k];
      } else {
        light_offset[lights++] = offset[k];
      }
    }
  }
  // Every template position of a centre searched lies in this box. Where its
  // greys span less than min_contrast, no light mean exceeds a dark one by
  // that much: the search finds nothing, and the box's pixels cost less than
  // the templates of its centres.
  {
    const int64_t x0 = std::max(int64_t{0}, int64_t{cx} - r - reach_x);
    const int64_t x1 = std::min(int64_t{image->width} - 1, int64_t{cx} + r + reach_x);
    const int64_t y0 = std::max(int64_t{0}, int64_t{cy} - r - reach_y);
    const int64_t y1 = std::min(int64_t{image->height} - 1, int64_t{cy} + r + reach_y);
    if (x0 > x1 || y0 > y1) return 0;
    int lo = 255;
    int hi = 0;
    bool uniform = true;
    for (int64_t y = y0; y <= y1 && uniform; ++y) {
      const uint8_t* row = image->grey + y * w;
      uint8_t row_lo = 255;
      uint8_t row_hi = 0;
      for (int64_t x = x0; x <= x1; ++x) {
        row_lo = std::min(row_lo, row[x]);
        row_hi = std::max(row_hi, row[x]);
      }
      lo = std::min(lo, int{row_lo});
      hi = std::max(hi, int{row_hi});
      uniform = static_cast<float>(136 * (hi - lo)) < min_contrast * 136.0f;
    }
    if (uniform) return 0;
  }
  // A centre whose template sums are known: the contrast, then the
  // agreement, then its weight.
  auto consider = [&](int64_t x, int64_t y, int dark_sum, int light_sum) {
    // 8 light and 17 dark positions: compared in units of 1 / 136.
    const int contrast136 = 17 * light_sum - 8 * dark_sum;
    if (static_cast<float>(contrast136) < min_contrast * 136.0f) return;
    const uint8_t* centre = image->grey + (y * w + x);
    const int mid272 = 17 * light_sum + 8 * dark_sum;  // twice 136 times the midway level
    int agree = 0;
    for (int j = 0; j < 25; ++j) agree += (272 * centre[offset[j]] < mid272) == dark[j] ? 1 : 0;
    if (agree < min_agree) return;
    weigh(QrPoint{static_cast<float>(x), static_cast<float>(y)},
          static_cast<float>(contrast136) / 136.0f);
  };
  // Centres whose template lies inside the picture along x, and those of them
  // within the search.
  const int64_t inside_dx = int64_t{reach_x} - cx;
  const int64_t inside_last_dx = image->width - 1 - int64_t{reach_x} - cx;
  // The vector path's bounds; the scalar one visits every centre.
  [[maybe_unused]] const int64_t first_dx = std::max(int64_t{-r}, inside_dx);
  [[maybe_unused]] const int64_t last_dx = std::min(int64_t{r}, inside_last_dx);
  [[maybe_unused]] const float least136 = min_contrast * 136.0f;
  for (int64_t dy = -r; dy <= r; dy += step) {
    const int64_t y = int64_t{cy} + dy;
    if (y - reach_y < 0 || y + reach_y >= image->height) continue;
    int64_t dx = -r;
#if defined(__SSE2__)
    // The row's centres within the disc, dx * dx + dy * dy <= r * r: those
    // with |dx| <= disc.
    const int64_t room = int64_t{r} * r - dy * dy;
    auto disc = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
    while (disc * disc > room) --disc;
    while ((disc + 1) * (disc + 1) <= room) ++disc;
    // A pixel apart, sixteen neighbouring centres at once, in the same
    // order; each centre's sums are whole numbers, as one at a time. Where
    // fewer than sixteen are left, the sixteen ending at the last centre whose
    // template lies inside the picture, the centres read already and those
    // past last_dx left out.
    if (step == 1) {
      const __m128i zero = _mm_setzero_si128();
      for (dx = first_dx; dx <= last_dx;) {
        const int64_t block = std::min(dx, inside_last_dx - 15);
        if (block < inside_dx) break;
        const int64_t from = dx;
        dx = block + 16;
        const uint8_t* centres = image->grey + (y * w + int64_t{cx} + block);
        // The sums of lanes 0-7 and 8-15, light and dark.
        auto sum_of = [&](const int64_t* offsets, int count, uint16_t* sums) {
          __m128i low = zero;
          __m128i high = zero;
          for (int j = 0; j < count; ++j) {
            const __m128i g =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(centres + offsets[j]));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(g, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(g, zero));
          }
          _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), low);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 8), high);
        };
        uint16_t light_sums[16];
        uint16_t dark_sums[16];
        sum_of(light_offset, 8, light_sums);
        sum_of(dark_offset, 17, dark_sums);
        // The agreement of the centres that pass the contrast, side by side:
        // 272 g < mid272 holds for whole g exactly when g < ceil(mid272 / 272).
        // The lanes from `from` to last_dx within the disc.
        const int64_t first_lane = std::max(from, -disc) - block;
        const int64_t last_lane = std::min(last_dx, disc) - block;
        bool passed[16];
        int passing = 0;
        for (int lane = 0; lane < 16; ++lane) {
          const int contrast136 = 17 * light_sums[lane] - 8 * dark_sums[lane];
          passed[lane] = (lane >= first_lane) & (lane <= last_lane) &
                         (static_cast<float>(contrast136) >= least136);
          passing += passed[lane] ? 1 : 0;
        }
        if (passing == 0) continue;
        uint16_t below[16];
        for (int lane = 0; lane < 16; ++lane) {
          const int mid272 = 17 * light_sums[lane] + 8 * dark_sums[lane];
          below[lane] = static_cast<uint16_t>((mid272 + 271) / 272);
        }
        const __m128i level[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(below)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 8))};
        // Dark positions darker than the midway level, light ones not.
        __m128i agree[2] = {_mm_set1_epi16(8), _mm_set1_epi16(8)};
        // A mask of -1 counts one: subtracted for a dark position, added for
        // a light one.
        auto darker = [&](int64_t at, int half) {
          const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centres + at));
          const __m128i wide = half == 0 ? _mm_unpacklo_epi8(g, zero) : _mm_unpackhi_epi8(g, zero);
          return _mm_cmplt_epi16(wide, level[half]);
        };
        for (int half = 0; half < 2; ++half) {
          for (const int64_t at : dark_offset)
            agree[half] = _mm_sub_epi16(agree[half], darker(at, half));
          for (const int64_t at : light_offset)
            agree[half] = _mm_add_epi16(agree[half], darker(at, half));
        }
        int16_t agreed[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(agreed), agree[0]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(agreed + 8), agree[1]);
        for (int lane = 0; lane < 16; ++lane) {
          if (!passed[lane] || agreed[lane] < min_agree) continue;
          const int contrast136 = 17 * light_sums[lane] - 8 * dark_sums[lane];
          weigh(QrPoint{static_cast<float>(int64_t{cx} + block + lane), static_cast<float>(y)},
                static_cast<float>(contrast136) / 136.0f);
        }
      }
    }
#endif
    for (; dx <= r; dx += step) {
      if (dx * dx + dy * dy > int64_t{r} * r) continue;
      const int64_t x = int64_t{cx} + dx;
      if (x - reach_x < 0 || x + reach_x >= image->width) continue;
      const uint8_t* centre = image->grey + (y * w + x);
      int dark_sum = 0;
      int light_sum = 0;
      for (const int64_t at : dark_offset) dark_sum += centre[at];
      for (const int64_t at : light_offset) light_sum += centre[at];
      consider(x, y, dark_sum, light_sum);
    }
  }
  if (!found) return 0;
  // Around the best: in steps of a quarter of the search step, then of a
  // quarter pixel, for the most contrast. The weighing above chose the
  // pattern; here it would pull the centre towards the prediction. A sharp
  // print with large modules leaves a plateau as wide as the template's slack
  // inside its modules, a fifth of a module or so, where of equal contrasts
  // the one nearest the centre of the steps wins.
  const float fine[2] = {static_cast<float>(step) / 4.0f, 0.25f};
  float peak = -1.0f;
  for (int pass = step > 1 ? 0 : 1; pass < 2; ++pass) {
    const QrPoint coarse = at;
    int nearest = 0;
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const QrPoint c{coarse.x + fine[pass] * static_cast<float>(dx),
                        coarse.y + fine[pass] * static_cast<float>(dy)};
        int agree = 0;
        const float contrast = qr_alignment_contrast(image, c, du, dv, &agree);
        if (contrast < min_contrast || agree < min_agree) continue;
        const int d = dx * dx + dy * dy;
        if (contrast > peak || (contrast == peak && d < nearest)) {
          peak = contrast;
          nearest = d;
          at = c;
        }
      }
    }
  }
  *out = at;
  return 1;
}

}  // namespace qrscan
