#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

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

// The windowed threshold worked out pixel by pixel: each block's range over
// its pixels and one more each way, and each pixel's threshold from a plain
// count over the blocks around its own.
std::vector<uint8_t> windowed_by_pixel(Plane& p) {
  const int w = p.width();
  const int h = p.height();
  const int b = qr_window_block(w, h);
  const int cols = (w + b - 1) / b;
  const int rows = (h + b - 1) / b;
  std::vector<uint32_t> mid(static_cast<size_t>(cols * rows), 0);
  std::vector<uint32_t> edge(mid.size(), 0);
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < cols; ++bx) {
      int lo = 255;
      int hi = 0;
      for (int y = std::max(0, by * b - 1); y < std::min(h, (by + 1) * b + 1); ++y) {
        for (int x = std::max(0, bx * b - 1); x < std::min(w, (bx + 1) * b + 1); ++x) {
          lo = std::min<int>(lo, p.grey(x, y));
          hi = std::max<int>(hi, p.grey(x, y));
        }
      }
      if (hi - lo >= kQrWindowMinContrast) {
        mid[static_cast<size_t>(by * cols + bx)] = static_cast<uint32_t>(lo + hi) / 2;
        edge[static_cast<size_t>(by * cols + bx)] = 1;
      }
    }
  }
  auto around = [&](const std::vector<uint32_t>& v, int bx, int by, int reach) {
    uint32_t sum = 0;
    for (int r = std::max(0, by - reach); r <= std::min(rows - 1, by + reach); ++r) {
      for (int c = std::max(0, bx - reach); c <= std::min(cols - 1, bx + reach); ++c) {
        sum += v[static_cast<size_t>(r * cols + c)];
      }
    }
    return sum;
  };
  const int all = std::max(cols, rows);
  const uint32_t edges = around(edge, 0, 0, all);
  const uint32_t overall = edges == 0 ? 0 : around(mid, 0, 0, all) / edges;
  std::vector<uint8_t> binary(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t t = overall;
      for (const int reach : {kQrWindowReach, kQrWindowWideReach}) {
        const uint32_t n = around(edge, x / b, y / b, reach);
        if (n > 0) {
          t = around(mid, x / b, y / b, reach) / n;
          break;
        }
      }
      binary[static_cast<size_t>(y * w + x)] = p.grey(x, y) < t ? 1 : 0;
    }
  }
  return binary;
}

// Every pixel as the plain count gives it, on random planes of sizes that
// leave a partial block at the right and bottom edges, of blocks from the
// smallest to several times it, and of contrast that leaves some blocks
// without an edge; every byte of the binary plane is written.
TEST(WindowedThreshold, MatchesThePixelByPixelCount) {
  struct Size {
    int width;
    int height;
  };
  std::mt19937 random(7);
  for (const Size size : {Size{1, 1}, Size{3, 17}, Size{37, 5}, Size{161, 163}, Size{333, 211},
                          Size{513, 97}, Size{901, 407}, Size{250, 650}}) {
    for (const int spread : {20, 60, 256}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " spread " << spread);
      Plane p(size.width, size.height, 255, 7);
      std::uniform_int_distribution<int> base(0, 255 - std::min(spread, 255));
      std::uniform_int_distribution<int> grain(0, spread - 1);
      // Patches of their own base level, so that blocks differ.
      const int patch = 23;
      std::vector<int> levels;
      for (int k = 0; k < (size.width / patch + 1) * (size.height / patch + 1); ++k) {
        levels.push_back(base(random));
      }
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const int level =
              levels[static_cast<size_t>((y / patch) * (size.width / patch + 1) + x / patch)];
          p.grey(x, y) = static_cast<uint8_t>(std::min(255, level + grain(random)));
        }
      }
      const std::vector<uint8_t> want = windowed_by_pixel(p);
      qr_binarize_windowed(p.get());
      int wrong = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          wrong += p.bin(x, y) != want[static_cast<size_t>(y * size.width + x)] ? 1 : 0;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
