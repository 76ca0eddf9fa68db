#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_threshold.h"

using namespace qrscan;

namespace {

using condtest::Plane;

// A tile of one grey level has that level as threshold; every pixel is then
// ambiguous, its whole window is in the bright class, and the tile turns light.
class ConstantTile : public ::testing::TestWithParam<int> {};

TEST_P(ConstantTile, BecomesLightWithItsOwnLevelAsThreshold) {
  const auto g = static_cast<uint8_t>(GetParam());
  Plane p(8, 8, g, 1);
  qr_binarize(p.get());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->tile_threshold[i], g) << "tile " << i;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p.bin(x, y), 0) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ConstantTile, ::testing::Values(0, 1, 40, 128, 254, 255));

// A pixel that lowers the minimum is never compared with the maximum.
struct TileOrderCase {
  uint8_t pixels[4];  // tile (0, 0) of an 8 x 8 picture, in visiting order
  uint8_t threshold;
};

class TileThresholdOrder : public ::testing::TestWithParam<TileOrderCase> {};

TEST_P(TileThresholdOrder, FollowsTheVisitingOrder) {
  const TileOrderCase& c = GetParam();
  Plane p(8, 8, 77);
  p.grey(0, 0) = c.pixels[0];
  p.grey(1, 0) = c.pixels[1];
  p.grey(0, 1) = c.pixels[2];
  p.grey(1, 1) = c.pixels[3];
  uint8_t thresholds[16] = {};
  qr_tile_thresholds(p.get(), 4, thresholds);
  EXPECT_EQ(thresholds[0], c.threshold);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(thresholds[i], 77) << "tile " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TileThresholdOrder,
    ::testing::Values(TileOrderCase{{200, 150, 100, 50}, 25},   // only darker: max stays 0
                      TileOrderCase{{50, 100, 150, 200}, 125},  // only brighter
                      TileOrderCase{{200, 50, 100, 150}, 100},  // first pixel never the max
                      TileOrderCase{{255, 0, 0, 0}, 127},       // 255 first is the max
                      TileOrderCase{{10, 10, 10, 10}, 10}));

// The tile rule pixel by pixel in visiting order, for tiles of any content.
uint8_t threshold_by_the_visiting_order(Plane& p, int x0, int y0, int tw, int th) {
  int min = 255;
  int max = 0;
  for (int y = y0; y < y0 + th; ++y) {
    for (int x = x0; x < x0 + tw; ++x) {
      const uint8_t v = p.grey(x, y);
      if (v < min) {
        min = v;
      } else if (v > max) {
        max = v;
      }
    }
  }
  return static_cast<uint8_t>((min + max) / 2);
}

TEST(TileThresholds, MatchTheVisitingOrderRuleOnAnyContent) {
  struct Case {
    const char* name;
    int width;
    int height;
  };
  // Tiles of 3 x 2 up to 40 x 25 pixels.
  const Case cases[] = {{"small_tiles", 12, 8}, {"odd_tiles", 103, 61}, {"wide", 160, 100}};
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (const Case& c : cases) {
    for (int trial = 0; trial < 40; ++trial) {
      Plane p(c.width, c.height);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) p.grey(x, y) = static_cast<uint8_t>(next());
      }
      const int tw = c.width / 4;
      const int th = c.height / 4;
      // Tiles that open with a falling run of varying length, some running
      // over a row end or through the whole tile, some starting at 255.
      for (int tile = 0; tile < 16; ++tile) {
        const int x0 = (tile % 4) * tw;
        const int y0 = (tile / 4) * th;
        const int run = static_cast<int>(next()) % (tw * th + 1);
        int level = trial % 3 == 0 ? 255 : 200 + static_cast<int>(next() % 55);
        for (int k = 0; k < run && level >= 0; ++k, level -= 1 + static_cast<int>(next() % 3)) {
          p.grey(x0 + k % tw, y0 + k / tw) = static_cast<uint8_t>(level);
        }
      }
      uint8_t thresholds[16] = {};
      qr_tile_thresholds(p.get(), 4, thresholds);
      for (int tile = 0; tile < 16; ++tile) {
        ASSERT_EQ(thresholds[tile],
                  threshold_by_the_visiting_order(p, (tile % 4) * tw, (tile / 4) * th, tw, th))
            << c.name << " trial " << trial << " tile " << tile;
      }
    }
  }
}

TEST(TileThresholds, TileCountZeroWritesNothing) {
  Plane p(8, 8, 0);
  uint8_t thresholds[16];
  std::fill(std::begin(thresholds), std::end(thresholds), uint8_t{42});
  qr_tile_thresholds(p.get(), 0, thresholds);
  for (uint8_t t : thresholds) EXPECT_EQ(t, 42);
}

// Tile threshold 110 everywhere; the left half of a 16 x 16 picture is `low`,
// the right half `high`, and pixel (8, 8) is `probe`. Its window reaches three
// columns of the left half, so the local threshold differs from 110.
struct BandCase {
  const char* name;
  uint8_t low;
  uint8_t high;
  uint8_t probe;
  uint8_t expected;
};

class AmbiguityBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(AmbiguityBand, OnlyPixelsWithinTenLevelsGoThroughTheWindow) {
  const BandCase& c = GetParam();
  Plane p(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) p.grey(x, y) = x < 8 ? c.low : c.high;
  }
  p.grey(8, 8) = c.probe;
  p.use_threshold(110);
  qr_binarize(p.get());
  EXPECT_EQ(p.bin(8, 8), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmbiguityBand,
                         ::testing::Values(
                             // Window means 42 and 120 give 81: light through the window.
                             BandCase{"eleven_below_is_dark_without_window", 40, 120, 99, 1},
                             BandCase{"ten_below_goes_through_window", 40, 120, 100, 0},
                             // Window means 100 and 245 give 172: dark through the window.
                             BandCase{"ten_above_goes_through_window", 100, 250, 120, 1},
                             BandCase{"eleven_above_is_light_without_window", 100, 250, 121, 0},
                             // One class only: the tile threshold decides, and equality is light.
                             BandCase{"equal_to_threshold_is_light", 110, 110, 110, 0},
                             BandCase{"one_below_threshold_is_dark", 109, 109, 109, 1}),
                         [](const ::testing::TestParamInfo<BandCase>& info) {
                           return std::string(info.param.name);
                         });

// A 3 x 1 plane decided at its middle pixel, tile threshold 105: the dark class
// is {100}, the bright class the other two pixels.
struct LocalCase {
  uint8_t grey[3];
  uint8_t expected;
};

class LocalThreshold : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalThreshold, ComparesWithTheMeanOfTheClassMeans) {
  const LocalCase& c = GetParam();
  uint8_t binary[3] = {9, 9, 9};
  qr_local_threshold(c.grey, binary, 1, 3, 1, 0, 6, 6, 105);
  EXPECT_EQ(binary[1], c.expected);
  EXPECT_EQ(binary[0], 9);  // only the pixel itself is written
  EXPECT_EQ(binary[2], 9);
}

INSTANTIATE_TEST_SUITE_P(
    Means, LocalThreshold,
    ::testing::Values(LocalCase{{100, 110, 130}, 0},    // (100 + 120) / 2 = 110: equal is light
                      LocalCase{{100, 110, 134}, 1},    // (100 + 122) / 2 = 111
                      LocalCase{{100, 110, 133}, 0}));  // 243 / 2 truncates to 121: 110

TEST(LocalWindow, ClippedAtTheCorners) {
  // 4 x 4: dark column 0 (20), the rest 200; tile threshold 100. Each corner's
  // window is clipped to the plane; pixel (1, y) then sees both classes.
  std::vector<uint8_t> grey(16, 200);
  for (int y = 0; y < 4; ++y) grey[y * 4] = 20;
  std::vector<uint8_t> binary(16, 9);
  for (int y : {0, 3}) {
    for (int x : {0, 1, 3}) qr_local_threshold(grey.data(), binary.data(), 4, 4, x, y, 6, 6, 100);
  }
  for (int y : {0, 3}) {
    EXPECT_EQ(binary[y * 4 + 0], 1);  // 20 < (20 + 200) / 2
    EXPECT_EQ(binary[y * 4 + 1], 0);
    EXPECT_EQ(binary[y * 4 + 3], 0);
  }
}

// The window rule written out pixel by pixel, for any window size: the means
// of the pixels below the threshold and of the others, when both exist.
uint8_t plain_local_threshold(const std::vector<uint8_t>& grey, int height, int width, int x, int y,
                              int window_h, int window_w, uint8_t threshold) {
  uint64_t sums[2] = {0, 0};
  uint64_t counts[2] = {0, 0};
  for (int64_t wy = int64_t{y} - window_h / 2; wy <= int64_t{y} + window_h / 2; ++wy) {
    for (int64_t wx = int64_t{x} - window_w / 2; wx <= int64_t{x} + window_w / 2; ++wx) {
      if (wy < 0 || wy >= height || wx < 0 || wx >= width) continue;
      const uint8_t g = grey[static_cast<size_t>(wy * width + wx)];
      sums[g < threshold ? 0 : 1] += g;
      ++counts[g < threshold ? 0 : 1];
    }
  }
  uint64_t local = threshold;
  if (counts[0] != 0 && counts[1] != 0) local = (sums[0] / counts[0] + sums[1] / counts[1]) / 2;
  return grey[static_cast<size_t>(y) * width + x] < local ? 1 : 0;
}

TEST(LocalWindow, MatchesThePlainRuleForEveryWindowSize) {
  const int width = 23;
  const int height = 17;
  uint32_t seed = 99;
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
  for (uint8_t& g : grey) {
    seed = seed * 1664525u + 1013904223u;
    g = static_cast<uint8_t>(90 + (seed >> 24) % 60);
  }
  for (const int window : {-5, -3, -1, 0, 1, 2, 3, 6, 7, 13, 40}) {
    for (const int threshold : {0, 100, 120, 135, 255}) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const auto t = static_cast<uint8_t>(threshold);
          const int window_w = window + 1;
          std::vector<uint8_t> binary(grey.size(), 9);
          qr_local_threshold(grey.data(), binary.data(), height, width, x, y, window, window_w, t);
          ASSERT_EQ(binary[static_cast<size_t>(y) * width + x],
                    plain_local_threshold(grey, height, width, x, y, window, window_w, t))
              << "window " << window << " x " << window_w << " at " << x << "," << y
              << " threshold " << threshold;
        }
      }
    }
  }
  // Windows wider than the plane take all of it, however wide.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::vector<uint8_t> binary(grey.size(), 9);
      qr_local_threshold(grey.data(), binary.data(), height, width, x, y, INT32_MAX, INT32_MAX,
                         120);
      ASSERT_EQ(binary[static_cast<size_t>(y) * width + x],
                plain_local_threshold(grey, height, width, x, y, 2 * height, 2 * width, 120))
          << x << "," << y;
    }
  }
}

// Binarisation writes the tile area only: columns right of 4 * (width / 4)
// and rows below 4 * (height / 4) keep whatever they held.
struct MarginCase {
  int width;
  int height;
};

class Margins : public ::testing::TestWithParam<MarginCase> {};

TEST_P(Margins, StayUnwritten) {
  const MarginCase& c = GetParam();
  Plane p(c.width, c.height, 0, 7);
  // A dark left half and a light right half, so tile-area pixels get 0 and 1.
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) p.grey(x, y) = x < c.width / 2 ? 0 : 255;
  }
  qr_binarize(p.get());
  const int tile_w = c.width / 4 * 4;
  const int tile_h = c.height / 4 * 4;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (x < tile_w && y < tile_h) {
        ASSERT_LE(p.bin(x, y), 1) << x << "," << y;
      } else {
        ASSERT_EQ(p.bin(x, y), 7) << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Margins,
                         ::testing::Values(MarginCase{10, 7}, MarginCase{10, 10},
                                           MarginCase{16, 16}, MarginCase{3, 3}, MarginCase{1, 1},
                                           MarginCase{3, 1000}, MarginCase{1000, 3},
                                           MarginCase{1001, 5}));

TEST(Binarize, SeparatesDarkAndLightTiles) {
  // Two grey levels per tile, far from each other: plain comparison.
  Plane p(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) p.grey(x, y) = (x + y) % 2 == 0 ? 30 : 220;
  }
  qr_binarize(p.get());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->tile_threshold[i], 125) << "tile " << i;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(p.bin(x, y), (x + y) % 2 == 0 ? 1 : 0);
  }
}

// Finer tile grids, up to the record's room of 16 x 16: every tile gets its
// own threshold, row-major, and decides its own pixels; a count beyond the
// room leaves the planes alone.
class TileGrid : public ::testing::TestWithParam<int> {};

TEST_P(TileGrid, EveryTileHasItsOwnThreshold) {
  const int n = GetParam();
  const int side = 32;
  const int tile = side / n;
  Plane p(side, side, 0, 7);
  p->tile_count = n;
  auto low = [&](int x, int y) { return static_cast<uint8_t>((y / tile * n + x / tile) % 200); };
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) p.grey(x, y) = (x + y) % 2 == 0 ? low(x, y) : 250;
  }
  qr_binarize(p.get());
  if (n > kQrMaxTilesPerSide) {
    EXPECT_EQ(p.bin(0, 0), 7);
    EXPECT_EQ(p.bin(side - 1, side - 1), 7);
    return;
  }
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      EXPECT_EQ(p->tile_threshold[r * n + c], (low(c * tile, r * tile) + 250) / 2)
          << "tile " << r << "," << c;
    }
  }
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) EXPECT_EQ(p.bin(x, y), (x + y) % 2 == 0 ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, TileGrid, ::testing::Values(1, 4, 8, 16, 32));

TEST(Binarize, KeepsTheDeskewThresholds) {
  Plane p(8, 8, 100);
  uint8_t fixed[16];
  for (int i = 0; i < 16; ++i) fixed[i] = static_cast<uint8_t>(i % 2 == 0 ? 150 : 50);
  p.use_thresholds(fixed);
  qr_binarize(p.get());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->tile_threshold[i], fixed[i]);
  // Tile (0, 0) threshold 150: 100 is dark; tile (0, 1) threshold 50: light.
  EXPECT_EQ(p.bin(0, 0), 1);
  EXPECT_EQ(p.bin(2, 0), 0);
}

TEST(Binarize, WithoutTilesOrPlanesDoesNothing) {
  Plane p(8, 8, 0, 7);
  p->tile_count = 0;
  qr_binarize(p.get());
  EXPECT_EQ(p.bin(0, 0), 7);
  QrImage empty{};
  qr_image_init(&empty);
  qr_binarize(&empty);  // no planes: nothing to read or write
  EXPECT_EQ(empty.grey, nullptr);
}

// Every sum a window of up to 49 pixels can hold, against every count.
TEST(LocalWindow, QuotientIsTheIntegerDivisionForEveryWindowSum) {
  int wrong = 0;
  for (uint32_t count = 1; count <= 49; ++count) {
    for (uint32_t sum = 0; sum <= 49 * 255; ++sum) {
      wrong += qr_window_quotient(sum, count) != sum / count ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The binary plane the pixel rule gives: each tile pixel decided by its tile
// threshold, or by qr_local_threshold's 7 x 7 window when within 10 levels of
// it. Whatever binarisation does to be quick must give exactly this.
std::vector<uint8_t> binary_by_the_pixel_rule(Plane& p) {
  const int w = p.width();
  const int h = p.height();
  std::vector<uint8_t> out(p->binary, p->binary + static_cast<size_t>(w) * h);
  uint8_t thresholds[16] = {};
  if (p->rotated == 0) {
    qr_tile_thresholds(p.get(), 4, thresholds);
  } else {
    std::memcpy(thresholds, p->tile_threshold, sizeof thresholds);
  }
  const int tw = w / 4;
  const int th = h / 4;
  for (int y = 0; y < 4 * th; ++y) {
    for (int x = 0; x < 4 * tw; ++x) {
      const uint8_t t = thresholds[(y / th) * 4 + x / tw];
      const uint8_t v = p.grey(x, y);
      if (std::abs(v - t) <= 10) {
        qr_local_threshold(p->grey, out.data(), h, w, x, y, 6, 6, t);
      } else {
        out[static_cast<size_t>(y) * w + x] = v < t ? 1 : 0;
      }
    }
  }
  return out;
}

enum class Texture {
  kNarrowNoise,
  kGradientNoise,
  kTwoLevelSoftEdges,
  kFlatBesideMixed,  // flat tiles whose windows reach into tiles of both classes
  kBlank,
};

struct PixelRuleCase {
  const char* name;
  int width;
  int height;
  Texture texture;
  bool deskewed;
};

class BinarizePixelRule : public ::testing::TestWithParam<PixelRuleCase> {};

TEST_P(BinarizePixelRule, GivesThePlaneOfThePixelRule) {
  const PixelRuleCase& c = GetParam();
  Plane p(c.width, c.height, 0, 7);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      int v = 0;
      switch (c.texture) {
        case Texture::kNarrowNoise:  // almost every pixel within the band
          v = 120 + static_cast<int>(next() % 24);
          break;
        case Texture::kGradientNoise:
          v = (x * 200) / c.width + 20 + static_cast<int>(next() % 30);
          break;
        case Texture::kTwoLevelSoftEdges:  // few pixels within the band
          v = ((x / 5 + y / 5) % 2 == 0) ? 30 : 220;
          if (x % 5 == 0 && next() % 2 == 0) v = 110 + static_cast<int>(next() % 40);
          break;
        case Texture::kFlatBesideMixed:
          // Flat tiles of 50 (one of 51 here and there, still threshold 50)
          // beside tiles of 48 and 255: a flat pixel near the border sees a
          // window mean above 50 and turns dark.
          if ((x / (c.width / 4) + y / (c.height / 4)) % 2 == 0) {
            v = next() % 8 == 0 ? 51 : 50;
          } else {
            v = next() % 2 == 0 ? 48 : 255;
          }
          break;
        case Texture::kBlank:
          v = 255;
          break;
      }
      p.grey(x, y) = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  if (c.deskewed) {
    uint8_t fixed[16];
    for (int i = 0; i < 16; ++i) fixed[i] = static_cast<uint8_t>(115 + 3 * i);
    p.use_thresholds(fixed);
  }
  const std::vector<uint8_t> expected = binary_by_the_pixel_rule(p);
  qr_binarize(p.get());
  int differences = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      differences += p.bin(x, y) != expected[static_cast<size_t>(y) * c.width + x];
    }
  }
  EXPECT_EQ(differences, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Planes, BinarizePixelRule,
    ::testing::Values(
        PixelRuleCase{"narrow_noise", 97, 83, Texture::kNarrowNoise, false},
        PixelRuleCase{"narrow_noise_wide_tiles", 2150, 41, Texture::kNarrowNoise, false},
        PixelRuleCase{"narrow_noise_deskewed", 64, 64, Texture::kNarrowNoise, true},
        PixelRuleCase{"gradient_noise", 1100, 60, Texture::kGradientNoise, false},
        PixelRuleCase{"soft_edges", 203, 150, Texture::kTwoLevelSoftEdges, false},
        PixelRuleCase{"soft_edges_wide", 1400, 30, Texture::kTwoLevelSoftEdges, false},
        PixelRuleCase{"tiles_narrower_than_the_window", 13, 90, Texture::kNarrowNoise, false},
        PixelRuleCase{"tiles_one_row_high", 300, 7, Texture::kNarrowNoise, false},
        PixelRuleCase{"plane_of_one_pixel_per_tile", 4, 4, Texture::kNarrowNoise, false},
        PixelRuleCase{"flat_beside_mixed", 64, 48, Texture::kFlatBesideMixed, false},
        PixelRuleCase{"flat_beside_mixed_wide_tiles", 1400, 40, Texture::kFlatBesideMixed, false},
        PixelRuleCase{"blank", 60, 60, Texture::kBlank, false}),
    [](const ::testing::TestParamInfo<PixelRuleCase>& info) { return info.param.name; });

}  // namespace
