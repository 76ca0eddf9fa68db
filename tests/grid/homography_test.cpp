// The projective map through the finder and alignment centres, and the
// module sampler that reads through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "grid/qr_homography.h"
#include "grid_fixture.h"

using namespace qrscan;

namespace {

// The matrix is stored row by row: h[0..2] give x, h[3..5] give y and h[6..8] the common divisor.
// With h[6] and h[7] zero the map is affine.
struct Map {
  const char* name;
  double h[9];
};

// Gives the expected positions independently of the library. The divisor is not checked, so w must
// not be zero. Keystone at (40, 40): w = 0.16 + 0.08 + 1 = 1.24, x = 270 / 1.24 = 217.7, y = 248 /
// 1.24 = 200.
QrPoint apply(const Map& m, float u, float v) {
  const double w = m.h[6] * u + m.h[7] * v + m.h[8];
  return {static_cast<float>((m.h[0] * u + m.h[1] * v + m.h[2]) / w),
          static_cast<float>((m.h[3] * u + m.h[4] * v + m.h[5]) / w)};
}

// Maps of the kinds photos show: scaled, rotated and moved, sheared, and a
// strong keystone.
const Map kMaps[] = {
    {"scaled", {4, 0, 40, 0, 4, 30, 0, 0, 1}},
    {"rotated", {2.8, -2.8, 120, 2.8, 2.8, 20, 0, 0, 1}},
    {"sheared", {3.5, 0.9, 10, 0.4, 3.2, 15, 0, 0, 1}},
    {"keystone", {5, 0.5, 50, 0.2, 4.5, 60, 0.004, 0.002, 1}},
};

// Four pairs with no three points on a line fix a projective map fully, so the fit must reproduce
// it up to rounding. The probes at 0 and 40 lie outside the fitted points and check extrapolation
// to the outermost modules.
TEST(Homography, FourPointsGiveTheMapAndEveryOtherPoint) {
  for (const Map& m : kMaps) {
    SCOPED_TRACE(m.name);
    const QrPoint module[4] = {{3, 3}, {37, 3}, {3, 37}, {34, 34}};
    QrPoint image[4];
    for (int k = 0; k < 4; ++k) image[k] = apply(m, module[k].x, module[k].y);
    QrHomography fit{};
    ASSERT_EQ(qr_fit_homography(module, image, 4, &fit), 1);
    for (float u : {0.0f, 12.5f, 40.0f}) {
      for (float v : {0.0f, 20.0f, 40.0f}) {
        QrPoint p{};
        ASSERT_EQ(qr_homography_apply(fit, u, v, &p), 1);
        const QrPoint want = apply(m, u, v);
        EXPECT_NEAR(p.x, want.x, 1e-2);
        EXPECT_NEAR(p.y, want.y, 1e-2);
      }
    }
  }
}

// Sixteen pairs give 32 equations for eight unknowns, so the fit has to balance the shifts instead
// of passing through every point. The probe (42, 42) is the middle of the grid but not one of its
// points.
TEST(Homography, ManyNoisyPointsAreFittedInTheLeastSquares) {
  const Map& m = kMaps[3];
  std::vector<QrPoint> module;
  std::vector<QrPoint> image;
  int k = 0;
  for (float u = 6; u <= 78; u += 24) {
    for (float v = 6; v <= 78; v += 24) {
      module.push_back({u, v});
      QrPoint p = apply(m, u, v);
      p.x += (k % 2 == 0) ? 0.3f : -0.3f;  // half-pixel jitter, alternating
      p.y += (k % 3 == 0) ? -0.3f : 0.3f;
      image.push_back(p);
      ++k;
    }
  }
  QrHomography fit{};
  ASSERT_EQ(qr_fit_homography(module.data(), image.data(), static_cast<int>(module.size()), &fit),
            1);
  QrPoint p{};
  ASSERT_EQ(qr_homography_apply(fit, 42, 42, &p), 1);
  const QrPoint want = apply(m, 42, 42);
  EXPECT_NEAR(p.x, want.x, 0.5);
  EXPECT_NEAR(p.y, want.y, 0.5);
}

// Three pairs leave no freedom for perspective, so h[6] and h[7] must come out zero. The sheared
// map is itself affine, so a further point must fit too: (24, 24) goes to (115.6, 101.4).
TEST(Homography, ThreePointsGiveTheAffineMap) {
  const Map& m = kMaps[2];
  const QrPoint module[3] = {{3, 3}, {21, 3}, {3, 21}};
  QrPoint image[3];
  for (int k = 0; k < 3; ++k) image[k] = apply(m, module[k].x, module[k].y);
  QrHomography fit{};
  ASSERT_EQ(qr_fit_homography(module, image, 3, &fit), 1);
  EXPECT_DOUBLE_EQ(fit.h[6], 0.0);
  EXPECT_DOUBLE_EQ(fit.h[7], 0.0);
  QrPoint p{};
  ASSERT_EQ(qr_homography_apply(fit, 24, 24, &p), 1);
  const QrPoint want = apply(m, 24, 24);
  EXPECT_NEAR(p.x, want.x, 1e-3);
  EXPECT_NEAR(p.y, want.y, 1e-3);
}

TEST(Homography, DegenerateSetsDoNotFit) {
  QrHomography fit{};
  const QrPoint two[2] = {{0, 0}, {1, 1}};
  EXPECT_EQ(qr_fit_homography(two, two, 2, &fit), 0);
  const QrPoint line[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(qr_fit_homography(line, line, 4, &fit), 0);
  // The module points are well spread here and only the image points coincide, so checking the
  // module side alone would let this set through.
  const QrPoint same[3] = {{5, 5}, {5, 5}, {5, 5}};
  const QrPoint spread[3] = {{0, 0}, {9, 0}, {0, 9}};
  EXPECT_EQ(qr_fit_homography(spread, same, 3, &fit), 0);
}

// The sparse normal sums leave out only terms that are zero: every map and
// every refusal is bit for bit that of the full sums, for the point counts of
// the affine fit, the exact fit and the least-squares ones, for points on
// whole and half modules (whose centred coordinates reach -0) and at random,
// and for points that are not finite (where the full sums are kept).
TEST(Homography, SparseNormalSumsFitAsTheFullOnes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-50.0f, 250.0f);
  std::uniform_int_distribution<int> half(-4, 80);
  std::vector<QrPoint> module, image;
  int fitted = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int count = std::vector<int>{3, 4, 5, 12, 15, 27}[static_cast<size_t>(trial % 6)];
    module.resize(static_cast<size_t>(count));
    image.resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      const bool grid = trial % 3 != 2;
      module[static_cast<size_t>(k)] = grid ? QrPoint{0.5f * static_cast<float>(half(random)),
                                                      0.5f * static_cast<float>(half(random))}
                                            : QrPoint{place(random) / 4.0f, place(random) / 4.0f};
      image[static_cast<size_t>(k)] = {place(random), place(random)};
    }
    // A repeated point, a collinear set and a point at infinity now and then.
    if (trial % 10 == 3) image[1] = image[0];
    if (trial % 25 == 4) {
      for (int k = 0; k < count; ++k) module[static_cast<size_t>(k)] = {1.0f * k, 2.0f * k};
    }
    if (trial % 40 == 5) image[2].x = INFINITY;
    if (trial % 40 == 6) module[0].y = NAN;
    SCOPED_TRACE(trial);
    QrHomography sparse{}, full{};
    const int a =
        qr_fit_homography(module.data(), image.data(), count, &sparse, QrNormalSums::kSparse);
    const int b = qr_fit_homography(module.data(), image.data(), count, &full, QrNormalSums::kFull);
    ASSERT_EQ(a, b);
    if (a == 0) continue;
    ++fitted;
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(std::memcmp(&sparse.h[i], &full.h[i], sizeof(double)), 0) << i;
    }
  }
  EXPECT_GT(fitted, 500);
}

// The image borrows the vector's buffer: do not pass it to qr_image_free, and do not copy a Plane,
// since the copy's image would still point into the source.
struct Plane {
  std::vector<uint8_t> binary;
  QrImage image{};
  Plane(int w, int h) : binary(static_cast<size_t>(w) * h, 0) {
    image.width = w;
    image.height = h;
    image.binary = binary.data();
  }
  void dark(int x, int y) { binary[static_cast<size_t>(y) * image.width + x] = 1; }
};

// Version 1 at 4 pixels per module from (10, 10): module (u, v) is centred on
// pixel (10 + 4u, 10 + 4v).
QrHomography v1_map(double x0) { return QrHomography{{4, 0, x0, 0, 4, 10, 0, 0, 1}}; }

TEST(MappedSampler, OnePixelOrTheMajorityOfItsNeighbourhood) {
  Plane p(110, 110);
  p.dark(10 + 4 * 5, 10 + 4 * 2);     // a lone dark pixel at module (5, 2)
  for (int dy = -1; dy <= 1; ++dy) {  // five of nine dark around module (7, 9)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dy == -1 || (dy == 0 && dx < 1)) p.dark(10 + 28 + dx, 10 + 36 + dy);
    }
  }
  struct Case {
    int radius;
    uint8_t lone;
    uint8_t five;
  };
  for (const Case c : {Case{0, 1, 1}, Case{1, 0, 1}}) {
    SCOPED_TRACE(c.radius);
    gridtest::SampledSymbol s{};
    s.version = 1;
    ASSERT_EQ(
        gridtest::keep(qr_sample_modules_mapped(&p.image, s.version, v1_map(10), c.radius), &s), 1);
    EXPECT_EQ(s.grid.size, 21);
    EXPECT_EQ(s.grid.stride, 21);
    EXPECT_EQ(s.grid.modules[2 * 21 + 5], c.lone);
    EXPECT_EQ(s.grid.modules[9 * 21 + 7], c.five);
    int dark = 0;
    for (int k = 0; k < 21 * 21; ++k) dark += s.grid.modules[k];
    EXPECT_EQ(dark, c.lone + c.five);
  }
}

TEST(MappedSampler, CentresOutsideThePictureAreErased) {
  Plane p(60, 110);  // columns 10 + 4u reach 58 at u = 12; u = 13 .. 20 fall outside
  gridtest::SampledSymbol s{};
  s.version = 1;
  ASSERT_EQ(gridtest::keep(qr_sample_modules_mapped(&p.image, s.version, v1_map(10), 1), &s), 1);
  for (int u = 0; u < 21; ++u) {
    EXPECT_EQ(s.grid.modules[4 * 21 + u], u <= 12 ? 0 : 2) << u;
  }

  gridtest::SampledSymbol bad{};
  bad.version = 41;
  EXPECT_EQ(gridtest::keep(qr_sample_modules_mapped(&p.image, bad.version, v1_map(10), 0), &bad),
            0);
}

// Every module against its statement: the binary pixels within the radius of
// its mapped centre vote, those outside the picture left out; on speckled
// planes through maps that put part of the symbol outside, or over its edge,
// or one column at infinity between corners inside the picture. The read that
// takes no erased module gives the same modules, or none where one is erased.
TEST(MappedSampler, EveryModuleIsTheVoteAroundItsMappedCentre) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> speck(0, 2);
  Plane p(130, 120);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 130; ++x) {
      if (speck(random) == 0) p.dark(x, y);
    }
  }
  const Map over_the_edge{"over the edge", {4.2, 0.3, -8, -0.2, 3.9, 100, 0.003, -0.002, 1}};
  // w = 0.1 u - 1 vanishes on column 10.
  const Map column_at_infinity{"column at infinity", {10, 0, -50, 3, -2, -20, 0.1, 0, -1}};
  std::vector<Map> maps(std::begin(kMaps), std::end(kMaps));
  maps.push_back(over_the_edge);
  maps.push_back(column_at_infinity);
  const int size = 29;  // version 3
  for (const Map& m : maps) {
    const QrHomography map{
        {m.h[0], m.h[1], m.h[2], m.h[3], m.h[4], m.h[5], m.h[6], m.h[7], m.h[8]}};
    for (const int radius : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << m.name << " radius " << radius);
      const QrStaged<QrModuleGrid> sampled = qr_sample_modules_mapped(&p.image, 3, map, radius);
      ASSERT_TRUE(sampled.ok());
      int erased = 0;
      for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
          uint8_t want = kQrErasedModule;
          QrPoint c{};
          int32_t x = 0;
          int32_t y = 0;
          if (qr_homography_apply(map, static_cast<float>(u), static_cast<float>(v), &c) != 0 &&
              qr_pixel_index(c.x, &x) && qr_pixel_index(c.y, &y) && x >= 0 && y >= 0 &&
              x < p.image.width && y < p.image.height) {
            int dark = 0;
            int votes = 0;
            for (int yy = y - radius; yy <= y + radius; ++yy) {
              for (int xx = x - radius; xx <= x + radius; ++xx) {
                if (xx < 0 || yy < 0 || xx >= p.image.width || yy >= p.image.height) continue;
                dark += p.binary[static_cast<size_t>(yy) * p.image.width + xx];
                ++votes;
              }
            }
            want = 2 * dark >= votes ? 1 : 0;
          }
          erased += want == kQrErasedModule ? 1 : 0;
          ASSERT_EQ(sampled.value.modules[static_cast<size_t>(v) * size + u], want)
              << "module " << u << ", " << v;
        }
      }
      if (m.name == over_the_edge.name || m.name == column_at_infinity.name) {
        EXPECT_GT(erased, 0);
      }
      const QrStaged<QrModuleGrid> whole = qr_sample_modules_mapped_whole(&p.image, 3, map, radius);
      if (erased > 0) {
        EXPECT_FALSE(whole.ok());
        EXPECT_EQ(whole.outcome, QrOutcome::kNoFormatInformation);
      } else {
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(whole.value.modules, sampled.value.modules);
      }
    }
  }
}

TEST(SymbolHomography, FindersAndLocatedAlignmentPatterns) {
  // Version 2 (size 25): finders at (3, 3), (21, 3), (3, 21), the one
  // alignment pattern at (18, 18), all on a keystone map.
  const Map& m = kMaps[3];
  gridtest::SampledSymbol s{};
  s.version = 2;
  const QrPoint tl = apply(m, 3, 3);
  const QrPoint tr = apply(m, 21, 3);
  const QrPoint bl = apply(m, 3, 21);
  gridtest::set_finder_centres(&s, tl, tr, bl);
  QrAlignmentGrid g{};
  g.node_count = 2;
  const float c[2] = {6, 18};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 2; ++i) {
      g.module_pos[k][i][0] = c[k];
      g.module_pos[k][i][1] = c[i];
      // The anchors beside the finders are predictions, not measurements:
      // put them far off to show that they take no part.
      const QrPoint at = (k == 1 && i == 1) ? apply(m, c[i], c[k]) : QrPoint{-500, -500};
      g.image_pos[k][i][0] = at.x;
      g.image_pos[k][i][1] = at.y;
    }
  }
  QrHomography fit{};
  ASSERT_EQ(qr_fit_symbol_homography(&s, &g, &fit), 1);
  QrPoint p{};
  ASSERT_EQ(qr_homography_apply(fit, 24, 24, &p), 1);
  const QrPoint want = apply(m, 24, 24);
  EXPECT_NEAR(p.x, want.x, 1e-2);
  EXPECT_NEAR(p.y, want.y, 1e-2);
}

}  // namespace
