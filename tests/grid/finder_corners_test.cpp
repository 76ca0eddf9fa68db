// Finder patterns found by their nesting and traced to the corners of their
// outer ring, on small planes drawn through a known map.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid/qr_finder_corners.h"

using namespace qrscan;

namespace {

// A plane whose binary pixels are those of one finder pattern drawn through
// the affine map module (u, v) -> origin + u * eu + v * ev (pixel centres at
// whole numbers), the rest light; light and dark swapped with `inverted`.
struct Plane {
  int width;
  int height;
  std::vector<uint8_t> grey;
  std::vector<uint8_t> binary;
  QrImage image{};

  Plane(int w, int h) : width(w), height(h), grey(size(w, h), 255), binary(size(w, h), 0) {
    image.width = w;
    image.height = h;
    image.grey = grey.data();
    image.binary = binary.data();
    image.tile_count = 4;
  }
  static size_t size(int w, int h) { return static_cast<size_t>(w) * static_cast<size_t>(h); }
  void set(int x, int y, bool dark) {
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    binary[at] = dark ? 1 : 0;
    grey[at] = dark ? 0 : 255;
  }
};

struct Affine {
  QrPoint origin;
  QrPoint eu;
  QrPoint ev;
  QrPoint at(float u, float v) const {
    return {origin.x + u * eu.x + v * ev.x, origin.y + u * eu.y + v * ev.y};
  }
};

// Ring widths in modules from the outside in: dark `ring`, light `gap`, then
// the dark core out to the middle; the finder pattern is 1, 1, 1.5.
void draw(Plane* p, const Affine& m, float ring, float gap, bool inverted) {
  const float det = m.eu.x * m.ev.y - m.eu.y * m.ev.x;
  for (int y = 0; y < p->height; ++y) {
    for (int x = 0; x < p->width; ++x) {
      const float dx = static_cast<float>(x) - m.origin.x;
      const float dy = static_cast<float>(y) - m.origin.y;
      const float u = (dx * m.ev.y - dy * m.ev.x) / det;
      const float v = (m.eu.x * dy - m.eu.y * dx) / det;
      const float edge = std::fmin(std::fmin(u, v), std::fmin(7.0f - u, 7.0f - v));
      bool dark = edge >= 0.0f && (edge < ring || edge >= ring + gap);
      if (inverted) dark = !dark;
      p->set(x, y, dark);
    }
  }
}

float nearest(const QrFinderQuad& q, QrPoint want) {
  float best = 1e9f;
  for (const QrPoint& c : q.corner) best = std::fmin(best, std::hypot(c.x - want.x, c.y - want.y));
  return best;
}

TEST(FinderQuadrilateral, LargestQuadrilateralOfTheHullIsTheCorners) {
  const QrPoint corners[4] = {{0, 0}, {20, 2}, {24, 18}, {-3, 15}};
  std::vector<QrPoint> points(corners, corners + 4);
  // Points along the sides and inside, and a cut-off corner's neighbours.
  for (int k = 1; k < 10; ++k) {
    const float t = static_cast<float>(k) / 10.0f;
    for (int s = 0; s < 4; ++s) {
      const QrPoint a = corners[s];
      const QrPoint b = corners[(s + 1) % 4];
      points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    }
    points.push_back({5.0f + t, 6.0f + t});
  }
  QrPoint found[4];
  ASSERT_TRUE(qr_fit_quadrilateral(points, found));
  // The same corners in the same cyclic order, either way round.
  int start = -1;
  for (int k = 0; k < 4; ++k) {
    if (found[k].x == corners[0].x && found[k].y == corners[0].y) start = k;
  }
  ASSERT_GE(start, 0);
  const int step = found[(start + 1) % 4].x == corners[1].x ? 1 : 3;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(found[(start + step * k) % 4].x, corners[k].x) << k;
    EXPECT_EQ(found[(start + step * k) % 4].y, corners[k].y) << k;
  }

  const std::vector<QrPoint> line = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  EXPECT_FALSE(qr_fit_quadrilateral(line, found));
  EXPECT_FALSE(qr_fit_quadrilateral({{0, 0}, {4, 0}, {0, 4}}, found));
}

// Sheared hard, turned and seen at the scale of a few pixels per module, in
// either polarity: one quad, its corners those of the drawn pattern.
TEST(FinderQuads, NestedRingsTraceToTheirOuterCorners) {
  struct Case {
    const char* name;
    Affine map;
    bool inverted;
  };
  const Case cases[] = {
      {"upright", {{10, 10}, {6, 0}, {0, 6}}, false},
      {"sheared 0.8", {{8, 4}, {5, 4}, {0, 5}}, false},
      {"turned 45 degrees", {{36, 6}, {3.5f, 3.5f}, {-3.5f, 3.5f}}, false},
      {"light on dark", {{10, 12}, {5, -1.5f}, {1.5f, 5}}, true},
      {"three pixels per module", {{12, 12}, {3, 0.6f}, {-0.6f, 3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(72, 72);
    draw(&p, c.map, 1.0f, 1.0f, c.inverted);
    const std::vector<QrFinderQuad> quads = qr_find_finder_quads(p.image, 4);
    ASSERT_EQ(quads.size(), 1u);
    const QrFinderQuad& q = quads[0];
    EXPECT_EQ(q.light_on_dark, c.inverted);
    // A pixel is dark when its centre is; the traced edges run along pixel
    // edges, within half a pixel of the drawn ones.
    const float module = std::sqrt(std::fabs(c.map.eu.x * c.map.ev.y - c.map.eu.y * c.map.ev.x));
    EXPECT_NEAR(q.module, module, 0.15f * module);
    for (const QrPoint corner : {c.map.at(0, 0), c.map.at(7, 0), c.map.at(7, 7), c.map.at(0, 7)}) {
      EXPECT_LT(nearest(q, corner), 1.0f) << "corner " << corner.x << ", " << corner.y;
    }
    const QrPoint centre = c.map.at(3.5f, 3.5f);
    EXPECT_NEAR(q.centre.x, centre.x, 0.5f);
    EXPECT_NEAR(q.centre.y, centre.y, 0.5f);
  }
}

// Nesting alone is not a finder pattern: the rings must hold the pattern's
// proportions, and the outer ring nothing but the pattern.
TEST(FinderQuads, RingsOutOfProportionOrJoinedToMoreAreRefused) {
  const Affine map{{10, 10}, {6, 0}, {0, 6}};
  {
    SCOPED_TRACE("a thin ring around a large core");
    Plane p(64, 64);
    draw(&p, map, 0.25f, 0.25f, false);
    EXPECT_TRUE(qr_find_finder_quads(p.image, 4).empty());
  }
  {
    SCOPED_TRACE("the ring joined to a dark bar");
    Plane p(64, 64);
    draw(&p, map, 1.0f, 1.0f, false);
    // The pattern covers x 10 to 51; a block touches its right side.
    for (int y = 14; y < 40; ++y) {
      for (int x = 52; x < 64; ++x) p.set(x, y, true);
    }
    EXPECT_TRUE(qr_find_finder_quads(p.image, 4).empty());
  }
  {
    SCOPED_TRACE("no light ring");
    Plane p(64, 64);
    draw(&p, map, 1.0f, 0.0f, false);
    EXPECT_TRUE(qr_find_finder_quads(p.image, 4).empty());
  }
}

}  // namespace

// A plane of more than 2^19 runs is taken for noise and yields no quads; one
// of exactly that many is still searched.
TEST(FinderQuads, PlaneOfMoreRunsThanTheBoundIsRefusedWhole) {
  constexpr size_t kBound = size_t{1} << 19;
  const auto runs_of = [](const Plane& p) {
    size_t n = 0;
    for (int y = 0; y < p.height; ++y) {
      const uint8_t* row = p.binary.data() + static_cast<size_t>(y) * static_cast<size_t>(p.width);
      ++n;
      for (int x = 1; x < p.width; ++x) n += row[x] != row[x - 1] ? 1 : 0;
    }
    return n;
  };
  Plane p(1024, 600);
  draw(&p, {{10, 10}, {6, 0}, {0, 6}}, 1.0f, 1.0f, false);
  // Below the finder, rows of single-pixel runs up to the bound, the last
  // row filled only as far as needed.
  int y = 80;
  for (; y < p.height && runs_of(p) + 1023 <= kBound; ++y) {
    for (int x = 0; x < p.width; ++x) p.set(x, y, x % 2 == 0);
  }
  ASSERT_LT(y, p.height - 1);
  // A dark pixel inside a light row adds two runs, one at its end one.
  const int left = static_cast<int>(kBound - runs_of(p));
  for (int k = 0; k < left / 2; ++k) p.set(2 * k + 1, y, true);
  if (left % 2 == 1) p.set(p.width - 1, y, true);
  ASSERT_EQ(runs_of(p), kBound);
  EXPECT_EQ(qr_find_finder_quads(p.image, 4).size(), 1u);
  // One more: a dark pixel alone at the end of a light row.
  p.set(p.width - 1, p.height - 1, true);
  ASSERT_EQ(runs_of(p), kBound + 1);
  EXPECT_TRUE(qr_find_finder_quads(p.image, 4).empty());
}
