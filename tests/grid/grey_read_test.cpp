// The grey-plane read: the alignment template, the map refitted on the
// patterns its search finds, and the sampler that decides each module against the
// mean of its neighbours, on symbols drawn through a projective map, blurred
// and lit unevenly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "conditioning/qr_resample.h"
#include "core/qr_records.h"
#include "core/qr_tables.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_grey_read.h"
#include "grid/qr_sampler.h"
#include "grid_fixture.h"
#include "support/qr_print.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

using qrtest::map_point;

// Dark 20 and light 230 unless the case says otherwise.
qrtest::PrintOptions drawing(const QrHomography& map) {
  qrtest::PrintOptions d;
  d.module_to_plane = map;
  d.dark_left = d.dark_right = 20.0f;
  d.light_left = d.light_right = 230.0f;
  return d;
}

// The symbol record with its finder centres where the warp puts them.
QrSymbol finders_of(const qrtest::TestMatrix& m, const QrHomography& warp) {
  gridtest::SampledSymbol s{};
  s.version = m.version;
  const auto far = static_cast<double>(m.size - 4);
  const QrPoint tl = map_point(warp, 3, 3);
  const QrPoint tr = map_point(warp, far, 3);
  const QrPoint bl = map_point(warp, 3, far);
  gridtest::set_finder_centres(&s, tl, tr, bl);
  return s;
}

int wrong_modules(const gridtest::SampledSymbol& s, const qrtest::TestMatrix& m) {
  int wrong = 0;
  for (int v = 0; v < m.size; ++v) {
    for (int u = 0; u < m.size; ++u) {
      wrong += s.grid.modules[static_cast<size_t>(v) * s.grid.size + u] != (m.at(u, v) ? 1 : 0);
    }
  }
  return wrong;
}

// About 3.5 pixels per module, seen from the side: the far corner of a
// version 7 symbol lies several modules from where the finders' affine map
// puts it.
const QrHomography kKeystone{{3.6, 0.4, 30.0, -0.3, 3.3, 25.0, 0.0055, 0.0022, 1.0}};
const QrHomography kSquare{{4.0, 0.0, 20.0, 0.0, 4.0, 20.0, 0.0, 0.0, 1.0}};

// Whether the template at module (u, v) of the square drawing passes the
// thresholds the grey read's search accepts a pattern by.
bool accepted(const QrImage* image, float u, float v, float* contrast) {
  int agree = 0;
  *contrast = qr_alignment_contrast(image, map_point(kSquare, u, v), {4, 0}, {0, 4}, &agree);
  return *contrast >= kQrAlignmentMinContrast && agree >= kQrAlignmentMinAgree;
}

TEST(GreyRead, AlignmentTemplateMatchesThePatternsOnly) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  ASSERT_EQ(m.version, 7);
  qrtest::ScopedImage p(qrtest::print_projective(m, drawing(kSquare)));
  float contrast = 0.0f;
  for (const int c : {22, 38}) {
    SCOPED_TRACE(c);
    EXPECT_TRUE(accepted(p.get(), 22.0f, static_cast<float>(c), &contrast));
    EXPECT_NEAR(contrast, 210.0f, 1.0f);
    // One module off, the rings no longer line up.
    EXPECT_FALSE(accepted(p.get(), 23.0f, static_cast<float>(c), &contrast));
    EXPECT_FALSE(accepted(p.get(), 22.0f, static_cast<float>(c) - 1.0f, &contrast));
  }
  // A finder's 5 x 5 core is dark in the middle and light around it: the
  // opposite of the template's inner ring.
  EXPECT_FALSE(accepted(p.get(), 3.0f, 3.0f, &contrast));
  EXPECT_LT(contrast, 0.0f);
  // Samples off the plane, and a plane of one grey level.
  EXPECT_FALSE(accepted(p.get(), -6.0f, 3.0f, &contrast));
  EXPECT_EQ(contrast, -1.0f);
  std::vector<uint8_t> flat(static_cast<size_t>(p->width) * static_cast<size_t>(p->height), 128);
  QrImage even = *p.get();
  even.grey = flat.data();
  EXPECT_FALSE(accepted(&even, 22.0f, 22.0f, &contrast));
  EXPECT_EQ(contrast, 0.0f);
}

TEST(GreyRead, BilinearLevelsInsideThePixelCentresOnly) {
  uint8_t grey[4] = {0, 100, 200, 40};  // 2 x 2, rows of two
  QrImage image{};
  image.width = 2;
  image.height = 2;
  image.grey = grey;
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 0.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 1.0f, 1.0f), 40.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 0.5f, 0.0f), 50.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 0.5f, 0.5f), 85.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 1.01f, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 0.5f, -0.01f), -1.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, NAN, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(qr_grey_bilinear(&image, 0.5f, INFINITY), -1.0f);
}

TEST(GreyRead, RefittedMapFollowsAKeystoneThatTheFindersAloneMiss) {
  struct Case {
    const char* name;
    int blur_passes;
  };
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  ASSERT_EQ(m.version, 7);
  for (const Case c : {Case{"sharp", 0}, Case{"blurred", 2}}) {
    SCOPED_TRACE(c.name);
    qrtest::PrintOptions d = drawing(kKeystone);
    d.blur_passes = c.blur_passes;
    qrtest::ScopedImage p(qrtest::print_projective(m, d));
    const QrSymbol s = finders_of(m, kKeystone);

    QrHomography affine{};
    const QrPoint module[3] = {{3, 3}, {41, 3}, {3, 41}};
    const QrPoint image[3] = {{s.finder_tl[0], s.finder_tl[1]},
                              {s.finder_tr[0], s.finder_tr[1]},
                              {s.finder_bl[0], s.finder_bl[1]}};
    ASSERT_EQ(qr_fit_homography(module, image, 3, &affine), 1);
    EXPECT_GT(qrtest::worst_module_error(affine, kKeystone, m.size), 2.0f);

    QrHomography map{};
    EXPECT_EQ(qr_fit_refined_homography(p.get(), &s, &map), 6);
    EXPECT_LT(qrtest::worst_module_error(map, kKeystone, m.size), 0.3f);
  }
}

// Version 5 has one alignment pattern, in the far corner: under this
// keystone the finders' affine map puts it over 4 modules off, beyond the near
// search, and the wider search that follows finds it.
TEST(GreyRead, FarPatternBeyondTheNearSearchIsFound) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v05_byte_M5");
  ASSERT_EQ(m.version, 5);
  const QrHomography keystone{{4.0, 0.4, 30.0, -0.3, 3.7, 25.0, 0.006, 0.0024, 1.0}};
  qrtest::PrintOptions d = drawing(keystone);
  d.blur_passes = 1;
  qrtest::ScopedImage p(qrtest::print_projective(m, d));
  const QrSymbol s = finders_of(m, keystone);
  QrHomography affine{};
  const QrPoint module[3] = {{3, 3}, {33, 3}, {3, 33}};
  const QrPoint image[3] = {{s.finder_tl[0], s.finder_tl[1]},
                            {s.finder_tr[0], s.finder_tr[1]},
                            {s.finder_bl[0], s.finder_bl[1]}};
  ASSERT_EQ(qr_fit_homography(module, image, 3, &affine), 1);
  QrPoint predicted{};
  ASSERT_EQ(qr_homography_apply(affine, 30, 30, &predicted), 1);
  const QrPoint at = map_point(keystone, 30, 30);
  const QrPoint next = map_point(keystone, 31, 30);
  const float off =
      std::hypot(predicted.x - at.x, predicted.y - at.y) / std::hypot(next.x - at.x, next.y - at.y);
  EXPECT_GT(off, 3.5f);
  EXPECT_LT(off, 4.5f);

  QrHomography map{};
  EXPECT_EQ(qr_fit_refined_homography(p.get(), &s, &map), 1);
  EXPECT_LT(qrtest::worst_module_error(map, keystone, m.size), 0.3f);
}

TEST(GreyRead, PatternsThatAreNotThereDoNotJoin) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  qrtest::PrintOptions d = drawing(kSquare);
  qrtest::ScopedImage p(qrtest::print_projective(m, d));
  // Only the finders on a plane of one level: the affine map of the finders.
  std::fill_n(p->grey, static_cast<size_t>(p->width) * static_cast<size_t>(p->height), 200);
  const QrSymbol s = finders_of(m, kSquare);
  QrHomography map{};
  EXPECT_EQ(qr_fit_refined_homography(p.get(), &s, &map), 0);
  EXPECT_LT(qrtest::worst_module_error(map, kSquare, m.size), 1e-3f);
  // Version 1 has no alignment pattern; versions outside 1 to 40 no map.
  QrSymbol v1 = s;
  v1.version = 1;
  EXPECT_EQ(qr_fit_refined_homography(p.get(), &v1, &map), 0);
  QrSymbol bad = s;
  bad.version = 41;
  EXPECT_EQ(qr_fit_refined_homography(p.get(), &bad, &map), -1);
  QrSymbol collapsed = s;
  collapsed.finder_tr[0] = collapsed.finder_tl[0];
  collapsed.finder_tr[1] = collapsed.finder_tl[1];
  collapsed.finder_bl[0] = collapsed.finder_tl[0];
  collapsed.finder_bl[1] = collapsed.finder_tl[1];
  EXPECT_EQ(qr_fit_refined_homography(p.get(), &collapsed, &map), -1);
}

TEST(GreySampler, NeighbourhoodThresholdReadsBlurAndUnevenLight) {
  struct Case {
    const char* name;
    float dark_grey;
    float light_grey;
    float light_slope;
    int blur_passes;
  };
  // Uneven light: the light modules on the left are darker than the dark
  // ones on the right, so no single threshold reads the symbol.
  const Case cases[] = {
      {"clean", 20, 230, 0.0f, 0},
      {"blurred", 40, 210, 0.0f, 2},
      {"uneven light", 0, 100, 0.9f, 1},
  };
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrtest::PrintOptions d = drawing(kSquare);
    d.dark_left = c.dark_grey;
    d.light_left = c.light_grey;
    // The slope is per pixel along x.
    const float rise = c.light_slope * static_cast<float>(d.width - 1);
    d.dark_right = c.dark_grey + rise;
    d.light_right = c.light_grey + rise;
    d.blur_passes = c.blur_passes;
    qrtest::ScopedImage p(qrtest::print_projective(m, d));
    gridtest::SampledSymbol s{};
    s.version = 7;
    ASSERT_EQ(gridtest::keep(
                  qr_sample_modules_grey(p.get(), s.version, kSquare, kQrGreyThresholdWindow), &s),
              1);
    ASSERT_EQ(s.grid.size, m.size);
    EXPECT_EQ(wrong_modules(s, m), 0);
  }
}

TEST(GreySampler, CentresOutsideThePlaneAreErasedAndLeftOutOfTheMeans) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  qrtest::PrintOptions d = drawing(kSquare);
  d.width = 120;  // columns 20 + 4u reach 119 at u = 24.75: u = 25 .. 44 fall outside
  qrtest::ScopedImage p(qrtest::print_projective(m, d));
  gridtest::SampledSymbol s{};
  s.version = 7;
  ASSERT_EQ(gridtest::keep(
                qr_sample_modules_grey(p.get(), s.version, kSquare, kQrGreyThresholdWindow), &s),
            1);
  int wrong = 0;
  for (int v = 0; v < s.grid.size; ++v) {
    for (int u = 0; u < s.grid.size; ++u) {
      const uint8_t got = s.grid.modules[static_cast<size_t>(v) * s.grid.size + u];
      if (u >= 25) {
        EXPECT_EQ(got, kQrErasedModule) << u << ", " << v;
      } else {
        wrong += got != (m.at(u, v) ? 1 : 0);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  gridtest::SampledSymbol bad{};
  bad.version = 0;
  EXPECT_EQ(
      gridtest::keep(qr_sample_modules_grey(p.get(), bad.version, kSquare, kQrGreyThresholdWindow),
                     &bad),
      0);
}

// The symbol through the square map, blurred, its light falling and its
// dark rising by 60 levels from left to right.
qrtest::ScopedImage print_lit_unevenly(const qrtest::TestMatrix& m) {
  qrtest::PrintOptions d = drawing(kSquare);
  d.dark_right = d.dark_left + 60.0f;
  d.light_right = d.light_left - 60.0f;
  d.blur_passes = 2;
  return qrtest::ScopedImage(qrtest::print_projective(m, d));
}

// The reads of one map at several windows share its levels: each equals the
// grey sampler's read at that window, and a module outside the plane, which
// the reads refuse, leaves no levels at all.
TEST(GreySampler, SharedLevelsReadAsTheSamplerAndRefuseModulesOutsideThePlane) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  qrtest::ScopedImage p(print_lit_unevenly(m));
  const std::vector<float> level = qr_grey_module_levels(p.get(), 7, kSquare);
  ASSERT_EQ(level.size(), static_cast<size_t>(m.size * m.size));
  for (const int window : {1, 2, kQrGreyThresholdWindow, 41}) {
    SCOPED_TRACE(window);
    const QrStaged<QrModuleGrid> shared = qr_modules_from_levels(level, 7, window);
    const QrStaged<QrModuleGrid> own = qr_sample_modules_grey(p.get(), 7, kSquare, window);
    ASSERT_TRUE(shared.ok());
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(shared.value.modules, own.value.modules);
  }
  EXPECT_FALSE(qr_modules_from_levels(level, 8, kQrGreyThresholdWindow).ok());
  EXPECT_TRUE(qr_grey_module_levels(p.get(), 0, kSquare).empty());

  qrtest::PrintOptions cut = drawing(kSquare);
  cut.width = 120;  // modules from u = 25 on fall outside
  qrtest::ScopedImage narrow(qrtest::print_projective(m, cut));
  EXPECT_TRUE(qr_grey_module_levels(narrow.get(), 7, kSquare).empty());
}

// Each level is the mean of qr_module_level's five samples, each through
// qr_homography_apply and qr_grey_bilinear, to the bit; a module with a sample
// outside the picture is erased in the sampler's read and leaves no levels.
TEST(GreySampler, LevelsAreTheFiveSampleMeansThroughTheMap) {
  qrtest::Picture picture;
  picture.width = 200;
  picture.height = 205;
  picture.grey.resize(static_cast<size_t>(picture.width) * picture.height);
  for (size_t k = 0; k < picture.grey.size(); ++k) {
    picture.grey[k] = static_cast<uint8_t>((k * 37 + k / 200 * 11 + (k * k) % 23) % 256);
  }
  qrtest::ScopedImage image(picture);
  const QrImage* plane = image.get();
  const QrHomography over_the_edge{{3.8, 0.5, 120.0, -0.4, 3.5, 60.0, 0.004, 0.003, 1.0}};
  struct Case {
    QrHomography map;
    bool inside;
  };
  for (const Case& c : {Case{kKeystone, true}, Case{kSquare, true}, Case{over_the_edge, false}}) {
    const QrHomography& map = c.map;
    const int size = qr_symbol_size(7);
    std::vector<float> want(static_cast<size_t>(size) * size);
    auto sample = [&](float u, float v) {
      QrPoint p{};
      return qr_homography_apply(map, u, v, &p) != 0 ? qr_grey_bilinear(plane, p.x, p.y) : -1.0f;
    };
    bool inside = true;
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        const float g =
            qr_module_level(sample, static_cast<float>(u), static_cast<float>(v), 1.0f, 1.0f);
        want[static_cast<size_t>(v) * size + u] = g;
        inside = inside && g >= 0.0f;
      }
    }
    ASSERT_EQ(inside, c.inside);
    const std::vector<float> level = qr_grey_module_levels(plane, 7, map);
    if (inside) {
      ASSERT_EQ(level.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(level[k], want[k]) << k;
    } else {
      EXPECT_TRUE(level.empty());
    }
    const QrStaged<QrModuleGrid> read =
        qr_sample_modules_grey(plane, 7, map, kQrGreyThresholdWindow);
    ASSERT_TRUE(read.ok());
    std::vector<uint8_t> modules(want.size(), kQrErasedModule);
    qr_threshold_module_levels(want, size, kQrGreyThresholdWindow, modules.data());
    EXPECT_EQ(read.value.modules, modules);
    EXPECT_EQ(std::count(modules.begin(), modules.end(), kQrErasedModule) > 0, !inside);
  }
}

// The threshold against its statement, module by module: the levels of the
// window that have one, their mean, the darker and lighter split at it, dark
// below the level midway between their means. Whole-number levels keep every
// sum exact, so that any order of adding gives the same; symbols of several
// sizes and windows, some modules erased, which stay as they are.
TEST(GreySampler, ThresholdIsTheMidwayOfTheWindowsDarkAndLightMeans) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> grey(0, 255);
  for (const int size : {21, 45, 73, 177}) {
    std::vector<float> level(static_cast<size_t>(size) * size);
    for (float& g : level) g = static_cast<float>(grey(random));
    for (int k = 0; k < size; ++k)
      level[static_cast<size_t>(grey(random) % size) * size + k] = -1.0f;
    for (const int window : {1, 3, 5}) {
      SCOPED_TRACE(testing::Message() << "size " << size << " window " << window);
      std::vector<uint8_t> got(level.size(), 7);
      qr_threshold_module_levels(level, size, window, got.data());
      for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
          const float own = level[static_cast<size_t>(v) * size + u];
          if (own < 0.0f) {
            ASSERT_EQ(got[static_cast<size_t>(v) * size + u], 7);
            continue;
          }
          float total = 0.0f;
          float count = 0.0f;
          for (int y = std::max(0, v - window); y <= std::min(size - 1, v + window); ++y) {
            for (int x = std::max(0, u - window); x <= std::min(size - 1, u + window); ++x) {
              const float g = level[static_cast<size_t>(y) * size + x];
              if (g < 0.0f) continue;
              total += g;
              count += 1.0f;
            }
          }
          const float mean = total / count;
          float light = 0.0f;
          float lights = 0.0f;
          for (int y = std::max(0, v - window); y <= std::min(size - 1, v + window); ++y) {
            for (int x = std::max(0, u - window); x <= std::min(size - 1, u + window); ++x) {
              const float g = level[static_cast<size_t>(y) * size + x];
              if (g < mean) continue;
              light += g;
              lights += 1.0f;
            }
          }
          const float dark_mean = count > lights ? (total - light) / (count - lights) : mean;
          const float light_mean = lights > 0.0f ? light / lights : mean;
          ASSERT_EQ(got[static_cast<size_t>(v) * size + u],
                    own < (dark_mean + light_mean) / 2.0f ? 1 : 0)
              << "module " << u << ", " << v;
        }
      }
    }
  }
}

// The band along the top and left edges reads as the whole does: its levels,
// completed, are the whole levels, and the modules of the first nine rows and
// columns, thresholded from the band alone, are those of the whole read.
TEST(GreySampler, FormatBandReadsAsTheWholeLevels) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v07_alnum_L0");
  qrtest::ScopedImage p(print_lit_unevenly(m));
  const std::vector<float> whole = qr_grey_module_levels(p.get(), 7, kSquare);
  std::vector<float> level = qr_grey_band_levels(p.get(), 7, kSquare);
  ASSERT_EQ(level.size(), whole.size());
  const QrStaged<QrModuleGrid> band =
      qr_modules_from_levels(level, 7, kQrGreyThresholdWindow, kQrGreyFormatBand);
  const QrStaged<QrModuleGrid> all = qr_modules_from_levels(whole, 7, kQrGreyThresholdWindow);
  ASSERT_TRUE(band.ok());
  ASSERT_TRUE(all.ok());
  // The modules of the format and version information lie in the first nine
  // rows or columns; those further in take levels beyond the band.
  const int inner = kQrGreyFormatBand - kQrGreyThresholdWindow;
  int differ = 0;
  for (int v = 0; v < m.size; ++v) {
    for (int u = 0; u < m.size; ++u) {
      const size_t k = static_cast<size_t>(v) * static_cast<size_t>(m.size) + u;
      if (u < inner || v < inner) {
        differ += band.value.modules[k] != all.value.modules[k] ? 1 : 0;
      } else if (u >= kQrGreyFormatBand && v >= kQrGreyFormatBand) {
        EXPECT_EQ(level[k], -1.0f);
      }
    }
  }
  EXPECT_EQ(differ, 0);
  ASSERT_TRUE(qr_complete_grey_levels(p.get(), 7, kSquare, &level));
  EXPECT_EQ(level, whole);

  EXPECT_TRUE(qr_grey_band_levels(p.get(), 0, kSquare).empty());
  std::vector<float> short_levels(10, 0.0f);
  EXPECT_FALSE(qr_complete_grey_levels(p.get(), 7, kSquare, &short_levels));
  qrtest::PrintOptions cut = drawing(kSquare);
  cut.width = 120;  // modules from u = 25 on fall outside, in the band's first rows too
  qrtest::ScopedImage narrow(qrtest::print_projective(m, cut));
  EXPECT_TRUE(qr_grey_band_levels(narrow.get(), 7, kSquare).empty());
}

}  // namespace
