#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_threshold.h"
#include "conditioning/qr_window_threshold.h"

using namespace qrscan;

namespace {

using condtest::Plane;

// Cells of `cell` pixels, dark where (cx + cy) is odd, on a ground whose
// light and dark levels the function gives per column.
template <typename Levels>
void draw_checker(Plane& p, int cell, Levels levels) {
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      const bool dark = ((x / cell) + (y / cell)) % 2 == 1;
      const auto [light_level, dark_level] = levels(x);
      p.grey(x, y) = static_cast<uint8_t>(dark ? dark_level : light_level);
    }
  }
}

// Wrong pixels of the checker, leaving out columns within `band` of `edge`
// (none when edge is negative).
int wrong_pixels(Plane& p, int cell, int edge, int band = 0) {
  int wrong = 0;
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      if (edge >= 0 && x >= edge - band && x < edge + band) continue;
      const int want = ((x / cell) + (y / cell)) % 2 == 1 ? 1 : 0;
      wrong += p.bin(x, y) != want ? 1 : 0;
    }
  }
  return wrong;
}

// Flat paper with a grain of a dozen grey levels around one dark square:
// the tile mid-range splits the grain of the tiles without the square into
// dark and light specks; the windowed threshold leaves it light.
TEST(WindowedThreshold, FlatGrainStaysLight) {
  Plane p(160, 160);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) p.grey(x, y) = static_cast<uint8_t>(235 + (x * 7 + y * 13) % 12);
  }
  for (int y = 10; y < 30; ++y) {
    for (int x = 10; x < 30; ++x) p.grey(x, y) = 30;
  }
  qr_binarize(p.get());
  int tile_specks = 0;
  for (int y = 80; y < 160; ++y) {
    for (int x = 80; x < 160; ++x) tile_specks += p.bin(x, y);
  }
  EXPECT_GT(tile_specks, 0);
  qr_binarize_windowed(p.get());
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int want = x >= 10 && x < 30 && y >= 10 && y < 30 ? 1 : 0;
      ASSERT_EQ(p.bin(x, y), want) << x << "," << y;
    }
  }
}

// Modules on either side of a shadow edge inside a tile: the shadowed light
// level lies below the lit dark level, so the tile's one threshold fails on
// one side; the windowed threshold reads every pixel more than its reach of
// blocks from the edge, and far fewer wrong near it. Cells of the block
// size, placed exactly on the blocks, still see their edges.
TEST(WindowedThreshold, FollowsAShadowEdgeAndCellsOnTheBlocks) {
  struct Case {
    int cell;
    int edge;
  };
  for (const Case c : {Case{5, 60}, Case{4, 100}, Case{8, 68}}) {
    SCOPED_TRACE(c.cell);
    Plane p(160, 160);
    ASSERT_EQ(qr_window_block(160, 160), 4);
    draw_checker(p, c.cell, [&](int x) {
      return x < c.edge ? std::pair<int, int>{230, 130} : std::pair<int, int>{110, 20};
    });
    qr_binarize(p.get());
    const int tiles_wrong = wrong_pixels(p, c.cell, -1);
    qr_binarize_windowed(p.get());
    EXPECT_LT(wrong_pixels(p, c.cell, -1), tiles_wrong / 4);
    const int band = (kQrWindowReach + 1) * qr_window_block(160, 160);
    EXPECT_EQ(wrong_pixels(p, c.cell, c.edge, band), 0);
  }
}

// A dark area wider than the reach of the blocks around it (the core of a
// large finder) takes the threshold of the wider reach and stays dark.
TEST(WindowedThreshold, DarkAreaWiderThanTheWindowStaysDark) {
  Plane p(200, 200);
  for (int y = 40; y < 160; ++y) {
    for (int x = 40; x < 160; ++x) p.grey(x, y) = 20;
  }
  qr_binarize_windowed(p.get());
  EXPECT_EQ(p.bin(100, 100), 1);
  EXPECT_EQ(p.bin(5, 5), 0);
  EXPECT_EQ(p.bin(41, 41), 1);
  EXPECT_EQ(p.bin(38, 100), 0);
}

}  // namespace
