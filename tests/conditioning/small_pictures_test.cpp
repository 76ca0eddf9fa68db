// Pictures smaller than the tile grid, or one pixel across, through every
// conditioning operation. Under the sanitizers any read or write past a plane,
// and any division by a tile size of zero, fails these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_morphology.h"
#include "conditioning/qr_resample.h"
#include "conditioning/qr_threshold.h"

using namespace qrscan;

namespace {

using condtest::Plane;

struct Size {
  int width;
  int height;
};

class SmallPicture : public ::testing::TestWithParam<Size> {};

void fill_pattern(Plane& p) {
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x)
      p.grey(x, y) = static_cast<uint8_t>((x * 7 + y * 13) % 2 ? 30 : 220);
  }
}

// Samples both sub-pixel operations on a grid reaching two pixels past every
// edge; at most about 40 steps along each axis.
void sample_everywhere(QrImage* image) {
  const float step_x = std::max(0.25f, static_cast<float>(image->width) / 40.0f);
  const float step_y = std::max(0.25f, static_cast<float>(image->height) / 40.0f);
  for (float y = -2.0f; y <= static_cast<float>(image->height) + 2.0f; y += step_y) {
    for (float x = -2.0f; x <= static_cast<float>(image->width) + 2.0f; x += step_x) {
      float v = -1.0f;
      qr_bicubic(&v, image, x, y);
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 255.0f);
      uint8_t b = 9;
      qr_sample_binary(&b, image, x, y);
      ASSERT_LE(b, 1);
    }
  }
}

void expect_binary_values(Plane& p) {
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) ASSERT_LE(p.bin(x, y), 1) << x << "," << y;
  }
}

TEST_P(SmallPicture, GoesThroughEveryOperation) {
  const Size s = GetParam();
  Plane p(s.width, s.height);
  fill_pattern(p);

  qr_binarize(p.get());
  expect_binary_values(p);
  EXPECT_EQ(qr_median3(p.get()), 1);
  for (int horizontal : {kQrHorizontal, kQrVertical}) {
    EXPECT_EQ(qr_erode(p.get(), horizontal), 1);
    EXPECT_EQ(qr_dilate(p.get(), horizontal), 1);
  }
  qr_morph_open(p.get());
  qr_morph_close(p.get());
  expect_binary_values(p);
  sample_everywhere(p.get());

  const float angle = 0.5f;
  ASSERT_EQ(qr_deskew(p.get(), std::sin(angle), std::cos(angle), 0.5f * s.width, 0.0f), 1);
  ASSERT_GT(p->width, 0);
  ASSERT_GT(p->height, 0);
  qr_binarize(p.get());
  expect_binary_values(p);
  EXPECT_EQ(qr_median3(p.get()), 1);
  qr_morph_open(p.get());
  qr_morph_close(p.get());
  sample_everywhere(p.get());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallPicture,
                         ::testing::Values(Size{1, 1}, Size{2, 2}, Size{3, 3}, Size{4, 4},
                                           Size{3, 1000}, Size{1000, 3}, Size{1, 7}, Size{7, 1}));

}  // namespace
