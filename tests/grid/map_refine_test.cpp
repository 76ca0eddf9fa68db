// The map refined by module contrast, on symbols of two pixels a module or
// so drawn through a known map and read through one whose finder centres lie
// a fraction of a module off.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid/qr_homography.h"
#include "grid/qr_map_refine.h"
#include "grid/qr_sampler.h"
#include "support/qr_print.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

// The symbol turned by `degrees` at `pitch` pixels a module, softened by
// `blur_passes` of a box filter.
struct Drawn {
  QrHomography map;
  qrtest::Picture picture;
};

Drawn drawn(const qrtest::TestMatrix& m, float pitch, float degrees, int blur_passes) {
  const auto n = static_cast<float>(m.size);
  const float a = degrees * 3.14159265f / 180.0f;
  const float cs = pitch * std::cos(a);
  const float sn = pitch * std::sin(a);
  Drawn d;
  d.map = QrHomography{{cs, -sn, 20.37 + n * sn, sn, cs, 18.71, 0, 0, 1}};
  qrtest::PrintOptions o;
  o.module_to_plane = d.map;
  o.width = o.height = static_cast<int>(1.5f * n * pitch) + 40;
  o.samples = 6;
  o.blur_passes = blur_passes;
  o.dark_left = o.dark_right = 30.0f;
  o.light_left = o.light_right = 220.0f;
  d.picture = qrtest::print_projective(m, o);
  return d;
}

// The map through the three finder centres and the module (size - 7,
// size - 7), each moved by the given offsets in modules.
QrHomography moved(const QrHomography& map, int size, const float offsets[4][2]) {
  const auto far = static_cast<float>(size - 4);
  const auto corner = static_cast<float>(size - 7);
  const QrPoint module[4] = {{3, 3}, {far, 3}, {3, far}, {corner, corner}};
  const QrPoint step = qrtest::map_point(map, 1, 0);
  const QrPoint origin = qrtest::map_point(map, 0, 0);
  const float pitch = std::hypot(step.x - origin.x, step.y - origin.y);
  QrPoint picture[4];
  for (int k = 0; k < 4; ++k) {
    const QrPoint p = qrtest::map_point(map, module[k].x, module[k].y);
    picture[k] = {p.x + offsets[k][0] * pitch, p.y + offsets[k][1] * pitch};
  }
  QrHomography out{};
  EXPECT_NE(qr_fit_homography(module, picture, 4, &out), 0);
  return out;
}

// Modules the grey read through the map gets wrong.
int wrong_modules(QrImage* image, const qrtest::TestMatrix& m, const QrHomography& map) {
  const QrStaged<QrModuleGrid> read =
      qr_sample_modules_grey(image, m.version, map, kQrGreyThresholdWindow);
  EXPECT_TRUE(read.ok());
  int wrong = 0;
  for (int v = 0; v < m.size; ++v) {
    for (int u = 0; u < m.size; ++u) {
      const size_t at =
          static_cast<size_t>(v) * static_cast<size_t>(read.value.stride) + static_cast<size_t>(u);
      wrong += read.value.modules[at] != (m.at(u, v) ? 1 : 0);
    }
  }
  return wrong;
}

// Centres a fifth to a third of a module off, each its own way: the far
// modules of the map through them land on module edges and many more read
// wrong than through the true map (which, at two pixels a module and
// blurred, misses some too); the refined map lies on the module centres
// again and reads them as the true map does.
TEST(MapRefine, CentresAFractionOfAModuleOffMoveBackOntoTheModules) {
  struct Case {
    const char* matrix;
    float pitch;
    float degrees;
    int blur_passes;
  };
  const Case cases[] = {
      {"v05_byte_M5", 2.2f, 20.0f, 1},
      {"v05_byte_M5", 1.8f, 0.0f, 0},
      {"v07_alnum_H0", 2.5f, 33.0f, 1},
  };
  const float offsets[4][2] = {{0.3f, -0.2f}, {-0.25f, 0.3f}, {0.3f, 0.3f}, {-0.3f, -0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix << ", " << c.pitch << " px, " << c.degrees
                                    << " degrees, blur " << c.blur_passes);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const Drawn d = drawn(m, c.pitch, c.degrees, c.blur_passes);
    qrtest::ScopedImage image(d.picture);
    const QrHomography off = moved(d.map, m.size, offsets);
    ASSERT_GT(qrtest::worst_module_error(off, d.map, m.size), 0.3f);
    const int wrong_true = wrong_modules(image.get(), m, d.map);
    const int wrong_off = wrong_modules(image.get(), m, off);
    ASSERT_GT(wrong_off, wrong_true + 20);

    QrHomography refined{};
    ASSERT_TRUE(qr_refine_map_by_contrast(image.get(), m.version, off, &refined));
    // A sharp print reads alike anywhere inside a module: the map comes back
    // within a quarter module, where it reads what the true map reads.
    EXPECT_LT(qrtest::worst_module_error(refined, d.map, m.size), 0.25f);
    EXPECT_LE(wrong_modules(image.get(), m, refined), wrong_true + 2);

    // The true map stays on the modules.
    QrHomography kept{};
    ASSERT_TRUE(qr_refine_map_by_contrast(image.get(), m.version, d.map, &kept));
    EXPECT_LT(qrtest::worst_module_error(kept, d.map, m.size), 0.15f);
    EXPECT_LE(wrong_modules(image.get(), m, kept), wrong_true + 2);
  }
}

// A map that puts modules off the picture, a version out of range, modules
// of more than three pixels (read well without it) and a map whose timing
// patterns do not alternate (no symbol's, or far off one) are no maps to
// refine: the call fails and leaves the output alone.
TEST(MapRefine, RefusesMapsOffThePictureAndVersionsOutOfRange) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v05_byte_M5");
  ASSERT_GT(m.size, 0);
  const Drawn d = drawn(m, 2.2f, 20.0f, 1);
  qrtest::ScopedImage image(d.picture);
  const QrHomography marker{{7, 7, 7, 7, 7, 7, 7, 7, 7}};
  auto unchanged = [&](const QrHomography& h) {
    for (int k = 0; k < 9; ++k) {
      if (h.h[k] != marker.h[k]) return false;
    }
    return true;
  };
  QrHomography out = marker;
  QrHomography shifted = d.map;
  shifted.h[2] -= 60.0;
  EXPECT_FALSE(qr_refine_map_by_contrast(image.get(), m.version, shifted, &out));
  EXPECT_TRUE(unchanged(out));
  for (const int version : {0, 41}) {
    EXPECT_FALSE(qr_refine_map_by_contrast(image.get(), version, d.map, &out)) << version;
    EXPECT_TRUE(unchanged(out));
  }

  const Drawn large = drawn(m, 3.5f, 20.0f, 1);
  qrtest::ScopedImage large_image(large.picture);
  EXPECT_FALSE(qr_refine_map_by_contrast(large_image.get(), m.version, large.map, &out));
  EXPECT_TRUE(unchanged(out));

  // Half the timing modules of each pattern turned over, every other pair.
  qrtest::TestMatrix scrambled = m;
  for (int k = 8; k <= m.size - 9; ++k) {
    if (k % 4 < 2) continue;
    for (const size_t at :
         {static_cast<size_t>(6 * m.size + k), static_cast<size_t>(k * m.size + 6)}) {
      scrambled.dark[at] = scrambled.dark[at] != 0 ? 0 : 1;
    }
  }
  const Drawn wrong = drawn(scrambled, 2.2f, 20.0f, 1);
  qrtest::ScopedImage wrong_image(wrong.picture);
  EXPECT_FALSE(qr_refine_map_by_contrast(wrong_image.get(), m.version, wrong.map, &out));
  EXPECT_TRUE(unchanged(out));
  QrHomography refined{};
  EXPECT_TRUE(qr_refine_map_by_contrast(image.get(), m.version, d.map, &refined));
}

}  // namespace
