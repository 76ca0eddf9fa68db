#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "grid/qr_alignment.h"

using namespace qrscan;

namespace {

// A light binary plane with 4-pixel modules, upright (down = +y).
struct Plane {
  QrImage image{};
  std::vector<uint8_t> pixels;
  QrSymbol symbol{};

  Plane(int w, int h) : pixels(static_cast<size_t>(w) * h, 0) {
    image.width = w;
    image.height = h;
    image.binary = pixels.data();
    symbol.down_x = 0.0f;
    symbol.down_y = 1.0f;
    symbol.module_size = 4.0f;
  }
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) {
      pixels[static_cast<size_t>(y) * image.width + x] = v;
    }
  }
  // A 5x5-module alignment pattern whose centre module covers pixels
  // cx - 2 .. cx + 1 (its centre at cx - 0.5, cy - 0.5).
  void pattern(int cx, int cy) {
    for (int my = -2; my <= 2; ++my) {
      for (int mx = -2; mx <= 2; ++mx) {
        const bool dark = mx == -2 || mx == 2 || my == -2 || my == 2 || (mx == 0 && my == 0);
        for (int py = 0; py < 4; ++py) {
          for (int px = 0; px < 4; ++px) {
            set(cx - 2 + 4 * mx + px, cy - 2 + 4 * my + py, dark ? 1 : 0);
          }
        }
      }
    }
  }
};

// The template check against its statement: the 25 points of the 5 x 5
// template through qr_offset_point, ring and centre dark, at most four
// disagreements; on random planes with patterns, turned frames and centres
// between pixels, some in the margins.
TEST(AlignmentTemplate, AgreesWithThePointByPointCheck) {
  std::mt19937 random(31);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int fits = 0;
  for (int trial = 0; trial < 30; ++trial) {
    Plane p(80, 70);
    for (int y = 0; y < 70; ++y) {
      for (int x = 0; x < 80; ++x) p.set(x, y, random() % 3 == 0 ? 1 : 0);
    }
    for (int i = 0; i < 4; ++i) {
      p.pattern(10 + static_cast<int>(random() % 60), 10 + static_cast<int>(random() % 50));
    }
    const float angle = unit(random) * 0.4f - 0.2f;
    p.symbol.down_x = -std::sin(angle);
    p.symbol.down_y = std::cos(angle);
    p.symbol.module_size = 3.5f + unit(random);
    for (int k = 0; k < 400; ++k) {
      const float x = unit(random) * 90.0f - 5.0f;
      const float y = unit(random) * 80.0f - 5.0f;
      const QrOffsetFrame frame{p.symbol.down_y, p.symbol.down_x, p.symbol.module_size, x, y};
      int disagreements = 0;
      for (int b = 2; b >= -2; --b) {
        for (int a = 2; a >= -2; --a) {
          const bool dark = a == 2 || a == -2 || b == 2 || b == -2 || (a == 0 && b == 0);
          const QrPoint at = qr_offset_point(frame, a, b);
          disagreements += qr_binary_pixel(&p.image, at.x, at.y) != (dark ? 1 : 0) ? 1 : 0;
        }
      }
      const int want = disagreements <= 4 ? 1 : 0;
      fits += want;
      ASSERT_EQ(qr_alignment_template_ok(&p.image, x, y, &p.symbol), want)
          << "trial " << trial << " at " << x << ", " << y;
    }
  }
  EXPECT_GT(fits, 20);
}

TEST(AlignmentTemplate, FitsWithUpToFourDisagreements) {
  Plane p(60, 60);
  p.pattern(30, 30);
  EXPECT_EQ(qr_alignment_template_ok(&p.image, 30.0f, 30.0f, &p.symbol), 1);
  // Template positions of the upright frame: (30 + 4b', 30 + 4a) with b' = -b.
  const int wrong[][2] = {{22, 22}, {26, 26}, {30, 34}, {38, 30}, {34, 26}};
  for (int i = 0; i < 4; ++i) {
    p.set(wrong[i][0], wrong[i][1], p.pixels[wrong[i][1] * 60 + wrong[i][0]] ^ 1);
  }
  EXPECT_EQ(qr_alignment_template_ok(&p.image, 30.0f, 30.0f, &p.symbol), 1);
  p.set(wrong[4][0], wrong[4][1], p.pixels[wrong[4][1] * 60 + wrong[4][0]] ^ 1);
  EXPECT_EQ(qr_alignment_template_ok(&p.image, 30.0f, 30.0f, &p.symbol), 0);
}

TEST(AlignmentTemplate, PositionsOutsideThePlaneDisagree) {
  // Centre two pixels in from the left edge: the ten positions of the two
  // left template columns lie outside; the remaining fifteen all agree.
  Plane p(30, 30);
  p.pattern(10, 15);
  EXPECT_EQ(qr_alignment_template_ok(&p.image, 10.0f, 15.0f, &p.symbol), 1);
  Plane q(30, 30);
  q.pattern(2, 15);
  EXPECT_EQ(qr_alignment_template_ok(&q.image, 2.0f, 15.0f, &q.symbol), 0);
}

TEST(LightThenDark, ReadsTheNearestPixels) {
  Plane p(10, 10);
  p.set(5, 5, 1);
  EXPECT_EQ(qr_light_then_dark(&p.image, 4.4f, 5.0f, 4.6f, 5.0f), 1);
  EXPECT_EQ(qr_light_then_dark(&p.image, 4.6f, 5.0f, 4.4f, 5.0f), 0);
  EXPECT_EQ(qr_light_then_dark(&p.image, 4.0f, 5.0f, 4.0f, 5.0f), 0);
  // Outside the plane neither light nor dark.
  p.set(0, 0, 1);
  EXPECT_EQ(qr_light_then_dark(&p.image, -0.6f, 0.0f, 0.0f, 0.0f), 0);
  EXPECT_EQ(qr_light_then_dark(&p.image, 9.0f, 9.0f, 9.6f, 9.0f), 0);
  EXPECT_EQ(qr_binary_pixel(&p.image, NAN, 1.0f), -1);
}

struct RefineCase {
  const char* name;
  float x;
  float y;
};

class RefineAlignment : public testing::TestWithParam<RefineCase> {};

TEST_P(RefineAlignment, MovesPredictionToThePatternCentre) {
  const RefineCase& c = GetParam();
  Plane p(80, 80);
  p.pattern(40, 40);
  const QrPoint r = qr_refine_alignment(&p.image, c.x, c.y, &p.symbol);
  // The light inner ring is pixels 34..45 minus the centre module 38..41: the
  // walks end on 34 and 45, whose midpoint is the pattern centre 39.5.
  EXPECT_NEAR(r.x, 39.5f, 0.51f) << c.name;
  EXPECT_NEAR(r.y, 39.5f, 0.51f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Predictions, RefineAlignment,
                         testing::Values(RefineCase{"on the centre", 40.0f, 40.0f},
                                         RefineCase{"off centre, still dark", 41.0f, 38.0f},
                                         RefineCase{"light ring", 36.0f, 40.0f},
                                         RefineCase{"light ring corner", 43.0f, 43.0f}));

TEST(RefineAlignment, GivesUpAtTheBorder) {
  Plane p(40, 40);
  p.pattern(20, 20);
  // Light pixel within one pixel of the left edge: the first ring would
  // cross the border, the prediction stays.
  const QrPoint r = qr_refine_alignment(&p.image, 0.5f, 20.0f, &p.symbol);
  EXPECT_EQ(r.x, 0.5f);
  EXPECT_EQ(r.y, 20.0f);
  const QrPoint n = qr_refine_alignment(&p.image, NAN, 20.0f, &p.symbol);
  EXPECT_TRUE(std::isnan(n.x));
}

// The search as a plain scan of the whole square around the prediction, each ring's points in
// the order the square is scanned; the walks are those of a refinement started on the point
// found, which is dark.
QrPoint refine_by_square_scan(const Plane& p, float x, float y) {
  if (qr_binary_pixel(&p.image, x, y) == 1) return qr_refine_alignment(&p.image, x, y, &p.symbol);
  const float width = static_cast<float>(p.image.width);
  const float height = static_cast<float>(p.image.height);
  for (int r = 1;; ++r) {
    const float fr = static_cast<float>(r);
    if (x - fr < 0.0f || y - fr < 0.0f || x + fr > width || y + fr > height) return {x, y};
    float cx = x;
    float cy = y;
    bool found = false;
    for (int dy = r; dy >= -r; --dy) {
      for (int dx = r; dx >= -r; --dx) {
        if (dx != r && dx != -r && dy != r && dy != -r) continue;
        const float px = cx + static_cast<float>(dx);
        const float py = cy + static_cast<float>(dy);
        if (qr_binary_pixel(&p.image, px, py) == 1 &&
            qr_alignment_template_ok(&p.image, px, py, &p.symbol)) {
          cx = px;
          cy = py;
          found = true;
        }
      }
    }
    if (found) return qr_refine_alignment(&p.image, cx, cy, &p.symbol);
  }
}

TEST(RefineAlignment, RingSearchVisitsPointsInTheSquaresOrder) {
  // Patterns among dark specks: the ring search re-centres on every acceptance, so which
  // pattern it settles on depends on the order it visits the ring's points in. Upright frames
  // of whole-pixel modules and turned frames of fractional ones, whose template positions fall
  // between pixels.
  struct Frame {
    float down_x;
    float down_y;
    float module_size;
  };
  const Frame frames[] = {{0.0f, 1.0f, 4.0f}, {0.28f, 0.96f, 3.7f}, {-0.6f, 0.8f, 4.3f}};
  std::mt19937 random(7);
  for (int trial = 0; trial < 30; ++trial) {
    Plane p(96, 96);
    const Frame& frame = frames[trial % 3];
    p.symbol.down_x = frame.down_x;
    p.symbol.down_y = frame.down_y;
    p.symbol.module_size = frame.module_size;
    std::uniform_int_distribution<int> pixel(0, 95);
    for (int i = 0; i < 900; ++i) p.set(pixel(random), pixel(random), 1);
    std::uniform_int_distribution<int> place(12, 84);
    for (int i = 0; i < 5; ++i) p.pattern(place(random), place(random));
    for (int start = 0; start < 60; ++start) {
      const float x = static_cast<float>(pixel(random)) + 0.25f;
      const float y = static_cast<float>(pixel(random)) + 0.75f;
      const QrPoint want = refine_by_square_scan(p, x, y);
      const QrPoint got = qr_refine_alignment(&p.image, x, y, &p.symbol);
      ASSERT_EQ(got.x, want.x) << "trial " << trial << " from " << x << ", " << y;
      ASSERT_EQ(got.y, want.y) << "trial " << trial << " from " << x << ", " << y;
    }
  }
}

TEST(RefineAlignment, WalksStopAtThePlaneEdge) {
  // A dark column on the plane border and no ring: walks must not read past
  // the plane (the sanitizer build would catch a read) and end inside it.
  Plane p(8, 8);
  for (int y = 0; y < 8; ++y) p.set(0, y, 1);
  const QrPoint r = qr_refine_alignment(&p.image, 0.0f, 4.0f, &p.symbol);
  EXPECT_GE(r.x, -1.0f);
  EXPECT_LE(r.x, 8.0f);
  EXPECT_GE(r.y, -1.0f);
  EXPECT_LE(r.y, 8.0f);
}

TEST(AlignmentGrid, FillsTheVersionCoordinates) {
  QrAlignmentGrid g{};
  qr_fill_alignment_grid(1, &g);
  EXPECT_EQ(g.node_count, 0);
  EXPECT_EQ(g.module_pos[0][0][0], 0.0f);
  qr_fill_alignment_grid(7, &g);
  ASSERT_EQ(g.node_count, 3);
  const float c[] = {6, 22, 38};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g.module_pos[k][i][0], c[k]);
      EXPECT_EQ(g.module_pos[k][i][1], c[i]);
    }
  }
  EXPECT_EQ(g.module_pos[3][0][0], 0.0f);
  QrAlignmentGrid big{};
  qr_fill_alignment_grid(40, &big);
  EXPECT_EQ(big.node_count, 7);
  EXPECT_EQ(big.module_pos[6][6][0], 170.0f);
}

}  // namespace
