// The benchmark's picture transforms: every variant count rests on them
// doing exactly what their names say.
#include "bench/bench_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace qrbench;

GreyPicture make(int width, int height, const std::vector<int>& values) {
  GreyPicture p;
  p.width = width;
  p.height = height;
  for (int v : values) p.pixels.push_back(static_cast<uint8_t>(v));
  return p;
}

// Each pixel a distinct value, so that any misplaced pixel shows.
GreyPicture numbered(int width, int height) {
  GreyPicture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) p.pixels.push_back(static_cast<uint8_t>(10 + 3 * i));
  return p;
}

GreyPicture filled(int width, int height, int value) {
  return make(width, height, std::vector<int>(static_cast<size_t>(width) * height, value));
}

void expect_same(const GreyPicture& a, const GreyPicture& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_EQ(a.pixels, b.pixels);
}

int at(const GreyPicture& p, int x, int y) {
  return p.pixels[static_cast<size_t>(y) * p.width + x];
}

TEST(BenchTransforms, QuarterTurnsMirrorAndInversionMovePixelsExactly) {
  // 1 2 3
  // 4 5 6
  const GreyPicture p = make(3, 2, {1, 2, 3, 4, 5, 6});
  // Counter-clockwise: the right column becomes the top row.
  expect_same(turn_90(p), make(2, 3, {3, 6, 2, 5, 1, 4}));
  expect_same(turn_180(p), make(3, 2, {6, 5, 4, 3, 2, 1}));
  expect_same(mirror(p), make(3, 2, {3, 2, 1, 6, 5, 4}));
  expect_same(invert(p), make(3, 2, {254, 253, 252, 251, 250, 249}));
  expect_same(invert(make(2, 1, {0, 255})), make(2, 1, {255, 0}));

  const GreyPicture q = numbered(5, 4);
  expect_same(turn_90(turn_90(q)), turn_180(q));
  expect_same(turn_90(turn_90(turn_90(turn_90(q)))), q);
  expect_same(mirror(mirror(q)), q);
}

TEST(BenchTransforms, RotationByQuarterTurnsMatchesTheExactTurns) {
  // Odd and even sides: pixel centres must land on pixel centres either way.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{5, 3}, {4, 6}, {7, 7}, {1, 4}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const GreyPicture p = numbered(w, h);
    expect_same(rotate(p, 0.0, 255), p);
    expect_same(rotate(p, 90.0, 255), turn_90(p));
    expect_same(rotate(p, 180.0, 255), turn_180(p));
    expect_same(rotate(p, -90.0, 255), turn_90(turn_180(p)));
  }
}

TEST(BenchTransforms, RotationCanvasHoldsTheWholePictureWithTheFillAround) {
  struct Case {
    int w, h;
    double degrees;
    int out_w, out_h;
  };
  // ceil(w |cos| + h |sin|) by ceil(w |sin| + h |cos|).
  for (const Case& c : {Case{240, 240, 20.0, 308, 308}, Case{100, 50, 20.0, 112, 82},
                        Case{100, 50, -20.0, 112, 82}, Case{60, 30, 45.0, 64, 64}}) {
    SCOPED_TRACE(c.degrees);
    const GreyPicture r = rotate(filled(c.w, c.h, 40), c.degrees, 255);
    ASSERT_EQ(r.width, c.out_w);
    ASSERT_EQ(r.height, c.out_h);
    // The canvas corners lie outside the turned picture, its centre inside.
    EXPECT_EQ(at(r, 0, 0), 255);
    EXPECT_EQ(at(r, r.width - 1, 0), 255);
    EXPECT_EQ(at(r, 0, r.height - 1), 255);
    EXPECT_EQ(at(r, r.width - 1, r.height - 1), 255);
    EXPECT_EQ(at(r, r.width / 2, r.height / 2), 40);
  }
  // The turn is counter-clockwise: a dark top-right corner ends up top left.
  GreyPicture corner = filled(100, 100, 255);
  for (int y = 0; y < 20; ++y) {
    for (int x = 80; x < 100; ++x) corner.pixels[static_cast<size_t>(y) * 100 + x] = 0;
  }
  // The block's centre (90, 10) is 40 right of and 40 above the centre; a
  // counter-clockwise turn by 20 degrees takes it to (23.9, 51.3) from the
  // centre of the 129 x 129 canvas, a clockwise one to (51.3, 23.9).
  const GreyPicture r = rotate(corner, 20.0, 255);
  ASSERT_EQ(r.width, 129);
  double sum_x = 0.0;
  double sum_y = 0.0;
  int dark = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      if (at(r, x, y) < 128) {
        sum_x += x + 0.5;
        sum_y += y + 0.5;
        ++dark;
      }
    }
  }
  ASSERT_GT(dark, 300);
  EXPECT_NEAR(sum_x / dark, 64.5 + 23.9, 1.0);
  EXPECT_NEAR(sum_y / dark, 64.5 - 51.3, 1.0);
  const GreyPicture quarter = rotate(corner, 90.0, 255);
  EXPECT_EQ(at(quarter, 5, 5), 0);
  EXPECT_EQ(at(quarter, 94, 5), 255);
}

TEST(BenchTransforms, ScaledSizesRoundAndFlatPicturesStayFlat) {
  struct Case {
    int w, h;
    double factor;
    Resampling kernel;
    int out_w, out_h;
  };
  for (const Case& c : {Case{240, 240, 0.75, Resampling::kLanczos3, 180, 180},
                        Case{159, 148, 0.75, Resampling::kLanczos3, 119, 111},
                        Case{131, 132, 2.0, Resampling::kBicubic, 262, 264},
                        Case{177, 177, 3.0, Resampling::kBicubic, 531, 531},
                        Case{1, 3, 0.25, Resampling::kLanczos3, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " by " +
                 std::to_string(c.factor));
    const GreyPicture s = scale(filled(c.w, c.h, 77), c.factor, c.kernel);
    ASSERT_EQ(s.width, c.out_w);
    ASSERT_EQ(s.height, c.out_h);
    for (uint8_t v : s.pixels) ASSERT_EQ(v, 77);
  }
}

TEST(BenchTransforms, ShrinkingAveragesFineDetailInsteadOfDroppingIt) {
  // Stripes one pixel wide, two dark and one light: a picked pixel would be 0
  // or 255, an average is near a third of 255.
  GreyPicture stripes = filled(96, 8, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 2; x < 96; x += 3) stripes.pixels[static_cast<size_t>(y) * 96 + x] = 255;
  }
  for (Resampling kernel : {Resampling::kLanczos3, Resampling::kBicubic}) {
    const GreyPicture s = scale(stripes, 0.25, kernel);
    ASSERT_EQ(s.width, 24);
    for (int x = 3; x < 21; ++x) EXPECT_NEAR(at(s, x, 1), 85, 12) << x;
  }
  // Enlarging keeps the values at the centres of the source pixels: a step
  // stays a step, rising only across the edge.
  const GreyPicture step = make(4, 1, {0, 0, 200, 200});
  const GreyPicture big = scale(step, 3.0, Resampling::kBicubic);
  ASSERT_EQ(big.width, 12);
  EXPECT_EQ(at(big, 1, 0), 0);
  EXPECT_EQ(at(big, 10, 0), 200);
  EXPECT_LT(at(big, 4, 0), at(big, 7, 0));
}

TEST(BenchTransforms, JpegRoundTripLosesDetailButKeepsTheSize) {
  GreyPicture checks = filled(64, 48, 0);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      if ((x / 4 + y / 4) % 2 == 0) checks.pixels[static_cast<size_t>(y) * 64 + x] = 255;
    }
  }
  const GreyPicture low = jpeg_round_trip(checks, 40);
  const GreyPicture high = jpeg_round_trip(checks, 100);
  ASSERT_EQ(low.width, 64);
  ASSERT_EQ(low.height, 48);
  auto error = [&](const GreyPicture& p) {
    long sum = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) sum += std::abs(p.pixels[i] - checks.pixels[i]);
    return static_cast<double>(sum) / static_cast<double>(p.pixels.size());
  };
  EXPECT_GT(error(low), 1.0);  // went through the lossy codec
  EXPECT_LT(error(low), 30.0);
  EXPECT_LT(error(high), error(low));
}

}  // namespace
