// Symbols under strong perspective and shear, read through the map fitted to
// the corners of their finder patterns: the run scan and the three centres'
// map fail on them, the corner fit reads them and reports where their
// finders are.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/qr_tolerant.h"
#include "qrscan/qrscan.h"
#include "support/qr_print.h"
#include "support/qr_render.h"
#include "support/qr_tolerant_calls.h"

using namespace qrscan;

namespace {

using qrtest::attempt;
using qrtest::attempt_named;
using qrtest::Decoded;
using qrtest::strict;
using qrtest::tolerant;

using Corners = std::array<std::array<double, 2>, 4>;

struct Printed {
  QrPicture picture;
  QrHomography map{};
};

// The symbol printed with its outer corners (top-left, top-right,
// bottom-right, bottom-left as printed) at the given picture points.
Printed printed(const qrtest::TestMatrix& m, const Corners& corners, int side) {
  qrtest::PrintOptions o;
  o.width = side;
  o.height = side;
  o.module_to_plane = qrtest::map_to_corners(m.size, corners, side);
  o.blur_passes = 1;
  Printed p;
  p.map = o.module_to_plane;
  p.picture.width = side;
  p.picture.height = side;
  p.picture.grey = qrtest::print_projective(m, o).grey;
  return p;
}

// A printed finder's centre as the details give it: the picture's top row
// first.
std::array<float, 2> finder_centre(const Printed& p, int row, int col) {
  const QrPoint at = qrtest::map_point(p.map, row, col);
  return {at.x, static_cast<float>(p.picture.height - 1) - at.y};
}

void expect_finders(const Decoded& d, const Printed& p, int size, float tolerance) {
  const std::array<float, 2> tl = finder_centre(p, 3, 3);
  const std::array<float, 2> tr = finder_centre(p, 3, size - 4);
  const std::array<float, 2> bl = finder_centre(p, size - 4, 3);
  EXPECT_NEAR(d.details.finder_top_left[0], tl[0], tolerance);
  EXPECT_NEAR(d.details.finder_top_left[1], tl[1], tolerance);
  EXPECT_NEAR(d.details.finder_top_right[0], tr[0], tolerance);
  EXPECT_NEAR(d.details.finder_top_right[1], tr[1], tolerance);
  EXPECT_NEAR(d.details.finder_bottom_left[0], bl[0], tolerance);
  EXPECT_NEAR(d.details.finder_bottom_left[1], bl[1], tolerance);
}

// The outer corners the details give, each within `tolerance` pixels of the
// printed ones (in the order of both: top-left, top-right, bottom-right,
// bottom-left as printed).
void expect_corners(const Decoded& d, const Corners& truth, float tolerance) {
  for (int k = 0; k < 4; ++k) {
    const double dx = d.details.corners[k][0] - truth[static_cast<size_t>(k)][0];
    const double dy = d.details.corners[k][1] - truth[static_cast<size_t>(k)][1];
    EXPECT_LE(std::hypot(dx, dy), tolerance)
        << "corner " << k << " at " << d.details.corners[k][0] << "," << d.details.corners[k][1]
        << ", printed at " << truth[static_cast<size_t>(k)][0] << ","
        << truth[static_cast<size_t>(k)][1];
  }
}

// Corners of a symbol side s at (x0, y0) seen under a keystone: the side
// named shortened to `far` of its length about its middle.
enum class Side { kTop, kLeft };
Corners keystone(double x0, double y0, double s, Side side, double far) {
  const double in = s * (1.0 - far) / 2.0;
  if (side == Side::kTop) {
    return {{{x0 + in, y0}, {x0 + s - in, y0}, {x0 + s, y0 + s}, {x0, y0 + s}}};
  }
  return {{{x0, y0 + in}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s - in}}};
}

// Sheared by k: x += k y (along x) or y += k x (along y), about the corner.
Corners sheared(double x0, double y0, double s, double k, bool along_x) {
  Corners c = {{{0, 0}, {s, 0}, {s, s}, {0, s}}};
  for (auto& p : c) {
    const double x = p[0] + (along_x ? k * p[1] : 0.0);
    const double y = p[1] + (along_x ? 0.0 : k * p[0]);
    p = {x0 + x, y0 + y};
  }
  return c;
}

TEST(TolerantGeometry, StrongKeystoneAndShearReadThroughTheFinderCorners) {
  struct Case {
    const char* name;
    const char* matrix;
    int module;
    Corners (*corners)(int size, int module);
  };
  const Case cases[] = {
      {"far side at 45 %", "v02_alnum_M3", 6,
       [](int n, int m) { return keystone(4.0 * m, 4.0 * m, n * m, Side::kTop, 0.45); }},
      {"far side at 55 %, left", "v05_byte_M5", 5,
       [](int n, int m) { return keystone(4.0 * m, 4.0 * m, n * m, Side::kLeft, 0.55); }},
      {"shear 0.7 along x", "v03_byte_H3", 5,
       [](int n, int m) { return sheared(4.0 * m, 4.0 * m, n * m, 0.7, true); }},
      {"shear -0.6 along y", "v04_byte_L4", 5,
       [](int n, int m) { return sheared(4.0 * m, 4.0 * m + 0.6 * n * m, n * m, -0.6, false); }},
  };
  const QrAttempt& corners = attempt_named("finder corners");
  ASSERT_TRUE(corners.options.finder_corners);
  QrAttempt without = corners;
  without.options.finder_corners = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const int side = static_cast<int>((2.0 * m.size + 8) * c.module);
    const Printed p = printed(m, c.corners(m.size, c.module), side);
    EXPECT_EQ(strict(p.picture), 0);
    EXPECT_EQ(attempt(p.picture, attempt_named("tolerant")).n, 0);
    EXPECT_EQ(attempt(p.picture, without).n, 0);
    const Corners truth = c.corners(m.size, c.module);
    const Decoded d = attempt(p.picture, corners);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    expect_finders(d, p, m.size, static_cast<float>(c.module));
    // The far corner, which no finder marks, as the fitted map puts it: the
    // three centres' affine map misses it by several modules here.
    expect_corners(d, truth, static_cast<float>(c.module));
    const Decoded t = tolerant(p.picture);
    EXPECT_EQ(t.bytes, m.data);
    expect_corners(t, truth, static_cast<float>(c.module));
    // Seen in a mirror, the read is of the transposed matrix; the corners
    // stay those of the printed symbol, mirrored.
    const QrPicture mirrored = qr_transform_picture(p.picture, QrTransform{.mirror = true});
    Corners flipped = truth;
    for (auto& q : flipped) q[0] = static_cast<double>(side - 1) - q[0];
    const Decoded r = attempt(mirrored, corners);
    ASSERT_GT(r.n, 0);
    EXPECT_EQ(r.bytes, m.data);
    expect_corners(r, flipped, static_cast<float>(c.module));
  }
}

// Printed light on dark under a keystone: the corner run finds the patterns'
// light cores, which opens the inverted rows, and the corner run on the
// inverted picture reads the symbol.
TEST(TolerantGeometry, LightOnDarkKeystoneReadsThroughTheInvertedCornerRun) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v03_byte_H3");
  ASSERT_GT(m.size, 0);
  const int module = 5;
  const int side = (2 * m.size + 8) * module;
  const Printed p =
      printed(m, keystone(4.0 * module, 4.0 * module, m.size * module, Side::kTop, 0.45), side);
  const QrPicture dark = qr_transform_picture(p.picture, QrTransform{.invert = true});
  EXPECT_EQ(strict(dark), 0);
  bool light_cores = false;
  for (const QrAttempt& a : qr_tolerant_attempts()) {
    if (a.transform.invert) continue;
    unsigned char* out = nullptr;
    const QrDecodeResult seen = qr_decode_attempt(dark, a, &out, nullptr);
    std::free(out);
    EXPECT_EQ(seen.length, 0) << a.name;
    if (a.options.finder_corners) light_cores = seen.light_cores;
  }
  EXPECT_TRUE(light_cores);
  EXPECT_EQ(attempt(dark, attempt_named("inverted tolerant")).n, 0);
  const Decoded d = attempt(dark, attempt_named("inverted finder corners"));
  ASSERT_GT(d.n, 0);
  EXPECT_EQ(d.bytes, m.data);
  EXPECT_EQ(tolerant(dark).bytes, m.data);
}

// Turned by any angle, the nesting of the finder rings stays; the diagonals
// included.
TEST(TolerantGeometry, FinderCornersReadAtAnyTurn) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v03_byte_H3");
  ASSERT_GT(m.size, 0);
  const QrAttempt& corners = attempt_named("finder corners");
  const int module = 4;
  const int side = 2 * m.size * module;
  for (const double deg : {20.0, 45.0, 135.0, 200.0, 315.0}) {
    SCOPED_TRACE(testing::Message() << deg << " degrees");
    const double c = side / 2.0;
    const double h = m.size * module / 2.0;
    const double a = deg * 3.14159265358979 / 180.0;
    const double offsets[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    Corners at{};
    for (int k = 0; k < 4; ++k) {
      at[k] = {c + offsets[k][0] * std::cos(a) - offsets[k][1] * std::sin(a),
               c + offsets[k][0] * std::sin(a) + offsets[k][1] * std::cos(a)};
    }
    const Printed p = printed(m, at, side);
    const Decoded d = attempt(p.picture, corners);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    expect_finders(d, p, m.size, 1.5f);
  }
}

// From version 7 the finder spacing alone cannot tell neighbouring versions
// apart; with the version information blanked, the timing patterns do.
TEST(TolerantGeometry, VersionCountedOffTheTimingPatterns) {
  qrtest::TestMatrix m = qrtest::load_matrix("v10_byte_Q2");
  ASSERT_GT(m.size, 0);
  const int n = m.size;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 3; ++b) {
      m.dark[static_cast<size_t>(a * n + n - 11 + b)] = 0;
      m.dark[static_cast<size_t>((n - 11 + b) * n + a)] = 0;
    }
  }
  const int module = 4;
  const int side = (n + 8) * module;
  const Printed p =
      printed(m, keystone(4.0 * module, 4.0 * module, n * module, Side::kTop, 0.8), side);
  EXPECT_EQ(strict(p.picture), 0);
  const Decoded d = attempt(p.picture, attempt_named("finder corners"));
  ASSERT_GT(d.n, 0);
  EXPECT_EQ(d.bytes, m.data);
  EXPECT_EQ(d.details.version, 10);
}

// The symbol wrapped around a cylinder whose axis runs down the picture,
// seen square on: the columns narrow toward both sides as the surface turns
// away. `wrap` is the angle the symbol's width covers, in radians.
QrPicture on_cylinder(const qrtest::TestMatrix& m, int module, double wrap) {
  const int quiet = 4 * module;
  const double width = static_cast<double>(m.size) * module;
  const double radius = width / wrap;
  const double seen = 2.0 * radius * std::sin(wrap / 2.0);
  QrPicture p;
  p.width = static_cast<int>(seen) + 2 * quiet;
  p.height = m.size * module + 2 * quiet;
  p.grey.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 255);
  const double centre = p.width / 2.0;
  constexpr int kSamples = 3;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int dark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - centre;
          const double py = y + (sy + 0.5) / kSamples - quiet;
          if (std::fabs(px) >= radius) continue;
          const double arc = radius * std::asin(px / radius) + width / 2.0;
          const int col = static_cast<int>(std::floor(arc / module));
          const int row = static_cast<int>(std::floor(py / module));
          if (col < 0 || col >= m.size || row < 0 || row >= m.size) continue;
          dark += m.at(row, col) ? 1 : 0;
        }
      }
      p.grey[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(255 - (255 * dark) / (kSamples * kSamples));
    }
  }
  return p;
}

// The timing patterns place the columns the cylinder narrows; the other
// attempts read at most the middle of such a symbol right.
TEST(TolerantGeometry, CylinderCurvedSymbolsReadWhereTheTimingPatternsPutTheModules) {
  struct Case {
    const char* matrix;
    double wrap_deg;
    bool mirrored;
  };
  // Seen in a mirror, the labelling swaps the axes: the curved one is then
  // the other axis of the module matrix.
  const Case cases[] = {
      {"v03_byte_H3", 120.0, false}, {"v05_byte_M5", 110.0, false}, {"v04_byte_L4", 110.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix << (c.mirrored ? " mirrored" : ""));
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    QrPicture p = on_cylinder(m, 5, c.wrap_deg * 3.14159265358979 / 180.0);
    if (c.mirrored) p = qr_transform_picture(p, QrTransform{.mirror = true});
    EXPECT_EQ(strict(p), 0);
    for (const char* other : {"windowed", "tolerant", "upscaled"}) {
      EXPECT_EQ(attempt(p, attempt_named(other)).n, 0) << other;
    }
    const Decoded d = attempt(p, attempt_named("finder corners"));
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    EXPECT_EQ(tolerant(p).bytes, m.data);
  }
}

// Nothing but nested rings: three finder patterns alone, placed as a
// symbol's, hold no symbol to read.
TEST(TolerantGeometry, ThreeFinderPatternsAloneReadAsNothing) {
  qrtest::TestMatrix m = qrtest::load_matrix("v02_alnum_M3");
  ASSERT_GT(m.size, 0);
  const int n = m.size;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const bool finder = (r < 8 && c < 8) || (r < 8 && c >= n - 8) || (r >= n - 8 && c < 8);
      if (!finder) m.dark[static_cast<size_t>(r * n + c)] = 0;
    }
  }
  const int module = 5;
  const int side = (n + 8) * module;
  const Printed p =
      printed(m, keystone(4.0 * module, 4.0 * module, n * module, Side::kTop, 0.5), side);
  EXPECT_EQ(attempt(p.picture, attempt_named("finder corners")).n, 0);
  EXPECT_EQ(tolerant(p.picture).n, 0);
}

}  // namespace
