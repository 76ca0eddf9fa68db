#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_resample.h"
#include "conditioning/qr_threshold.h"

using namespace qrscan;

namespace {

using condtest::Plane;

// Cubic convolution kernel with a = -1, from its definition.
double kernel(double t) {
  t = std::fabs(t);
  if (t <= 1.0) return t * t * t - 2.0 * t * t + 1.0;
  if (t < 2.0) return -t * t * t + 5.0 * t * t - 8.0 * t + 4.0;
  return 0.0;
}

// Interpolation with the edge pixels repeated, for points with non-negative
// fractions inside the picture.
double reference_bicubic(Plane& p, double x, double y) {
  const int ix = static_cast<int>(x);
  const int iy = static_cast<int>(y);
  double v = 0.0;
  for (int r = -1; r <= 2; ++r) {
    const int sy = std::clamp(iy + r, 0, p.height() - 1);
    for (int c = -1; c <= 2; ++c) {
      const int sx = std::clamp(ix + c, 0, p.width() - 1);
      v += p.grey(sx, sy) * kernel(x - (ix + c)) * kernel(y - (iy + r));
    }
  }
  return std::clamp(v, 0.0, 255.0);
}

Plane textured(int width, int height) {
  Plane p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      p.grey(x, y) = static_cast<uint8_t>((x * 37 + y * 71 + 13) % 256);
  }
  return p;
}

TEST(Bicubic, AtIntegerPositionsReturnsThePixel) {
  Plane p = textured(6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      float v = -1.0f;
      qr_bicubic(&v, p.get(), static_cast<float>(x), static_cast<float>(y));
      EXPECT_EQ(v, static_cast<float>(p.grey(x, y))) << x << "," << y;
    }
  }
}

struct Point {
  float x;
  float y;
};

class BicubicInside : public ::testing::TestWithParam<Point> {};

// The edge cases are the last two columns and rows, where the samples past the
// edge repeat the edge pixel instead of reading the next row or past the plane.
TEST_P(BicubicInside, MatchesTheEdgeRepeatingConvolution) {
  Plane p = textured(6, 5);
  const Point pt = GetParam();
  float v = -1.0f;
  qr_bicubic(&v, p.get(), pt.x, pt.y);
  EXPECT_NEAR(v, reference_bicubic(p, pt.x, pt.y), 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Points, BicubicInside,
                         ::testing::Values(Point{2.3f, 1.7f}, Point{0.25f, 0.75f},
                                           Point{4.5f, 3.5f}, Point{5.5f, 4.25f}, Point{5.0f, 2.6f},
                                           Point{1.0f, 4.9f}, Point{5.99f, 4.99f},
                                           Point{3.125f, 0.0f}));

// The interpolation in single precision as defined: kernel weights per axis,
// each column summed top to bottom, the columns left to right, edge pixels
// repeated. The sampler must give these very bits wherever it reads.
float bicubic_in_order(Plane& p, float x, float y) {
  const auto inner = [](float t) { return 1.0f - 2.0f * t * t + t * t * t; };
  const auto outer = [](float t) { return 4.0f - 8.0f * t + 5.0f * t * t - t * t * t; };
  const int ix = static_cast<int>(x);
  const int iy = static_cast<int>(y);
  const float fx = x - static_cast<float>(ix);
  const float fy = y - static_cast<float>(iy);
  const float wx[4] = {outer(fx + 1.0f), inner(fx), inner(1.0f - fx), outer(2.0f - fx)};
  const float wy[4] = {outer(fy + 1.0f), inner(fy), inner(1.0f - fy), outer(2.0f - fy)};
  float v = 0.0f;
  for (int c = 0; c < 4; ++c) {
    const int sx = std::clamp(ix - 1 + c, 0, p.width() - 1);
    float column = 0.0f;
    for (int r = 0; r < 4; ++r) {
      const int sy = std::clamp(iy - 1 + r, 0, p.height() - 1);
      column += static_cast<float>(p.grey(sx, sy)) * wy[r];
    }
    v += column * wx[c];
  }
  return std::clamp(v, 0.0f, 255.0f);
}

TEST(Bicubic, GivesTheSinglePrecisionSumsBitForBit) {
  Plane p(23, 19);
  uint32_t seed = 5;
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 23; ++x) {
      seed = seed * 1664525u + 1013904223u;
      p.grey(x, y) = static_cast<uint8_t>(seed >> 24);
    }
  }
  int checked = 0;
  for (int k = 0; k < 4000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) * 23.0f;
    seed = seed * 1664525u + 1013904223u;
    const float y = static_cast<float>(seed >> 8) / static_cast<float>(1 << 24) * 19.0f;
    if (x >= 23.0f || y >= 19.0f) continue;
    float v = -1.0f;
    qr_bicubic(&v, p.get(), x, y);
    const float expected = bicubic_in_order(p, x, y);
    ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << x << "," << y;
    ++checked;
  }
  EXPECT_GT(checked, 3900);
}

class BicubicOutside : public ::testing::TestWithParam<Point> {};

TEST_P(BicubicOutside, IsZero) {
  Plane p(6, 5, 200);
  const Point pt = GetParam();
  float v = -1.0f;
  qr_bicubic(&v, p.get(), pt.x, pt.y);
  EXPECT_EQ(v, 0.0f);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Points, BicubicOutside,
                         ::testing::Values(Point{6.0f, 2.0f}, Point{2.0f, 5.0f}, Point{-1.0f, 2.0f},
                                           Point{2.0f, -1.5f}, Point{1e30f, 1.0f},
                                           Point{-1e30f, 1.0f}, Point{kNaN, 1.0f},
                                           Point{1.0f, kInf}, Point{-kInf, -kInf}));

TEST(Bicubic, BetweenMinusOneAndZeroUsesTheFirstPixel) {
  // Truncation gives index 0 and a negative fraction; the kernel weights still
  // sum to one, so a constant picture keeps its level.
  Plane p(6, 5, 200);
  float v = 0.0f;
  qr_bicubic(&v, p.get(), -0.5f, -0.75f);
  EXPECT_NEAR(v, 200.0f, 1e-3);
}

struct ClipCase {
  float x;
  float expected;
};

class BicubicClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(BicubicClip, OvershootAtASharpEdgeIsClipped) {
  // Columns 0..2 black, 3..5 white: the kernel overshoots by 1/8 of the step.
  Plane p(6, 4, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 3; x < 6; ++x) p.grey(x, y) = 255;
  }
  float v = -1.0f;
  qr_bicubic(&v, p.get(), GetParam().x, 1.0f);
  EXPECT_EQ(v, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sides, BicubicClip,
                         ::testing::Values(ClipCase{3.5f, 255.0f}, ClipCase{1.5f, 0.0f}));

// A 10 x 10 picture of grey 100: tiles of 2 x 2 pixels, columns and rows 8 and
// 9 in the margin.
struct SampleCase {
  const char* name;
  float x;
  float y;
  uint8_t expected;
};

class SampleBinary : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleBinary, ComparesWithTheNearestTile) {
  const SampleCase& c = GetParam();
  Plane p(10, 10, 100);
  uint8_t thresholds[16];
  std::fill(std::begin(thresholds), std::end(thresholds), uint8_t{60});
  thresholds[3] = 0;    // top-right tile
  thresholds[5] = 100;  // tile row 1, column 1
  thresholds[6] = 101;  // tile row 1, column 2
  thresholds[12] = 0;   // bottom-left tile
  thresholds[15] = 150;
  p.use_thresholds(thresholds);
  uint8_t out = 9;
  qr_sample_binary(&out, p.get(), c.x, c.y);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SampleBinary,
    ::testing::Values(SampleCase{"inside_above_threshold", 1.0f, 1.0f, 0},
                      SampleCase{"equal_to_threshold_is_light", 2.0f, 2.0f, 0},
                      SampleCase{"below_threshold_is_dark", 4.0f, 2.0f, 1},
                      SampleCase{"margin_uses_last_tile", 9.0f, 9.0f, 1},
                      SampleCase{"before_the_picture_is_dark", -5.0f, -5.0f, 1},
                      SampleCase{"past_the_corner_is_dark", 20.0f, 20.0f, 1},
                      SampleCase{"zero_threshold_is_never_dark", 20.0f, -3.0f, 0},
                      SampleCase{"other_corner_zero_threshold", -3.0f, 20.0f, 0},
                      SampleCase{"not_a_number", kNaN, kNaN, 1}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

struct NarrowCase {
  int width;
  int height;
  float x;
  float y;
};

class SampleBinaryNarrow : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(SampleBinaryNarrow, TilesOfSizeZeroUseTheLastTile) {
  // Narrower or lower than four pixels: the tiles have no width or height and
  // every pixel lies in the margin.
  const NarrowCase& c = GetParam();
  Plane p(c.width, c.height, 100);
  uint8_t thresholds[16];
  for (int i = 0; i < 16; ++i) thresholds[i] = static_cast<uint8_t>(i * 16);
  p.use_thresholds(thresholds);
  uint8_t out = 9;
  qr_sample_binary(&out, p.get(), c.x, c.y);
  int32_t tx = c.width < 4 ? 3 : std::min(3, static_cast<int>(c.x) / (c.width / 4));
  int32_t ty = c.height < 4 ? 3 : std::min(3, static_cast<int>(c.y) / (c.height / 4));
  EXPECT_EQ(out, 100 < thresholds[ty * 4 + tx] ? 1 : 0) << "tile " << ty * 4 + tx;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SampleBinaryNarrow,
                         ::testing::Values(NarrowCase{3, 3, 1.0f, 1.0f},
                                           NarrowCase{1, 1, 0.0f, 0.0f},
                                           NarrowCase{3, 1000, 1.5f, 100.0f},
                                           NarrowCase{3, 1000, 2.0f, 999.0f},
                                           NarrowCase{1000, 3, 300.0f, 2.0f}));

// The classification as first defined: the interpolated value against the
// threshold of the tile found by whole divisions.
uint8_t plain_sample(const QrImage* image, float x, float y) {
  const int n = image->tile_count;
  if (n < 1 || n > kQrMaxTilesPerSide) return 0;
  const auto tile = [n](float pos, int32_t size) {
    int32_t p = 0;
    if (std::isfinite(pos) && pos < 2147483648.0f && pos > -2147483649.0f) {
      p = static_cast<int32_t>(pos);
    } else {
      p = pos > 0.0f ? std::numeric_limits<int32_t>::max() : 0;
    }
    if (p < 0) return 0;
    if (size <= 0) return n - 1;
    return std::min(p / size, n - 1);
  };
  const int t = image->tile_threshold[tile(y, image->height / n) * n + tile(x, image->width / n)];
  float v = 0.0f;
  qr_bicubic(&v, image, x, y);
  return v < static_cast<float>(t) ? 1 : 0;
}

uint8_t fast_sample(const QrImage* image, float x, float y) {
  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, image);
  return qr_binary_sample(&sampler, x, y);
}

// Fractions where the kernel weights sum furthest from 1 and where they
// change shape, and the extremes of [0, 1).
std::vector<float> probe_fractions() {
  std::vector<float> f = {0.0f,        1e-7f, 0x1.436c12p-4f, 0.1f, 0.125f, 0.2f,  0.25f, 0.3f,
                          1.0f / 3.0f, 0.4f,  0.5f,           0.6f, 0.7f,   0.75f, 0.9f,  0.99f};
  f.push_back(std::nextafter(1.0f, 0.0f));
  uint32_t seed = 11;
  for (int k = 0; k < 23; ++k) {
    seed = seed * 1664525u + 1013904223u;
    f.push_back(static_cast<float>(seed >> 8) / static_cast<float>(1 << 24));
  }
  return f;
}

TEST(SampleBinary, EqualNeighbourhoodsClassifyAsTheInterpolationDoes) {
  // Sixteen equal pixels take a shortcut; it must agree with the full sum for
  // every grey level against the thresholds next to it and at the ends.
  const std::vector<float> fractions = probe_fractions();
  Plane p(8, 8);
  int dark_at_equal = 0;
  for (int g = 0; g <= 255; ++g) {
    std::memset(p->grey, g, 64);
    for (const int t : {g - 1, g, g + 1, 0, 128, 255}) {
      if (t < 0 || t > 255) continue;
      p.use_threshold(static_cast<uint8_t>(t));
      for (const float fx : fractions) {
        for (const float fy : fractions) {
          const float x = 3.0f + fx;
          const float y = 2.0f + fy;
          const uint8_t expected = plain_sample(p.get(), x, y);
          ASSERT_EQ(fast_sample(p.get(), x, y), expected) << g << " " << t << " " << x << "," << y;
          if (t == g && expected == 1) ++dark_at_equal;
        }
      }
    }
  }
  // Weight sums just below 1 make an equal threshold dark at some points: the
  // cases above include the ones a careless shortcut gets wrong.
  EXPECT_GT(dark_at_equal, 0);
}

TEST(SampleBinary, OneDifferentPixelInTheNeighbourhoodIsInterpolated) {
  // Grey 100 against threshold 101 is dark; one pixel of 0 or 255 anywhere in
  // the 4 x 4 neighbourhood moves the value across for one of the two.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      int flips = 0;
      for (const uint8_t odd : {uint8_t{0}, uint8_t{255}}) {
        Plane p(8, 8, 100);
        p.use_threshold(101);
        p.grey(2 + c, 3 + r) = odd;
        const uint8_t expected = plain_sample(p.get(), 3.5f, 4.5f);
        EXPECT_EQ(fast_sample(p.get(), 3.5f, 4.5f), expected) << r << "," << c << " " << int{odd};
        if (expected == 0) ++flips;
      }
      EXPECT_EQ(flips, 1) << "pixel " << r << "," << c;
    }
  }
}

// The kernel weights of one axis as written: each piece evaluated on its own.
void plain_weights(float f, float w[4]) {
  const auto inner = [](float t) { return 1.0f - 2.0f * t * t + t * t * t; };
  const auto outer = [](float t) { return 4.0f - 8.0f * t + 5.0f * t * t - t * t * t; };
  w[0] = outer(f + 1.0f);
  w[1] = inner(f);
  w[2] = inner(1.0f - f);
  w[3] = outer(2.0f - f);
}

void fast_weights(float f, float w[4]) {
#if defined(__SSE2__)
  _mm_storeu_ps(w, qr_cubic_weights(f));
#else
  qr_cubic_weights(f, w);
#endif
}

TEST(CubicWeights, MatchTheKernelPiecesBitForBit) {
  // Every 251st float of [0, 1) and its negative (the fractions of points
  // between -1 and 0), and the probe fractions.
  std::vector<float> fractions = probe_fractions();
  for (uint32_t bits = 0; bits < 0x3f800000u; bits += 251) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    fractions.push_back(f);
    fractions.push_back(-f);
  }
  for (const float f : fractions) {
    float expected[4];
    float seen[4];
    plain_weights(f, expected);
    fast_weights(f, seen);
    ASSERT_EQ(std::memcmp(seen, expected, sizeof seen), 0) << f;
  }
}

TEST(SampleBinary, CellClassificationMatchesTheClippedSum) {
  // Neighbourhoods of random grey, of two levels in random patterns (sharp
  // edges, whose overshoot leaves 0 .. 255), of a single level, and all zero;
  // every threshold against the interpolation clipped as qr_bicubic clips it.
  uint32_t seed = 17;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<float> fractions = probe_fractions();
  for (int k = 0; k < 8; ++k) fractions.push_back(static_cast<float>(next()) / (1 << 24));
  int below_zero_at_zero = 0;
  int zero_at_zero = 0;
  for (int n = 0; n < 120; ++n) {
    float pixels[16];
    const int kind = n % 4;
    const auto dark = static_cast<float>(kind == 1 ? 0u : next() % 128);
    const auto light = static_cast<float>(kind == 1 ? 255u : 128 + next() % 128);
    const uint32_t pattern = next();
    for (int i = 0; i < 16; ++i) {
      if (kind == 0) {
        pixels[i] = static_cast<float>(next() % 256);
      } else if (kind <= 2) {
        pixels[i] = (pattern >> i) & 1 ? light : dark;
      } else {
        pixels[i] = n == 3 ? 0.0f : dark;
      }
    }
    for (const float fx : fractions) {
      float wx[4];
      plain_weights(fx, wx);
      for (const float fy : fractions) {
        float wy[4];
        plain_weights(fy, wy);
        float v = 0.0f;
        for (int c = 0; c < 4; ++c) {
          float column = 0.0f;
          for (int r = 0; r < 4; ++r) column += pixels[4 * r + c] * wy[r];
          v += column * wx[c];
        }
        if (v < 0.0f) ++below_zero_at_zero;
        if (v == 0.0f) ++zero_at_zero;
        const float clipped = std::clamp(v, 0.0f, 255.0f);
        for (int t = 0; t <= 255; ++t) {
          const uint8_t expected = clipped < static_cast<float>(t) ? 1 : 0;
          ASSERT_EQ(qr_cell_below_threshold(pixels, fx, fy, t), expected)
              << "neighbourhood " << n << " at " << fx << "," << fy << " threshold " << t;
        }
      }
    }
  }
  // Values below 0 and exact zeros meet threshold 0, where clipping decides.
  EXPECT_GT(below_zero_at_zero, 0);
  EXPECT_GT(zero_at_zero, 0);
}

TEST(SampleBinary, FindsTheTileOfEveryPositionAsDivisionDoes) {
  // Grey 128 is dark against 255 and light against 0, so eight threshold
  // patterns spell out the tile index the sampler used, bit by bit.
  const int sizes[][2] = {{1, 1}, {3, 40}, {17, 5}, {32, 32}, {47, 61}, {64, 100}, {255, 7}};
  for (const auto& size : sizes) {
    Plane p(size[0], size[1], 128);
    for (int n = 1; n <= kQrMaxTilesPerSide; ++n) {
      p->tile_count = n;
      std::vector<float> xs = {-1e30f, -3.0f, -0.5f, kNaN, 1e30f, 3e9f, 2147483520.0f};
      for (int i = -2; i <= size[0] + 2; ++i) {
        xs.push_back(static_cast<float>(i));
        xs.push_back(static_cast<float>(i) + 0.75f);
      }
      std::vector<float> ys = {-2.5f, kNaN, 1e20f, static_cast<float>(size[1]) - 0.25f};
      for (int i = 0; i <= size[1]; i += 3) ys.push_back(static_cast<float>(i) + 0.5f);
      for (const float y : ys) {
        for (const float x : xs) {
          int seen = 0;
          int wanted = 0;
          for (int bit = 0; bit < 8; ++bit) {
            for (int k = 0; k < n * n; ++k) p->tile_threshold[k] = (k >> bit) & 1 ? 255 : 0;
            seen |= fast_sample(p.get(), x, y) << bit;
            wanted |= plain_sample(p.get(), x, y) << bit;
          }
          ASSERT_EQ(seen, wanted) << size[0] << "x" << size[1] << " n " << n << " at " << x << ","
                                  << y;
        }
      }
    }
  }
}

TEST(SampleBinary, OneSamplerAlongATraceAgreesPointByPoint) {
  // A sampler keeps the last cell it read: small steps revisit it, leave the
  // picture and come back, cross tiles, and pass over blocks of one grey
  // level, some equal to their tile's threshold.
  Plane p(37, 29);
  uint32_t seed = 3;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int y = 0; y < 29; ++y) {
    for (int x = 0; x < 37; ++x) {
      const bool block = (x / 6 + y / 5) % 2 == 0;
      p.grey(x, y) = block ? static_cast<uint8_t>(90 + 10 * (x / 6)) : static_cast<uint8_t>(next());
    }
  }
  uint8_t thresholds[16];
  for (int i = 0; i < 16; ++i) thresholds[i] = static_cast<uint8_t>(90 + 10 * (i % 4) + i / 4);
  p.use_thresholds(thresholds);

  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, p.get());
  int dark = 0;
  int points = 0;
  for (float row = -1.5f; row < 31.0f; row += 0.83f) {
    float y = row;
    for (float x = -2.0f; x < 40.0f; x += 0.07f) {
      y += (next() % 3 == 0) ? 0.05f : 0.0f;
      const uint8_t expected = plain_sample(p.get(), x, y);
      ASSERT_EQ(qr_binary_sample(&sampler, x, y), expected) << x << "," << y;
      dark += expected;
      ++points;
    }
  }
  EXPECT_GT(dark, points / 10);
  EXPECT_LT(dark, points - points / 10);
}

TEST(SampleBinary, PicturesWithoutAUsableTileGridAreLight) {
  Plane p(10, 10, 0);
  p.use_threshold(200);
  for (const int n : {0, -1, kQrMaxTilesPerSide + 1}) {
    p->tile_count = n;
    EXPECT_EQ(fast_sample(p.get(), 5.0f, 5.0f), 0) << n;
    uint8_t out = 9;
    qr_sample_binary(&out, p.get(), 5.0f, 5.0f);
    EXPECT_EQ(out, 0) << n;
  }
}

// Without rotation the canvas is the picture: the tile area keeps its grey
// values, the margins become white, the thresholds are those of the picture.
class IdentityDeskew : public ::testing::TestWithParam<Point> {};

TEST_P(IdentityDeskew, KeepsTheTileAreaAndWhitensTheMargins) {
  const Point pivot = GetParam();
  Plane p = textured(10, 7);
  std::vector<uint8_t> before(p->grey, p->grey + 70);
  uint8_t expected_thresholds[16] = {};
  qr_tile_thresholds(p.get(), 4, expected_thresholds);

  ASSERT_EQ(qr_deskew(p.get(), 0.0f, 1.0f, pivot.x, pivot.y), 1);
  ASSERT_EQ(p->width, 10);
  ASSERT_EQ(p->height, 7);
  EXPECT_EQ(p->rotated, 1);
  EXPECT_EQ(p->rot_sin, 0.0f);
  EXPECT_EQ(p->rot_cos, 1.0f);
  EXPECT_EQ(p->orig_width, 10);
  EXPECT_EQ(p->orig_height, 7);
  EXPECT_EQ(p->canvas_origin_x, 0.0f);
  EXPECT_EQ(p->canvas_origin_y, 0.0f);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 10; ++x) {
      const uint8_t expected = (x < 8 && y < 4) ? before[y * 10 + x] : 255;
      EXPECT_EQ(p.grey(x, y), expected) << x << "," << y;
      EXPECT_EQ(p.bin(x, y), 0) << "binary plane cleared to light";
    }
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->tile_threshold[i], expected_thresholds[i]);

  // The binarisation that follows keeps the thresholds the deskew computed.
  qr_binarize(p.get());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p->tile_threshold[i], expected_thresholds[i]);
}

INSTANTIATE_TEST_SUITE_P(Pivots, IdentityDeskew,
                         ::testing::Values(Point{0.0f, 0.0f}, Point{3.7f, 2.2f},
                                           Point{-50.0f, 80.0f}));

// A lent grey plane is read, never freed: the canvas is the one an owned
// plane gives, the image owns it, and the owner's plane keeps its values.
TEST(Deskew, OfALentPlaneLeavesItToItsOwner) {
  Plane owned = textured(12, 9);
  std::vector<uint8_t> owner(owned->grey, owned->grey + 108);
  const std::vector<uint8_t> before = owner;
  const float s = 0.28f;
  const float c = 0.96f;
  ASSERT_EQ(qr_deskew(owned.get(), s, c, 4.0f, 3.0f), 1);

  QrImage lent{};
  qr_image_init(&lent);
  lent.width = 12;
  lent.height = 9;
  lent.grey = owner.data();
  lent.grey_lent = true;
  lent.binary = static_cast<uint8_t*>(std::calloc(owner.size(), 1));
  ASSERT_NE(lent.binary, nullptr);
  ASSERT_EQ(qr_deskew(&lent, s, c, 4.0f, 3.0f), 1);
  EXPECT_EQ(owner, before);
  EXPECT_FALSE(lent.grey_lent);
  ASSERT_EQ(lent.width, owned->width);
  ASSERT_EQ(lent.height, owned->height);
  const size_t canvas = static_cast<size_t>(lent.width) * static_cast<size_t>(lent.height);
  EXPECT_EQ(std::vector<uint8_t>(lent.grey, lent.grey + canvas),
            std::vector<uint8_t>(owned->grey, owned->grey + canvas));
  EXPECT_EQ(std::memcmp(lent.tile_threshold, owned->tile_threshold, 16), 0);
  qr_image_free(&lent);
}

TEST(Deskew, FortyFiveDegreesOfASquareLeavesWhiteCornersOutOfTheThresholds) {
  Plane p(40, 40, 100);
  const float s = std::sqrt(0.5f);
  ASSERT_EQ(qr_deskew(p.get(), s, s, 20.0f, 20.0f), 1);
  // Both diagonals span 40 * sqrt(2) = 56.57: the width is rounded from the
  // second diagonal, the height truncated from the first.
  ASSERT_EQ(p->width, 57);
  ASSERT_EQ(p->height, 56);
  EXPECT_EQ(p.grey(0, 0), 255);
  EXPECT_EQ(p.grey(55, 0), 255);
  EXPECT_EQ(p.grey(0, 55), 255);
  EXPECT_EQ(p.grey(55, 55), 255);
  EXPECT_EQ(p.grey(28, 28), 100);
  EXPECT_EQ(p.grey(28, 2), 100);  // just inside the top corner of the diamond
  // Three corner tiles hold no picture pixel: (255 + 0) / 2. The bottom-right
  // tile holds one, which lowers the minimum and never reaches the maximum.
  // Every other tile is the picture's own level: white fill counted as the
  // maximum would give (100 + 255) / 2 = 177.
  for (int i = 0; i < 16; ++i) {
    const int expected = (i == 0 || i == 3 || i == 12) ? 127 : i == 15 ? 50 : 100;
    EXPECT_EQ(p->tile_threshold[i], expected) << "tile " << i;
  }
}

TEST(Deskew, TurnsTheGivenDirectionHorizontal) {
  // Two dark blocks 15 pixels apart along the direction of 30 degrees.
  const float angle = 30.0f * 3.14159265f / 180.0f;
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float px = 20.0f;
  const float py = 18.0f;
  Plane p(48, 40, 200);
  const float centres[2][2] = {{px, py}, {px + 15.0f * c, py + 15.0f * s}};
  for (const auto& centre : centres) {
    const int cx = static_cast<int>(centre[0] + 0.5f);
    const int cy = static_cast<int>(centre[1] + 0.5f);
    for (int y = cy - 1; y <= cy + 1; ++y) {
      for (int x = cx - 1; x <= cx + 1; ++x) p.grey(x, y) = 0;
    }
  }
  // The canvas starts at the smallest rotated corner coordinates.
  double min_x = 1e9;
  double min_y = 1e9;
  for (double x : {0.0, 48.0}) {
    for (double y : {0.0, 40.0}) {
      min_x = std::min(min_x, (x - px) * c + (y - py) * s + px);
      min_y = std::min(min_y, (y - py) * c - (x - px) * s + py);
    }
  }
  ASSERT_EQ(qr_deskew(p.get(), s, c, px, py), 1);

  // Centroids of the dark pixels left and right of the midpoint.
  const double split = px - min_x + 7.5;
  double sum[2][3] = {};
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      if (p.grey(x, y) >= 128) continue;
      const int side = x < split ? 0 : 1;
      sum[side][0] += x;
      sum[side][1] += y;
      sum[side][2] += 1;
    }
  }
  ASSERT_GT(sum[0][2], 3);
  ASSERT_GT(sum[1][2], 3);
  const double x0 = sum[0][0] / sum[0][2];
  const double y0 = sum[0][1] / sum[0][2];
  const double x1 = sum[1][0] / sum[1][2];
  const double y1 = sum[1][1] / sum[1][2];
  // The blocks were placed at whole pixels, so allow their rounding.
  EXPECT_NEAR(x0, px - min_x, 1.0);
  EXPECT_NEAR(y0, py - min_y, 1.0);
  EXPECT_NEAR(y1, y0, 1.0);
  EXPECT_NEAR(x1 - x0, 15.0, 1.0);
}

struct RotationCase {
  const char* name;
  float sin_a;
  float cos_a;
  float pivot_x;
  float pivot_y;
};

// Pictures for the canvas check: a regular texture, noise, a ramp falling
// 3 grey levels a pixel to the right, which opens every tile of a slightly
// turned canvas with a long strictly falling run of pixels, and flat patches
// (black, white and other levels) whose neighbourhoods are often of one level.
enum class CanvasPicture : uint8_t { kTextured, kNoise, kFallingRamp, kFlatPatches };

Plane canvas_picture(CanvasPicture kind, int width, int height) {
  if (kind == CanvasPicture::kTextured) return textured(width, height);
  Plane p(width, height);
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      if (kind == CanvasPicture::kNoise) {
        p.grey(x, y) = static_cast<uint8_t>(state >> 24);
      } else if (kind == CanvasPicture::kFallingRamp) {
        p.grey(x, y) = static_cast<uint8_t>(std::max(0, 250 - 3 * x));
      } else {
        static constexpr uint8_t kLevels[] = {0, 255, 255, 0, 17, 128, 254, 1, 255};
        p.grey(x, y) = kLevels[static_cast<unsigned>(x / 9 * 7 + y / 9 * 3) % 9];
      }
    }
  }
  return p;
}

using CanvasCase = std::tuple<RotationCase, CanvasPicture, int, QrDeskewLanes>;

std::string canvas_case_name(const ::testing::TestParamInfo<CanvasCase>& info) {
  static constexpr const char* kPictures[] = {"textured", "noise", "falling_ramp", "flat_patches"};
  static constexpr const char* kLanes[] = {"widest", "four", "one"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kPictures[static_cast<int>(std::get<1>(info.param))] + "_" +
         std::to_string(std::get<2>(info.param)) + "_" +
         kLanes[static_cast<int>(std::get<3>(info.param))];
}

// Computed one, four and as many pixels side by side as the processor takes.
class DeskewCanvas : public ::testing::TestWithParam<CanvasCase> {};

// Every canvas pixel whose source point lies in the picture holds the rounded
// interpolation there and counts for its tile's threshold, visited row by row;
// every other pixel is white. The directions include ones longer than 1, as
// whole-pixel segment lengths make them, and ones pointing left or up.
TEST_P(DeskewCanvas, HoldsTheInterpolatedPictureWhereItSamplesIt) {
  const RotationCase& c = std::get<0>(GetParam());
  const CanvasPicture kind = std::get<1>(GetParam());
  const int width = std::get<2>(GetParam());
  const int height = width * 41 / 53;
  Plane source = canvas_picture(kind, width, height);
  Plane p = canvas_picture(kind, width, height);
  ASSERT_EQ(
      qr_deskew_in_lanes(p.get(), c.sin_a, c.cos_a, c.pivot_x, c.pivot_y, std::get<3>(GetParam())),
      1);
  const int n = p->tile_count;
  const int tw = p.width() / n;
  const int th = p.height() / n;
  int sampled = 0;
  for (int r = 0; r < n; ++r) {
    for (int t = 0; t < n; ++t) {
      int min = 255;
      int max = 0;
      for (int y = r * th; y < r * th + th; ++y) {
        for (int x = t * tw; x < t * tw + tw; ++x) {
          const float fx = static_cast<float>(x);
          const float fy = static_cast<float>(y);
          const float sx = fx * c.cos_a - fy * c.sin_a + p->canvas_origin_x;
          const float sy = fx * c.sin_a + fy * c.cos_a + p->canvas_origin_y;
          int expected = 255;
          if (sx >= 0.0f && sy >= 0.0f && static_cast<int>(sx + 0.5f) < source.width() &&
              static_cast<int>(sy + 0.5f) < source.height()) {
            float v = 0.0f;
            qr_bicubic(&v, source.get(), sx, sy);
            expected = static_cast<int>(v + 0.5f);
            ++sampled;
            if (expected < min) {
              min = expected;
            } else if (expected > max) {
              max = expected;
            }
          }
          ASSERT_EQ(p.grey(x, y), expected) << "canvas pixel " << x << "," << y;
          ASSERT_EQ(p.bin(x, y), 0);
        }
      }
      EXPECT_EQ(p->tile_threshold[r * n + t], (min + max) / 2) << "tile " << r << "," << t;
    }
  }
  EXPECT_GT(sampled, width * height / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, DeskewCanvas,
    ::testing::Combine(
        ::testing::Values(RotationCase{"small_turn", 0.05f, 0.99875f, 20.0f, 15.0f},
                          RotationCase{"thirty_degrees", 0.5f, 0.8660254f, 3.0f, 38.0f},
                          RotationCase{"longer_than_one", 1.0f, 1.1f, 30.0f, 29.0f},
                          RotationCase{"shorter_than_one", 0.3f, 0.4f, 10.0f, 10.0f},
                          RotationCase{"pointing_left", 0.6f, -0.8f, 26.0f, 20.0f},
                          RotationCase{"pointing_up", -0.7f, 0.7141428f, 0.0f, 40.0f},
                          RotationCase{"pivot_outside", -0.9f, -0.43588989f, -70.0f, 130.0f}),
        ::testing::Values(CanvasPicture::kTextured, CanvasPicture::kNoise,
                          CanvasPicture::kFallingRamp, CanvasPicture::kFlatPatches),
        ::testing::Values(53, 157),
        ::testing::Values(QrDeskewLanes::kWidest, QrDeskewLanes::kFour, QrDeskewLanes::kOne)),
    canvas_case_name);

struct RefusedCase {
  const char* name;
  float sin_a;
  float cos_a;
  float pivot_x;
};

class DeskewRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DeskewRefused, LeavesTheImageUnchanged) {
  const RefusedCase& c = GetParam();
  Plane p = textured(100, 80);
  uint8_t* grey = p->grey;
  uint8_t* binary = p->binary;
  const std::vector<uint8_t> before(grey, grey + 8000);
  EXPECT_EQ(qr_deskew(p.get(), c.sin_a, c.cos_a, c.pivot_x, 5.0f), 0);
  EXPECT_EQ(p->width, 100);
  EXPECT_EQ(p->height, 80);
  EXPECT_EQ(p->grey, grey);
  EXPECT_EQ(p->binary, binary);
  EXPECT_EQ(p->rotated, 0);
  EXPECT_EQ(std::vector<uint8_t>(p->grey, p->grey + 8000), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeskewRefused,
                         ::testing::Values(RefusedCase{"canvas_too_large", 0.6f, 1e5f, 0.0f},
                                           RefusedCase{"size_overflows", 1e30f, 1e30f, 0.0f},
                                           RefusedCase{"sine_not_a_number", kNaN, 1.0f, 0.0f},
                                           RefusedCase{"infinite_cosine", 0.0f, kInf, 0.0f},
                                           RefusedCase{"infinite_pivot", 0.5f, 0.8f, kInf},
                                           RefusedCase{"empty_canvas", 0.0f, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// Halving: rounded means of 2 x 2 blocks; of odd sides the first row (the
// picture's bottom) and the last column are left out.
struct HalveCase {
  const char* name;
  int width;
  int height;
  std::vector<uint8_t> grey;  // plane order
  int half_width;
  int half_height;
  std::vector<uint8_t> half;
};

class Halve : public ::testing::TestWithParam<HalveCase> {};

TEST_P(Halve, AveragesBlocksFromThePicturesTopLeft) {
  const HalveCase& c = GetParam();
  const QrHalvedPlane h = qr_halve_plane(c.grey.data(), c.width, c.height);
  EXPECT_EQ(h.width, c.half_width);
  EXPECT_EQ(h.height, c.half_height);
  EXPECT_EQ(h.grey, c.half);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Halve,
    ::testing::Values(HalveCase{"even", 4, 2, {0, 1, 10, 20, 1, 1, 30, 40}, 2, 1, {1, 25}},
                      HalveCase{"rounding half up", 2, 2, {1, 1, 0, 0}, 1, 1, {1}},
                      HalveCase{"odd rows", 2, 3, {9, 9, 0, 0, 4, 4}, 1, 1, {2}},
                      HalveCase{"odd columns", 3, 2, {8, 8, 200, 0, 0, 200}, 1, 1, {4}},
                      HalveCase{"one row", 4, 1, {1, 2, 3, 4}, 0, 0, {}},
                      HalveCase{"one column", 1, 4, {1, 2, 3, 4}, 0, 0, {}}),
    [](const ::testing::TestParamInfo<HalveCase>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });
