// Finder patterns found by their nesting and traced to the corners of their
// outer ring, on small planes drawn through a known map.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "conditioning/qr_resample.h"
#include "core/qr_tables.h"
#include "grid/qr_finder_corners.h"
#include "grid/qr_sampler.h"
#include "support/qr_print.h"
#include "support/qr_render.h"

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

// The rows are read many pixels at a time: a pattern whose runs cross from
// one block of pixels into the next, or end in the last pixels of a row whose
// width is no multiple of the block, is traced whole.
TEST(FinderQuads, PatternsAcrossTheBlocksOfARowAreTracedWhole) {
  struct Case {
    const char* name;
    float x;
    bool inverted;
  };
  const Case cases[] = {
      {"across the first block's end", 40.0f, false},
      {"across it, light on dark", 37.5f, true},
      {"up to the row's last pixel", 91.0f, false},
      {"up to it, light on dark", 91.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(133, 60);
    const Affine map{{c.x, 8}, {6, 0}, {0, 6}};
    draw(&p, map, 1.0f, 1.0f, c.inverted);
    const std::vector<QrFinderQuad> quads = qr_find_finder_quads(p.image, 4);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].light_on_dark, c.inverted);
    for (const QrPoint corner : {map.at(0, 0), map.at(7, 0), map.at(7, 7), map.at(0, 7)}) {
      EXPECT_LT(nearest(quads[0], corner), 1.0f) << "corner " << corner.x << ", " << corner.y;
    }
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

// Specks of a pixel or two are no region a pattern is told by, and a field
// of one-pixel specks beside the pattern, each light one a component of its
// own and the dark ones joined corner to corner, leaves it as it is found
// alone; a speck of three pixels in the light ring is a second region there.
TEST(FinderQuads, SpecksOfOneOrTwoPixelsLeaveThePatternALargerOneRefusesIt) {
  const Affine map{{10, 10}, {6, 0}, {0, 6}};
  struct Case {
    const char* name;
    int speck;  // pixels of a speck in the light ring, along a row
    bool checker;
    size_t quads;
  };
  const Case cases[] = {
      {"alone", 0, false, 1},
      {"beside a checkerboard", 0, true, 1},
      {"a one-pixel speck in the light ring", 1, true, 1},
      {"a two-pixel speck in the light ring", 2, false, 1},
      {"a three-pixel speck in the light ring", 3, true, 0},
      {"teeth along the top of the ring", 0, false, 1},
  };
  Plane alone(100, 64);
  draw(&alone, map, 1.0f, 1.0f, false);
  const std::vector<QrFinderQuad> want = qr_find_finder_quads(alone.image, 4);
  ASSERT_EQ(want.size(), 1u);
  // The pattern's pixels fill x and y 10 to 52; the module is that of their
  // count.
  constexpr int kPatternPixels = 43 * 43;
  EXPECT_EQ(want[0].module, std::sqrt(static_cast<float>(kPatternPixels)) / 7.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(100, 64);
    draw(&p, map, 1.0f, 1.0f, false);
    // The pattern covers x 10 to 51; the field starts past a light margin.
    if (c.checker) {
      for (int y = 0; y < 64; ++y) {
        for (int x = 60; x < 100; ++x) p.set(x, y, (x + y) % 2 == 0);
      }
    }
    // Module u = 1.2 to 1.5 of the light ring, at v = 3.3.
    for (int k = 0; k < c.speck; ++k) p.set(17 + k, 30, true);
    const bool teeth = std::string_view(c.name).starts_with("teeth");
    if (teeth) {
      // The ring's first row cut by 20 light pixels into one-pixel teeth,
      // each its own run that the row below joins.
      for (int x = 11; x < 51; x += 2) p.set(x, 10, false);
    }
    const std::vector<QrFinderQuad> quads = qr_find_finder_quads(p.image, 4);
    ASSERT_EQ(quads.size(), c.quads);
    if (c.quads == 0 || c.speck != 0) continue;
    if (teeth) {
      // The grey plane puts the corners back where the teeth are lost; the
      // area counts every tooth that joined the ring.
      EXPECT_EQ(quads[0].module, std::sqrt(static_cast<float>(kPatternPixels - 20)) / 7.0f);
      for (const QrPoint corner : {map.at(0, 0), map.at(7, 0), map.at(7, 7), map.at(0, 7)}) {
        EXPECT_LT(nearest(quads[0], corner), 1.0f) << "corner " << corner.x << ", " << corner.y;
      }
      continue;
    }
    EXPECT_EQ(quads[0].centre.x, want[0].centre.x);
    EXPECT_EQ(quads[0].centre.y, want[0].centre.y);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(quads[0].corner[k].x, want[0].corner[k].x) << k;
      EXPECT_EQ(quads[0].corner[k].y, want[0].corner[k].y) << k;
    }
  }
}

// The grey plane of a finder pattern drawn through the map as a camera sees
// it: each pixel the share of it the pattern covers (8 x 8 samples), then a
// Gaussian blur of sigma pixels; the binary plane thresholds it at `level`,
// away from the middle as a tile threshold often is, which moves every
// blurred edge.
void draw_blurred(Plane* p, const Affine& m, float sigma, uint8_t level, bool inverted) {
  const int w = p->width;
  const int h = p->height;
  const float det = m.eu.x * m.ev.y - m.eu.y * m.ev.x;
  std::vector<float> dark(Plane::size(w, h), 0.0f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int hits = 0;
      for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
          const float dx =
              static_cast<float>(x) - 0.5f + (static_cast<float>(i) + 0.5f) / 8.0f - m.origin.x;
          const float dy =
              static_cast<float>(y) - 0.5f + (static_cast<float>(j) + 0.5f) / 8.0f - m.origin.y;
          const float u = (dx * m.ev.y - dy * m.ev.x) / det;
          const float v = (m.eu.x * dy - m.eu.y * dx) / det;
          const float edge = std::fmin(std::fmin(u, v), std::fmin(7.0f - u, 7.0f - v));
          hits += edge >= 0.0f && (edge < 1.0f || edge >= 2.0f) ? 1 : 0;
        }
      }
      dark[static_cast<size_t>(y * w + x)] = static_cast<float>(hits) / 64.0f;
    }
  }
  const int reach = static_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> kernel;
  float total = 0;
  for (int k = -reach; k <= reach; ++k) {
    kernel.push_back(std::exp(-0.5f * static_cast<float>(k * k) / (sigma * sigma)));
    total += kernel.back();
  }
  for (float& k : kernel) k /= total;
  for (const bool along_x : {true, false}) {
    std::vector<float> blurred(dark.size(), 0.0f);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int k = -reach; k <= reach; ++k) {
          const int sx = std::clamp(along_x ? x + k : x, 0, w - 1);
          const int sy = std::clamp(along_x ? y : y + k, 0, h - 1);
          sum += kernel[static_cast<size_t>(k + reach)] * dark[static_cast<size_t>(sy * w + sx)];
        }
        blurred[static_cast<size_t>(y * w + x)] = sum;
      }
    }
    dark = blurred;
  }
  for (size_t k = 0; k < dark.size(); ++k) {
    const float g = 255.0f * (inverted ? dark[k] : 1.0f - dark[k]);
    p->grey[k] = static_cast<uint8_t>(std::lround(g));
    p->binary[k] = (p->grey[k] < level) != inverted ? 1 : 0;
  }
}

float worst_corner(const QrFinderQuad& q, const Affine& m) {
  float worst = 0;
  for (const QrPoint corner : {m.at(0, 0), m.at(7, 0), m.at(7, 7), m.at(0, 7)}) {
    worst = std::fmax(worst, nearest(q, corner));
  }
  return worst;
}

// A blurred finder at a sub-pixel place and a turn, thresholded off the
// middle: the binary plane alone puts its corners up to a pixel off; refined
// on the grey plane they land within a tenth of a pixel.
TEST(FinderQuads, CornersRefinedOnTheGreyPlaneLieWithinAFractionOfAPixel) {
  struct Case {
    const char* name;
    Affine map;
    float sigma;
    uint8_t level;
    bool inverted;
  };
  const Case cases[] = {
      {"upright, sharp, threshold high", {{10.37f, 12.71f}, {6, 0}, {0, 6}}, 0.4f, 170, false},
      {"turned 17 degrees, blurred",
       {{20.2f, 8.6f}, {4.78f, 1.46f}, {-1.46f, 4.78f}},
       1.0f,
       90,
       false},
      {"three pixels per module, turned 40 degrees",
       {{30.45f, 10.15f}, {2.3f, 1.93f}, {-1.93f, 2.3f}},
       0.8f,
       160,
       false},
      {"sheared 0.4", {{12.6f, 6.3f}, {5.0f, 2.0f}, {0.3f, 5.2f}}, 0.7f, 100, false},
      {"light on dark", {{14.8f, 16.1f}, {5.2f, -0.9f}, {0.9f, 5.2f}}, 0.9f, 150, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane p(72, 72);
    draw_blurred(&p, c.map, c.sigma, c.level, c.inverted);
    QrImage binary_only = p.image;
    binary_only.grey = nullptr;
    const std::vector<QrFinderQuad> traced = qr_find_finder_quads(binary_only, 4);
    const std::vector<QrFinderQuad> refined = qr_find_finder_quads(p.image, 4);
    ASSERT_EQ(traced.size(), 1u);
    ASSERT_EQ(refined.size(), 1u);
    const float before = worst_corner(traced[0], c.map);
    const float after = worst_corner(refined[0], c.map);
    EXPECT_LT(after, 0.1f) << "traced " << before;
    EXPECT_LT(after, 0.5f * before);
    const QrPoint centre = c.map.at(3.5f, 3.5f);
    EXPECT_NEAR(refined[0].centre.x, centre.x, 0.1f);
    EXPECT_NEAR(refined[0].centre.y, centre.y, 0.1f);
  }
}

// Where the grey plane does not show the traced finder the traced corners
// stay: a grey plane of one level has no edge, and one of a finder a module
// away from the binary plane's would move the corners too far.
TEST(FinderQuads, GreyPlaneThatDoesNotShowTheFinderLeavesTheTracedCorners) {
  const Affine map{{10.37f, 12.71f}, {6, 0}, {0, 6}};
  Plane p(72, 72);
  draw_blurred(&p, map, 0.6f, 128, false);
  QrImage binary_only = p.image;
  binary_only.grey = nullptr;
  const std::vector<QrFinderQuad> traced = qr_find_finder_quads(binary_only, 4);
  ASSERT_EQ(traced.size(), 1u);
  Plane elsewhere(72, 72);
  draw_blurred(&elsewhere, {{16.37f, 12.71f}, {6, 0}, {0, 6}}, 0.6f, 128, false);
  const std::vector<uint8_t> flat(p.grey.size(), 128);
  for (const auto& [name, grey] :
       {std::pair{"one level", &flat}, {"a module off", &elsewhere.grey}}) {
    SCOPED_TRACE(name);
    std::copy(grey->begin(), grey->end(), p.grey.begin());
    const std::vector<QrFinderQuad> kept = qr_find_finder_quads(p.image, 4);
    ASSERT_EQ(kept.size(), 1u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(kept[0].corner[k].x, traced[0].corner[k].x) << k;
      EXPECT_EQ(kept[0].corner[k].y, traced[0].corner[k].y) << k;
    }
  }
}

// A whole symbol at a sub-pixel place, turned and blurred: the map fitted to
// the finders' corners and refined on the alignment pattern puts the
// symbol's outer corners within a tenth of a module, at two pixels per module
// and up.
TEST(FinderCornerFit, SymbolCornersLieWithinATenthOfAModule) {
  struct Case {
    float pitch;
    float degrees;
    int blur_passes;
  };
  const Case cases[] = {{2.7f, 11.0f, 1}, {2.7f, 37.0f, 2}, {4.3f, 0.0f, 0},
                        {4.3f, 37.0f, 1}, {6.6f, 0.0f, 2},  {6.6f, 11.0f, 0}};
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_alnum_M1");
  ASSERT_GT(m.size, 0);
  const auto n = static_cast<float>(m.size);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.pitch << " px, " << c.degrees << " degrees, blur " << c.blur_passes);
    const float a = c.degrees * 3.14159265f / 180.0f;
    const float cs = c.pitch * std::cos(a);
    const float sn = c.pitch * std::sin(a);
    const QrHomography map{{cs, -sn, 40.37 + n * sn, sn, cs, 30.71, 0, 0, 1}};
    qrtest::PrintOptions o;
    o.module_to_plane = map;
    o.width = o.height = static_cast<int>(1.5f * n * c.pitch) + 80;
    o.samples = 6;
    o.blur_passes = c.blur_passes;
    qrtest::ScopedImage image(qrtest::print_projective(m, o));
    const auto count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    for (size_t k = 0; k < count; ++k) image->binary[k] = image->grey[k] < 128 ? 1 : 0;
    const std::vector<QrCornerFit> fits =
        qr_fit_finder_corners(*image.get(), qr_find_finder_quads(*image.get(), 12), 6);
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits[0].version, 2);
    EXPECT_EQ(fits[0].alignments, 1);
    // Either labelling of the axes: each true corner against the nearest.
    const float ends[4][2] = {
        {-0.5f, -0.5f}, {n - 0.5f, -0.5f}, {n - 0.5f, n - 0.5f}, {-0.5f, n - 0.5f}};
    for (const auto& end : ends) {
      const QrPoint want = qrtest::map_point(map, end[0], end[1]);
      float best = 1e9f;
      for (const auto& other : ends) {
        QrPoint got{};
        ASSERT_TRUE(qr_homography_apply(fits[0].map, other[0], other[1], &got));
        best = std::fmin(best, std::hypot(got.x - want.x, got.y - want.y));
      }
      EXPECT_LT(best, 0.1f * c.pitch) << "corner " << want.x << ", " << want.y;
    }
  }
}

// The fits handed one at a time come in the order of the whole list, as
// many, and end at the one taken: two symbols side by side, a fit each.
TEST(CornerFit, FitsHandedOneAtATimeFollowTheListAndEndAtTheOneTaken) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_alnum_M1");
  ASSERT_GT(m.size, 0);
  const float side = 4.3f * static_cast<float>(m.size);
  qrtest::PrintOptions o;
  o.width = static_cast<int>(2.0f * side) + 120;
  o.height = static_cast<int>(side) + 80;
  o.samples = 6;
  o.module_to_plane = QrHomography{{4.3, 0, 40.37, 0, 4.3, 30.71, 0, 0, 1}};
  qrtest::ScopedImage image(qrtest::print_projective(m, o));
  o.module_to_plane.h[2] += static_cast<double>(side) + 40.0;
  qrtest::ScopedImage second(qrtest::print_projective(m, o));
  const auto count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  for (size_t k = 0; k < count; ++k) {
    image->grey[k] = std::min(image->grey[k], second->grey[k]);
    image->binary[k] = image->grey[k] < 128 ? 1 : 0;
  }
  const std::vector<QrFinderQuad> quads = qr_find_finder_quads(*image.get(), 12);
  for (const int max_fits : {1, 6}) {
    SCOPED_TRACE(max_fits);
    const std::vector<QrCornerFit> all = qr_fit_finder_corners(*image.get(), quads, max_fits);
    ASSERT_EQ(all.size(), max_fits == 1 ? 1u : 2u);
    std::vector<int> versions;
    EXPECT_FALSE(qr_each_corner_fit(*image.get(), quads, max_fits, [&](const QrCornerFit& fit) {
      versions.push_back(fit.version);
      return false;
    }));
    ASSERT_EQ(versions.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(versions[k], all[k].version);
    for (size_t stop = 1; stop <= all.size(); ++stop) {
      size_t handed = 0;
      EXPECT_TRUE(qr_each_corner_fit(*image.get(), quads, max_fits,
                                     [&](const QrCornerFit&) { return ++handed == stop; }));
      EXPECT_EQ(handed, stop);
    }
  }
}

// Which finder pattern of a symbol a case spoils, by the module of its
// light ring it darkens or the whole pattern it clears.
enum class Finder : uint8_t { kTopLeft, kTopRight, kBottomLeft };

// The row and column of the pattern's top-left module.
void finder_origin(const qrtest::TestMatrix& m, Finder f, int* row, int* col) {
  *row = f == Finder::kBottomLeft ? m.size - 7 : 0;
  *col = f == Finder::kTopRight ? m.size - 7 : 0;
}

// The symbol drawn through a turned map at a sub-pixel place, its binary
// plane a plain threshold of the grey one.
QrHomography turned_map(const qrtest::TestMatrix& m, float pitch, float degrees) {
  const auto n = static_cast<float>(m.size);
  const float a = degrees * 3.14159265f / 180.0f;
  const float cs = pitch * std::cos(a);
  const float sn = pitch * std::sin(a);
  return QrHomography{{cs, -sn, 40.37 + n * sn, sn, cs, 30.71, 0, 0, 1}};
}

qrtest::Picture drawn_through(const qrtest::TestMatrix& m, const QrHomography& map, float pitch) {
  qrtest::PrintOptions o;
  o.module_to_plane = map;
  o.width = o.height = static_cast<int>(1.5f * static_cast<float>(m.size) * pitch) + 80;
  o.samples = 6;
  o.blur_passes = 1;
  return qrtest::print_projective(m, o);
}

void threshold_plane(QrImage* image) {
  const auto count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  for (size_t k = 0; k < count; ++k) image->binary[k] = image->grey[k] < 128 ? 1 : 0;
}

// One finder pattern with a dark module in its light ring, which joins the
// core to the outer ring: no nesting, two quads, no symbol from them. The
// pair predicts the third pattern where it lies, along a side of the symbol
// or across its diagonal, and with it the symbol fits at its version.
TEST(FinderPrediction, ThirdPatternOfAPairIsFoundWhereThePlaneShowsIt) {
  struct Case {
    Finder spoiled;
    float pitch;
    float degrees;
  };
  const Case cases[] = {{Finder::kTopLeft, 3.0f, 30.0f},
                        {Finder::kTopRight, 3.0f, 30.0f},
                        {Finder::kBottomLeft, 3.0f, 30.0f},
                        {Finder::kBottomLeft, 2.5f, 70.0f},
                        {Finder::kTopLeft, 2.5f, 45.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "finder " << static_cast<int>(c.spoiled) << ", " << c.pitch
                                    << " px, " << c.degrees << " degrees");
    qrtest::TestMatrix m = qrtest::load_matrix("v04_byte_L4");
    ASSERT_GT(m.size, 0);
    int row = 0;
    int col = 0;
    finder_origin(m, c.spoiled, &row, &col);
    m.dark[static_cast<size_t>(row + 1) * static_cast<size_t>(m.size) +
           static_cast<size_t>(col + 3)] = 1;
    const QrHomography map = turned_map(m, c.pitch, c.degrees);
    qrtest::ScopedImage drawn(drawn_through(m, map, c.pitch));
    threshold_plane(drawn.get());
    const QrImage& image = *drawn.get();
    std::vector<QrFinderQuad> quads = qr_find_finder_quads(image, 12);
    ASSERT_EQ(quads.size(), 2u);
    ASSERT_TRUE(qr_fit_finder_corners(image, quads, 6).empty());

    const std::vector<QrFinderQuad> predicted = qr_predict_missing_finders(image, quads, 15);
    ASSERT_FALSE(predicted.empty());
    // Module (u, v) of the drawing is row u, column v.
    const QrPoint want = qrtest::map_point(map, row + 3, col + 3);
    float nearest_centre = 1e9f;
    for (const QrFinderQuad& q : predicted) {
      const float e = std::hypot(q.centre.x - want.x, q.centre.y - want.y) / c.pitch;
      EXPECT_LT(e, 1.0f) << "a pattern predicted where there is none";
      nearest_centre = std::fmin(nearest_centre, e);
    }
    EXPECT_LT(nearest_centre, 0.5f);
    // The same pair with one pattern's module taken twice as large is no pair
    // of one symbol.
    std::vector<QrFinderQuad> unlike = quads;
    unlike[1].module *= 2.0f;
    EXPECT_TRUE(qr_predict_missing_finders(image, unlike, 15).empty());
    quads.insert(quads.end(), predicted.begin(), predicted.end());
    const std::vector<QrCornerFit> fits = qr_fit_finder_corners(image, quads, 6);
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits[0].version, 4);
  }
}

// Where the third pattern is cleared to light, nothing is predicted: no
// place beside the pair reads as a finder.
TEST(FinderPrediction, NothingIsPredictedWhereThePlaneShowsNoPattern) {
  qrtest::TestMatrix m = qrtest::load_matrix("v04_byte_L4");
  ASSERT_GT(m.size, 0);
  for (const Finder cleared : {Finder::kTopLeft, Finder::kTopRight, Finder::kBottomLeft}) {
    SCOPED_TRACE(static_cast<int>(cleared));
    qrtest::TestMatrix spoiled = m;
    int row = 0;
    int col = 0;
    finder_origin(spoiled, cleared, &row, &col);
    for (int r = row; r < row + 7; ++r) {
      for (int k = col; k < col + 7; ++k) {
        spoiled
            .dark[static_cast<size_t>(r) * static_cast<size_t>(m.size) + static_cast<size_t>(k)] =
            0;
      }
    }
    qrtest::ScopedImage drawn(drawn_through(spoiled, turned_map(spoiled, 3.0f, 30.0f), 3.0f));
    threshold_plane(drawn.get());
    const std::vector<QrFinderQuad> quads = qr_find_finder_quads(*drawn.get(), 12);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_TRUE(qr_predict_missing_finders(*drawn.get(), quads, 15).empty());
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

namespace {

// A plane of random grey levels, every pixel unlike its neighbours, so that
// a level read from the wrong pixel or with the wrong weights shows.
Plane noise_plane(int w, int h, std::mt19937* random) {
  Plane p(w, h);
  std::uniform_int_distribution<int> grey(0, 255);
  for (uint8_t& g : p.grey) g = static_cast<uint8_t>(grey(*random));
  return p;
}

// Maps from modules to the plane: affine ones (as the corner fits are),
// projective ones, and one whose line at infinity runs through the points.
std::vector<QrHomography> random_maps(const Plane& p, float modules, std::mt19937* random) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scale = static_cast<double>(p.width - 1) / static_cast<double>(modules);
  std::vector<QrHomography> maps;
  for (int k = 0; k < 24; ++k) {
    const double a = scale * (1.0 + 0.15 * unit(*random));
    const double shear = scale * 0.1 * unit(*random);
    const double x0 = 2.0 * unit(*random);
    const double y0 = static_cast<double>(p.height - 1) / 2.0 + 3.0 * unit(*random);
    QrHomography m{{a, shear, x0, shear, a * 0.5, y0 - a * 0.5 * modules / 2, 0.0, 0.0, 1.0}};
    if (k % 3 == 1) {
      m.h[6] = 0.01 * unit(*random);
      m.h[7] = 0.01 * unit(*random);
      m.h[8] = 1.0 + 0.05 * unit(*random);
    }
    maps.push_back(m);
  }
  // Pixel centres on the plane's last column and row, where the right or
  // lower neighbour is the pixel itself, and the transpose of the first.
  maps.push_back({{scale, 0.0, 0.0, 0.0, 0.0, static_cast<double>(p.height - 1), 0.0, 0.0, 1.0}});
  maps.push_back({{0.0, 0.0, static_cast<double>(p.width - 1), 0.0, scale, 0.0, 0.0, 0.0, 1.0}});
  maps.push_back({{scale, 0.0, 0.0, 0.0, scale, 0.0, 0.05, 0.0, -1.0}});
  return maps;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
           return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
         });
}

}  // namespace

// Module points read side by side give the levels of one at a time bit for
// bit, for every point and the last few of a run, and fail alike where a
// point leaves the map or the plane.
TEST(MapGreyLevels, BatchedReadsAsOneAtATime) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-2.0f, 32.0f);
  std::uniform_int_distribution<int> off_grid(0, 3);
  int read = 0;
  int refused = 0;
  for (const auto& [w, h] :
       {std::pair{64, 48}, std::pair{1, 9}, std::pair{9, 1}, std::pair{2, 2}}) {
    const Plane p = noise_plane(w, h, &random);
    for (const QrHomography& map : random_maps(p, 30.0f, &random)) {
      for (const size_t count : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{64}}) {
        for (int trial = 0; trial < 20; ++trial) {
          // Points past the run that leave the plane, which no lane may read.
          std::vector<float> u(count + 4, -100.0f), v(count + 4, -100.0f);
          for (size_t k = 0; k < count; ++k) {
            // Whole modules, which many maps here put on pixel centres, and
            // points between them.
            u[k] = off_grid(random) == 0 ? std::round(place(random)) : place(random);
            v[k] = off_grid(random) == 0 ? std::round(place(random)) : place(random);
            if (trial % 2 == 0) v[k] = std::min(std::max(v[k], 0.0f), 30.0f) / 4.0f;
          }
          std::vector<float> four(count), one(count);
          const bool in_four = qr_map_grey_levels(p.image, map, u.data(), v.data(), count,
                                                  four.data(), QrGreyLanes::kSeveral);
          const bool in_one = qr_map_grey_levels(p.image, map, u.data(), v.data(), count,
                                                 one.data(), QrGreyLanes::kOne);
          ASSERT_EQ(in_four, in_one) << w << "x" << h << " count " << count;
          if (!in_one) {
            ++refused;
            continue;
          }
          ++read;
          ASSERT_TRUE(same_bits(four, one)) << w << "x" << h << " count " << count;
        }
      }
    }
  }
  // Both outcomes were met often enough to mean something.
  EXPECT_GT(read, 500);
  EXPECT_GT(refused, 500);
}

// A timing line's levels read side by side are those of the line sampled
// step by step, for every size of symbol, both axes and lines across the
// plane, along its edges and leaving it.
TEST(MapGreyLevels, TimingLineFourLanesReadAsStepByStep) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> across(-1.0f, 8.0f);
  int read = 0;
  int refused = 0;
  const Plane p = noise_plane(200, 120, &random);
  for (int n = 21; n <= 177; n += 4) {
    for (const QrHomography& map : random_maps(p, static_cast<float>(n), &random)) {
      for (const bool along_u : {false, true}) {
        for (const float at : {6.0f, 0.0f, across(random)}) {
          std::vector<float> four, one;
          const bool in_four =
              qr_timing_line_levels(p.image, map, n, along_u, at, &four, QrGreyLanes::kSeveral);
          const bool in_one =
              qr_timing_line_levels(p.image, map, n, along_u, at, &one, QrGreyLanes::kOne);
          ASSERT_EQ(in_four, in_one) << "n " << n << " along u " << along_u << " at " << at;
          if (!in_one) {
            ++refused;
            continue;
          }
          ++read;
          // Every twentieth of a module from 4 to n - 5, the last one
          // there or just beyond as the steps add up.
          const auto steps = static_cast<size_t>(20 * (n - 9));
          ASSERT_TRUE(one.size() == steps || one.size() == steps + 1) << one.size();
          ASSERT_TRUE(same_bits(four, one)) << "n " << n << " along u " << along_u;
        }
      }
    }
  }
  EXPECT_GT(read, 200);
  EXPECT_GT(refused, 200);
}

// The warped grey read takes each module's five points as qr_module_level
// places and averages them, read together or one at a time: the modules it
// sets are those of the levels read point by point through the map, and a
// warp that puts a point off the plane reads nothing.
TEST(WarpedGreyRead, ModulesAreThoseOfTheLevelsReadPointByPoint) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  const Plane p = noise_plane(90, 80, &random);
  int read = 0;
  int refused = 0;
  for (const int version : {1, 2, 3}) {
    const int size = qr_symbol_size(version);
    for (const QrHomography& map : random_maps(p, static_cast<float>(size), &random)) {
      QrTimingWarp warp;
      for (int k = 0; k < size; ++k) {
        // Drawn in a little from the map's edges, which mostly leave the
        // plane.
        warp.col.push_back(0.9f * static_cast<float>(k) + 1.0f + jitter(random));
        warp.row.push_back(0.9f * static_cast<float>(k) + 1.0f + jitter(random));
      }
      const auto sample = [&](float u, float v) {
        QrPoint at{};
        if (!qr_homography_apply(map, u, v, &at)) return -1.0f;
        return qr_grey_bilinear(&p.image, at.x, at.y);
      };
      const auto step = [&](const std::vector<float>& c, int k) {
        const int a = k > 0 ? k - 1 : k;
        const int b = k + 1 < size ? k + 1 : k;
        return (c[static_cast<size_t>(b)] - c[static_cast<size_t>(a)]) / static_cast<float>(b - a);
      };
      std::vector<float> level;
      for (int v = 0; v < size && level.size() == static_cast<size_t>(v * size); ++v) {
        for (int u = 0; u < size; ++u) {
          const float g = qr_module_level(sample, warp.col[static_cast<size_t>(u)],
                                          warp.row[static_cast<size_t>(v)], step(warp.col, u),
                                          step(warp.row, v));
          if (g < 0.0f) break;
          level.push_back(g);
        }
      }
      const QrStaged<QrModuleGrid> got =
          qr_sample_warped_grey(p.image, version, map, warp, kQrGreyThresholdWindow);
      if (level.size() != static_cast<size_t>(size * size)) {
        EXPECT_EQ(got.outcome, QrOutcome::kNoFormatInformation);
        ++refused;
        continue;
      }
      ASSERT_TRUE(got.ok());
      ++read;
      std::vector<uint8_t> expected(level.size(), 0);
      qr_threshold_module_levels(level, size, kQrGreyThresholdWindow, expected.data());
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          ASSERT_EQ(got.value.modules[static_cast<size_t>(y * got.value.stride + x)],
                    expected[static_cast<size_t>(y * size + x)])
              << "version " << version << " module " << x << ", " << y;
        }
      }
    }
  }
  EXPECT_GT(read, 10);
  EXPECT_GT(refused, 10);
}
