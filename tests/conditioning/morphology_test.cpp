#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_morphology.h"

using namespace qrscan;

namespace {

using condtest::Plane;
using Rows = std::vector<std::string>;

enum class Op { kOpen, kClose, kErodeH, kErodeV, kDilateH, kDilateV };

struct MorphCase {
  const char* name;
  Op op;
  Rows before;
  Rows after;
};

class Morphology : public ::testing::TestWithParam<MorphCase> {};

TEST_P(Morphology, TransformsTheBinaryPlane) {
  const MorphCase& c = GetParam();
  Plane p = Plane::from_rows(c.before);
  switch (c.op) {
    case Op::kOpen:
      qr_morph_open(p.get());
      break;
    case Op::kClose:
      qr_morph_close(p.get());
      break;
    case Op::kErodeH:
      ASSERT_EQ(qr_erode(p.get(), kQrHorizontal), 1);
      break;
    case Op::kErodeV:
      ASSERT_EQ(qr_erode(p.get(), kQrVertical), 1);
      break;
    case Op::kDilateH:
      ASSERT_EQ(qr_dilate(p.get(), kQrHorizontal), 1);
      break;
    case Op::kDilateV:
      ASSERT_EQ(qr_dilate(p.get(), kQrVertical), 1);
      break;
  }
  EXPECT_EQ(p.binary_rows(), c.after);
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) EXPECT_EQ(p.grey(x, y), 255) << "grey plane touched";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Morphology,
    ::testing::Values(
        MorphCase{"open_removes_lone_dark_pixel",
                  Op::kOpen,
                  {".....", ".....", "..#..", ".....", "....."},
                  {".....", ".....", ".....", ".....", "....."}},
        MorphCase{"open_removes_one_pixel_line",
                  Op::kOpen,
                  {".......", ".......", ".......", ".#####.", ".......", ".......", "......."},
                  {".......", ".......", ".......", ".......", ".......", ".......", "......."}},
        MorphCase{"open_keeps_a_block",
                  Op::kOpen,
                  {".......", ".###...", ".###...", ".###...", ".......", ".......", "......."},
                  {".......", ".###...", ".###...", ".###...", ".......", ".......", "......."}},
        MorphCase{"close_fills_lone_light_pixel",
                  Op::kClose,
                  {"#####", "#####", "##.##", "#####", "#####"},
                  {"#####", "#####", "#####", "#####", "#####"}},
        MorphCase{"close_keeps_lone_dark_pixel",
                  Op::kClose,
                  {".....", ".....", "..#..", ".....", "....."},
                  {".....", ".....", "..#..", ".....", "....."}},
        // The border a pass does not compute keeps its values, dark or light.
        MorphCase{"erode_horizontal_keeps_border_columns",
                  Op::kErodeH,
                  {"#.###", ".###.", "###.#"},
                  {"#..##", "..#..", "##..#"}},
        MorphCase{"erode_vertical_keeps_border_rows",
                  Op::kErodeV,
                  {"###", ".##", "###", "###", "##."},
                  {"###", ".##", ".##", "##.", "##."}},
        MorphCase{"dilate_horizontal_keeps_border_columns",
                  Op::kDilateH,
                  {".#...", ".....", "...#."},
                  {".##..", ".....", "..##."}},
        MorphCase{"dilate_vertical_keeps_border_rows",
                  Op::kDilateV,
                  {"...", "#..", "...", "...", "..#"},
                  {"...", "#..", "#..", "..#", "..#"}}),
    [](const ::testing::TestParamInfo<MorphCase>& info) { return std::string(info.param.name); });

// Salt (255) in a dark (0) 5 x 5 grey plane.
struct SaltCase {
  int x;
  int y;
  uint8_t expected;
};

class MedianSalt : public ::testing::TestWithParam<SaltCase> {};

TEST_P(MedianSalt, IsReplacedExceptInTheFirstAndLastRow) {
  const SaltCase& c = GetParam();
  Plane p(5, 5, 0, 1);
  p.grey(c.x, c.y) = 255;
  ASSERT_EQ(qr_median3(p.get()), 1);
  EXPECT_EQ(p.grey(c.x, c.y), c.expected);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      if (x != c.x || y != c.y) {
        EXPECT_EQ(p.grey(x, y), 0) << x << "," << y;
      }
      EXPECT_EQ(p.bin(x, y), 1) << "binary plane touched";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, MedianSalt,
                         ::testing::Values(SaltCase{2, 2, 0}, SaltCase{0, 2, 0}, SaltCase{4, 3, 0},
                                           SaltCase{2, 0, 255}, SaltCase{0, 0, 255},
                                           SaltCase{3, 4, 255}));

TEST(Median, IsTheMiddleOfRowThenColumnMedians) {
  Plane p(3, 3);
  const uint8_t grey[3][3] = {{10, 50, 30}, {90, 20, 70}, {60, 80, 40}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) p.grey(x, y) = grey[y][x];
  }
  ASSERT_EQ(qr_median3(p.get()), 1);
  // Row medians: (10, 30, 30), (90, 70, 70), (60, 60, 40); then the column
  // medians of row 1. Rows 0 and 2 keep their unfiltered values.
  const uint8_t expected[3][3] = {{10, 50, 30}, {60, 60, 40}, {60, 80, 40}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(p.grey(x, y), expected[y][x]) << x << "," << y;
  }
}

TEST(Median, WithoutAPlaneReportsFailure) {
  QrImage empty{};
  qr_image_init(&empty);
  empty.width = 4;
  empty.height = 4;
  EXPECT_EQ(qr_median3(&empty), 0);
  EXPECT_EQ(qr_erode(&empty, kQrHorizontal), 0);
  EXPECT_EQ(qr_dilate(&empty, kQrVertical), 0);
  qr_morph_open(&empty);
  qr_morph_close(&empty);
}

}  // namespace
