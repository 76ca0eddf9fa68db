// The wide alignment search and the grey-plane sampler, on symbols printed
// under a strong keystone and under light that changes across them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "conditioning/qr_resample.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_homography.h"
#include "grid/qr_sampler.h"
#include "grid_fixture.h"
#include "support/qr_print.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

QrPoint through(const QrHomography& map, float u, float v) {
  QrPoint p{};
  EXPECT_EQ(qr_homography_apply(map, u, v, &p), 1);
  return p;
}

struct Printed {
  qrtest::Picture picture;
  QrHomography to_plane{};  // module centre (u, v) to the plane frame
};

// A version 6 symbol whose right side is printed much shorter than its left:
// the map through the three finder centres alone misses the alignment
// pattern (module 34, 34) by several modules.
qrtest::PrintOptions keystone(int size, double scale = 1.0) {
  std::array<std::array<double, 2>, 4> corners = {{{30, 20}, {210, 40}, {200, 215}, {30, 225}}};
  for (auto& c : corners) {
    c[0] *= scale;
    c[1] *= scale;
  }
  qrtest::PrintOptions o;
  o.width = static_cast<int>(250 * scale);
  o.height = static_cast<int>(260 * scale);
  o.samples = 2;
  o.module_to_plane = qrtest::map_to_corners(size, corners, o.height);
  return o;
}

Printed print(const qrtest::TestMatrix& m, const qrtest::PrintOptions& how) {
  return Printed{qrtest::print_projective(m, how), how.module_to_plane};
}

QrHomography finders_only(const Printed& p, int size) {
  const auto far = static_cast<float>(size - 4);
  const QrPoint module[3] = {{3, 3}, {far, 3}, {3, far}};
  QrPoint plane[3];
  for (int k = 0; k < 3; ++k) plane[k] = through(p.to_plane, module[k].x, module[k].y);
  QrHomography affine{};
  EXPECT_EQ(qr_fit_homography(module, plane, 3, &affine), 1);
  return affine;
}

TEST(AlignmentSearch, FindsThePatternTheFindersMissUnderAKeystone) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v06_byte_Q6");
  ASSERT_EQ(m.size, 41);
  // About 4 and 16 pixels per module: the larger searches in coarser steps.
  for (const double scale : {1.0, 4.0}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const Printed p = print(m, keystone(m.size, scale));
    qrtest::ScopedImage image(p.picture);
    const QrHomography affine = finders_only(p, m.size);
    const QrPoint truth = through(p.to_plane, 34, 34);
    const QrPoint guess = through(affine, 34, 34);
    const QrPoint step = through(p.to_plane, 35, 34);
    const float pitch = std::hypot(step.x - truth.x, step.y - truth.y);
    ASSERT_GT(std::hypot(guess.x - truth.x, guess.y - truth.y), 2.5f * pitch)
        << "the keystone should put the prediction modules away";

    QrPoint found{};
    ASSERT_EQ(qr_search_alignment(image.get(), affine, 34, 34, 8, 30, 23, &found), 1);
    // Within a fifth of a module: a sharp print leaves the template that much
    // slack inside its modules.
    const float tolerance = std::fmax(0.75f, 0.2f * pitch);
    EXPECT_NEAR(found.x, truth.x, tolerance);
    EXPECT_NEAR(found.y, truth.y, tolerance);

    // Within a reach that does not get there, no data pattern passes for it.
    QrPoint near{};
    if (qr_search_alignment(image.get(), affine, 34, 34, 1, 30, 23, &near) == 1) {
      EXPECT_GT(std::hypot(near.x - truth.x, near.y - truth.y), pitch);
    }
    // Not on a plain picture, nor where the contrast asked for is not there.
    qrtest::Picture blank = p.picture;
    blank.grey.assign(blank.grey.size(), 200);
    qrtest::ScopedImage flat(blank);
    EXPECT_EQ(qr_search_alignment(flat.get(), affine, 34, 34, 8, 30, 23, &found), 0);
    EXPECT_EQ(qr_search_alignment(image.get(), affine, 34, 34, 8, 300, 23, &found), 0);
  }
}

TEST(AlignmentSearch, TemplateContrastAndAgreement) {
  // The template itself at 4 pixels per module, dark 40 and light 200.
  qrtest::Picture p;
  p.width = 40;
  p.height = 40;
  p.grey.assign(40 * 40, 200);
  // Module offset of a pixel from the centre module, which covers 18..21.
  auto module_of = [](int x) { return x >= 18 ? (x - 18) / 4 : -((21 - x) / 4); };
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int a = std::abs(module_of(x));
      const int b = std::abs(module_of(y));
      const bool dark = (a == 2 && b <= 2) || (b == 2 && a <= 2) || (a == 0 && b == 0);
      if (dark) p.grey[static_cast<size_t>(y) * 40 + static_cast<size_t>(x)] = 40;
    }
  }
  qrtest::ScopedImage image(p);
  // Module (0, 0) covers pixels 18..21: its centre is 19.5 on both axes.
  int agree = 0;
  EXPECT_FLOAT_EQ(qr_alignment_contrast(image.get(), {19.5f, 19.5f}, {4, 0}, {0, 4}, &agree),
                  160.0f);
  EXPECT_EQ(agree, 25);
  // Two pixels off, every sample still inside its module: the same.
  EXPECT_FLOAT_EQ(qr_alignment_contrast(image.get(), {21.0f, 18.0f}, {4, 0}, {0, 4}, &agree),
                  160.0f);
  // A module off, the rings fall on the wrong colours.
  EXPECT_LT(qr_alignment_contrast(image.get(), {23.5f, 19.5f}, {4, 0}, {0, 4}, &agree), 60.0f);
  EXPECT_LT(agree, 23);
  // Outside the plane.
  EXPECT_LT(qr_alignment_contrast(image.get(), {4.0f, 19.5f}, {4, 0}, {0, 4}, &agree), 0.0f);
}

// The search as documented, one centre at a time: the whole-pixel template
// (offsets rounded from the module steps) at every centre of the disc inside
// the picture, row by row, the first of the highest weighed contrasts; then
// the finer steps around it through qr_alignment_contrast.
int search_one_by_one(const QrImage* image, const QrHomography& map, float u, float v, float reach,
                      QrPoint* out) {
  const float min_contrast = kQrAlignmentMinContrast;
  const int min_agree = kQrAlignmentMinAgree;
  const QrPoint p = through(map, u, v);
  const QrPoint pu = through(map, u + 1.0f, v);
  const QrPoint pv = through(map, u, v + 1.0f);
  const QrPoint du{pu.x - p.x, pu.y - p.y};
  const QrPoint dv{pv.x - p.x, pv.y - p.y};
  const float pitch = std::fmax(std::hypot(du.x, du.y), std::hypot(dv.x, dv.y));
  const float radius = reach * pitch;
  const auto r = static_cast<int>(radius);
  const int step = std::max(1, static_cast<int>(pitch / 4.0f));
  const auto cx = static_cast<int>(p.x + 0.5f);
  const auto cy = static_cast<int>(p.y + 0.5f);
  int ox[25];
  int oy[25];
  bool dark[25];
  int k = 0;
  for (int b = -2; b <= 2; ++b) {
    for (int a = -2; a <= 2; ++a, ++k) {
      const auto fa = static_cast<float>(a);
      const auto fb = static_cast<float>(b);
      ox[k] = static_cast<int>(std::round(fa * du.x + fb * dv.x));
      oy[k] = static_cast<int>(std::round(fa * du.y + fb * dv.y));
      dark[k] = a == -2 || a == 2 || b == -2 || b == 2 || (a == 0 && b == 0);
    }
  }
  auto grey = [&](int x, int y) -> int {
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) return -1;
    return image
        ->grey[static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x)];
  };
  float best = min_contrast;
  bool found = false;
  QrPoint at = p;
  for (int dy = -r; dy <= r; dy += step) {
    for (int dx = -r; dx <= r; dx += step) {
      if (dx * dx + dy * dy > r * r) continue;
      int sums[2] = {0, 0};
      bool inside = true;
      for (k = 0; k < 25; ++k) {
        const int g = grey(cx + dx + ox[k], cy + dy + oy[k]);
        inside = inside && g >= 0;
        sums[dark[k] ? 1 : 0] += g;
      }
      if (!inside) continue;
      const int contrast136 = 17 * sums[0] - 8 * sums[1];
      if (static_cast<float>(contrast136) < min_contrast * 136.0f) continue;
      const int mid272 = 17 * sums[0] + 8 * sums[1];
      int agree = 0;
      for (k = 0; k < 25; ++k) {
        agree += (272 * grey(cx + dx + ox[k], cy + dy + oy[k]) < mid272) == dark[k] ? 1 : 0;
      }
      if (agree < min_agree) continue;
      const QrPoint c{static_cast<float>(cx + dx), static_cast<float>(cy + dy)};
      const float d = std::hypot(c.x - p.x, c.y - p.y) / radius;
      const float score = static_cast<float>(contrast136) / 136.0f * (1.0f - 0.5f * d * d);
      if (score > best) {
        best = score;
        at = c;
        found = true;
      }
    }
  }
  if (!found) return 0;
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

// Patterns among grey speckle, searched for from predictions all over the
// picture, its edges too, with module steps a pixel or more apart and the
// three reaches the readers use: the search finds the centre the one-by-one
// search finds, or nothing where that finds nothing.
TEST(AlignmentSearch, FindsWhatTheSearchOneCentreAtATimeFinds) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> speck(0, 255);
  int found = 0;
  for (int trial = 0; trial < 12; ++trial) {
    qrtest::Picture picture;
    picture.width = 90 + 7 * trial;
    picture.height = 80 + 3 * trial;
    picture.grey.assign(static_cast<size_t>(picture.width) * picture.height, 200);
    for (uint8_t& g : picture.grey) {
      if (speck(random) < 40) g = static_cast<uint8_t>(speck(random));
    }
    // Turned and scaled module steps; patterns drawn along them.
    const double angle = 0.3 * trial;
    const double scale = 2.0 + 0.45 * (trial % 9);
    const double c = std::cos(angle) * scale;
    const double s = std::sin(angle) * scale;
    std::uniform_real_distribution<double> place(0.0, 1.0);
    for (int n = 0; n < 4; ++n) {
      const double px = place(random) * picture.width;
      const double py = place(random) * picture.height;
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          // Module coordinates of the pixel centre around the pattern's centre.
          const double mx = (c * (x - px) + s * (y - py)) / (scale * scale);
          const double my = (-s * (x - px) + c * (y - py)) / (scale * scale);
          const int a = std::abs(static_cast<int>(std::lround(mx)));
          const int b = std::abs(static_cast<int>(std::lround(my)));
          if (a > 2 || b > 2) continue;
          const bool dark = a == 2 || b == 2 || (a == 0 && b == 0);
          picture.grey[static_cast<size_t>(y) * picture.width + x] = dark ? 30 : 220;
        }
      }
    }
    qrtest::ScopedImage image(picture);
    for (int start = 0; start < 40; ++start) {
      const double x0 = place(random) * picture.width;
      const double y0 = place(random) * picture.height;
      const QrHomography map{{c, -s, x0, s, c, y0, 0.0, 0.0, 1.0}};
      for (const float reach : {2.5f, 5.0f, 8.0f}) {
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << " from " << x0 << ", " << y0 << " reach " << reach);
        QrPoint want{};
        QrPoint got{};
        const int expected = search_one_by_one(image.get(), map, 0.0f, 0.0f, reach, &want);
        ASSERT_EQ(qr_search_alignment(image.get(), map, 0.0f, 0.0f, reach, kQrAlignmentMinContrast,
                                      kQrAlignmentMinAgree, &got),
                  expected);
        if (expected == 0) continue;
        ++found;
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
      }
    }
  }
  // Enough searches end on a pattern for the comparison to mean something.
  EXPECT_GT(found, 100);
}

// The template's levels are the grey sampler's at its 25 positions, to the
// last bit: off the pixel grid, turned, sheared, up to the plane's last row
// and column (where the sampler repeats the edge pixel); -1 when a position
// leaves the plane or is not a number.
TEST(AlignmentSearch, TemplateContrastReadsTheSamplersLevels) {
  qrtest::Picture p;
  p.width = 37;
  p.height = 29;
  p.grey.resize(37 * 29);
  for (size_t k = 0; k < p.grey.size(); ++k) p.grey[k] = static_cast<uint8_t>((k * 97 + 13) % 251);
  qrtest::ScopedImage image(p);
  struct Case {
    QrPoint c;
    QrPoint du;
    QrPoint dv;
  };
  const Case cases[] = {
      {{18.3f, 14.7f}, {3.1f, 0.4f}, {-0.6f, 2.9f}},
      {{10.0f, 10.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}},
      {{30.0f, 24.0f}, {3.0f, 0.0f}, {0.0f, 2.0f}},
      {{29.5f, 21.25f}, {1.75f, 1.0f}, {0.5f, 1.5f}},
      {{5.0f, 14.0f}, {2.5f, 0.0f}, {0.0f, 2.5f}},
      {{36.5f, 20.0f}, {0.25f, 0.0f}, {0.0f, 1.0f}},
      {{NAN, 14.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}},
      {{18.0f, 14.0f}, {INFINITY, 0.0f}, {0.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.x << ", " << c.c.y);
    float grey[25];
    bool inside = true;
    int k = 0;
    for (int b = -2; b <= 2; ++b) {
      for (int a = -2; a <= 2; ++a, ++k) {
        const auto fa = static_cast<float>(a);
        const auto fb = static_cast<float>(b);
        grey[k] = qr_grey_bilinear(image.get(), c.c.x + fa * c.du.x + fb * c.dv.x,
                                   c.c.y + fa * c.du.y + fb * c.dv.y);
        inside = inside && grey[k] >= 0.0f;
      }
    }
    int agree = -1;
    const float contrast = qr_alignment_contrast(image.get(), c.c, c.du, c.dv, &agree);
    if (!inside) {
      EXPECT_EQ(contrast, -1.0f);
      continue;
    }
    float dark = 0.0f;
    float light = 0.0f;
    k = 0;
    for (int b = -2; b <= 2; ++b) {
      for (int a = -2; a <= 2; ++a, ++k) {
        const bool ring = std::abs(a) == 2 || std::abs(b) == 2 || (a == 0 && b == 0);
        (ring ? dark : light) += grey[k];
      }
    }
    EXPECT_EQ(contrast, light / 8.0f - dark / 17.0f);
    int want = 0;
    const float mid = (dark / 17.0f + light / 8.0f) / 2.0f;
    k = 0;
    for (int b = -2; b <= 2; ++b) {
      for (int a = -2; a <= 2; ++a, ++k) {
        const bool ring = std::abs(a) == 2 || std::abs(b) == 2 || (a == 0 && b == 0);
        want += (grey[k] < mid) == ring ? 1 : 0;
      }
    }
    EXPECT_EQ(agree, want);
  }
}

// A faint pattern alone on a plain picture, predicted where it lies: found
// while its light greys lie more than min_contrast above its dark ones, as the
// whole search area's greys then do, and not once they lie that close.
TEST(AlignmentSearch, FaintPatternAtTheLeastContrast) {
  struct Case {
    int dark;
    int light;
    int found;
  };
  const Case cases[] = {{100, 131, 1}, {100, 130, 0}, {0, 31, 1}, {224, 255, 1}, {225, 255, 0}};
  // 4 pixels per module, module (0, 0) over pixels 38..41 of an 80 x 80 plane.
  const QrHomography square{{4.0, 0.0, 39.5, 0.0, 4.0, 39.5, 0.0, 0.0, 1.0}};
  auto module_of = [](int x) { return x >= 38 ? (x - 38) / 4 : -((41 - x) / 4); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dark << " / " << c.light);
    qrtest::Picture p;
    p.width = 80;
    p.height = 80;
    p.grey.assign(80 * 80, static_cast<uint8_t>(c.light));
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        const int a = std::abs(module_of(x));
        const int b = std::abs(module_of(y));
        const bool dark = (a == 2 && b <= 2) || (b == 2 && a <= 2) || (a == 0 && b == 0);
        if (dark) p.grey[static_cast<size_t>(y) * 80 + static_cast<size_t>(x)] = c.dark;
      }
    }
    qrtest::ScopedImage image(p);
    QrPoint found{};
    EXPECT_EQ(qr_search_alignment(image.get(), square, 0.0f, 0.0f, 2.5f, 30.0f, 21, &found),
              c.found);
    if (c.found == 1) {
      EXPECT_NEAR(found.x, 39.5f, 1.0f);
      EXPECT_NEAR(found.y, 39.5f, 1.0f);
    }
  }
}

TEST(GreySampler, ReadsEveryModuleUnderLightThatChangesAcrossTheSymbol) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v06_byte_Q6");
  ASSERT_EQ(m.size, 41);
  qrtest::PrintOptions how = keystone(m.size);
  // Light modules on the left are darker than dark ones on the right: no
  // one threshold for the whole symbol reads both sides.
  how.dark_left = 0;
  how.light_left = 80;
  how.dark_right = 170;
  how.light_right = 255;
  const Printed p = print(m, how);
  qrtest::ScopedImage image(p.picture);
  gridtest::SampledSymbol symbol{};
  symbol.version = 6;
  ASSERT_EQ(
      gridtest::keep(qr_sample_modules_grey(image.get(), symbol.version, p.to_plane, 3), &symbol),
      1);
  ASSERT_EQ(symbol.grid.size, 41);
  int wrong = 0;
  for (int v = 0; v < 41; ++v) {
    for (int u = 0; u < 41; ++u) {
      const uint8_t want = m.at(u, v) ? 1 : 0;
      wrong += symbol.grid.modules[static_cast<size_t>(v) * 41 + static_cast<size_t>(u)] != want;
    }
  }
  EXPECT_EQ(wrong, 0);

  // One window over the whole symbol is one threshold: it reads the light
  // side's dark modules light or the dark side's light modules dark.
  symbol.version = 6;
  ASSERT_EQ(
      gridtest::keep(qr_sample_modules_grey(image.get(), symbol.version, p.to_plane, 41), &symbol),
      1);
  int wrong_globally = 0;
  for (int v = 0; v < 41; ++v) {
    for (int u = 0; u < 41; ++u) {
      const uint8_t want = m.at(u, v) ? 1 : 0;
      wrong_globally +=
          symbol.grid.modules[static_cast<size_t>(v) * 41 + static_cast<size_t>(u)] != want;
    }
  }
  EXPECT_GT(wrong_globally, 100);

  // Moved half a symbol to the left, the modules off the picture are erased
  // and the rest still read.
  QrHomography moved = p.to_plane;
  for (int k = 0; k < 3; ++k) moved.h[k] -= 110.0 * moved.h[6 + k];
  symbol.version = 6;
  ASSERT_EQ(gridtest::keep(qr_sample_modules_grey(image.get(), symbol.version, moved, 3), &symbol),
            1);
  int erased = 0;
  for (int k = 0; k < 41 * 41; ++k) erased += symbol.grid.modules[k] == 2;
  EXPECT_GT(erased, 0);
  EXPECT_LT(erased, 41 * 41);

  symbol.version = 41;
  EXPECT_EQ(
      gridtest::keep(qr_sample_modules_grey(image.get(), symbol.version, p.to_plane, 3), &symbol),
      0);
}

}  // namespace
