/*
 * Checks the three-pixel erosion, dilation and median filters, and the opening and closing built
 * from them, first on small hand-made planes and then against a slow reference. The hand-made
 * cases pin down border handling, which plane a filter may write and who owns a lent grey plane.
 * The size-driven tests fill a plane with repeatable pseudo-random values, copy it, run the filter
 * in place, push the copy through reference_pass with the matching rule and compare the bytes. The
 * copy has to be taken first, since the filter overwrites its input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "conditioning/plane_fixture.h"
#include "conditioning/qr_morphology.h"

using namespace qrscan;

namespace {

using condtest::Plane;
using Rows = std::vector<std::string>;

enum class Op { kOpen, kClose, kErodeH, kErodeV, kDilateH, kDilateV };

struct MorphCase {
  // Becomes the suffix of the generated test's name, so it has to be unique in the table and free
  // of spaces and punctuation.
  const char* name;
  Op op;
  // One string per row, top to bottom, with # for dark; both pictures need the same size, because
  // the passes work in place.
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
      // The single passes report success as 1, and a failed one ends the test here, before an
      // unchanged plane is compared.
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
  // The binary filters may write the binary plane only; the grey plane has to hold 255 throughout,
  // as it did before the pass.
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) EXPECT_EQ(p.grey(x, y), 255) << "grey plane touched";
  }
}

// The block survives opening because erosion leaves its centre (2, 2) and dilation grows that back
// to 3 x 3. The one-pixel line shrinks to x = 2..4 in the horizontal pass and vanishes in the
// vertical one, which leaves dilation nothing to grow. The single-pass rows also catch a pass that
// reads its own output: eroding "#.###" clears x = 2, yet x = 3 stays dark since its left
// neighbour was dark before the pass.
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
  // Grey level wanted at (x, y) after the filter: 0 where the salt is removed, 255 where it stays.
  uint8_t expected;
};

class MedianSalt : public ::testing::TestWithParam<SaltCase> {};

// A lone bright pixel is never the median of three, so a single pass that covers it is enough to
// remove it. All other pixels must stay 0, which shows that the salt does not spread.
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

// Columns 0 and 4 are borders of the horizontal pass only, so the vertical pass still sees (0,
// 255, 0) there and yields 0. In rows 0 and 4 the salt stays even at x = 2 and x = 3, where a row
// median alone would have removed it.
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

// A lent grey plane belongs to a caller who runs further passes on the same
// picture: the filter works on a copy, which the image then owns, and freeing
// the image leaves the caller's plane alone.
TEST(Median, OnALentPlaneFiltersACopyAndLeavesTheOwnersPlane) {
  Plane owned(6, 5);
  std::vector<uint8_t> owner(30);
  // 37 and 251 share no factor, so the 30 values are all different and a misplaced pixel shows.
  for (size_t k = 0; k < owner.size(); ++k) owner[k] = static_cast<uint8_t>((k * 37) % 251);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) owned.grey(x, y) = owner[static_cast<size_t>(y * 6 + x)];
  }
  const std::vector<uint8_t> before = owner;
  // The same picture filtered in a plane of its own gives the result that the lent image has to
  // match.
  ASSERT_EQ(qr_median3(owned.get()), 1);

  QrImage lent{};
  qr_image_init(&lent);
  lent.width = 6;
  lent.height = 5;
  lent.grey = owner.data();
  lent.grey_lent = true;
  // The image releases its binary plane when freed, so it gets a heap block of its own and not the
  // storage of a vector.
  lent.binary = static_cast<uint8_t*>(std::calloc(owner.size(), 1));
  ASSERT_NE(lent.binary, nullptr);
  ASSERT_EQ(qr_median3(&lent), 1);
  EXPECT_EQ(owner, before) << "the owner's plane was written";
  ASSERT_NE(lent.grey, owner.data());
  // Clearing the flag passes the copy to the image; if it stayed set, qr_image_free would treat
  // the copy as lent and leave it allocated.
  EXPECT_FALSE(lent.grey_lent);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(lent.grey[y * 6 + x], owned.grey(x, y)) << x << "," << y;
    }
  }
  qr_image_free(&lent);

  // Freed while still lent, the image releases its binary plane only.
  QrImage borrowing{};
  qr_image_init(&borrowing);
  borrowing.width = 6;
  borrowing.height = 5;
  borrowing.grey = owner.data();
  borrowing.grey_lent = true;
  borrowing.binary = static_cast<uint8_t*>(std::calloc(owner.size(), 1));
  qr_image_free(&borrowing);
  EXPECT_EQ(borrowing.grey, nullptr);
  EXPECT_FALSE(borrowing.grey_lent);
  EXPECT_EQ(owner, before);
}

// The size is set to 4 x 4 so that the failure comes from the absent planes and not from an empty
// picture. The last three calls give no result to check; returning without touching a plane is the
// whole test.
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
  qr_morph_open_close(&empty);
}

}  // namespace

namespace {

// Median without sorting: c clamped between the smaller and the larger of a and b. For (90, 20,
// 70) the bounds are 20 and 90, so the result is 70.
uint8_t middle(uint8_t a, uint8_t b, uint8_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Pseudo-random grey levels, and a binary plane with dark runs of all lengths.
Plane scrambled(int width, int height) {
  Plane p(width, height);
  // The seed depends on the size alone, so a failure at a given size repeats exactly.
  uint32_t state = 12345u + static_cast<uint32_t>(width * 31 + height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps at 32 bits by definition. The pixels below take the higher bits,
      // as the low bits of such a generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      p.grey(x, y) = static_cast<uint8_t>(state >> 24);
      p.bin(x, y) = (state >> 13) % 3 == 0 ? 0 : 1;
    }
  }
  return p;
}

// The filters from their definition: every output from a copy of the plane
// as it was before the pass, borders kept.
std::vector<uint8_t> reference_pass(const std::vector<uint8_t>& in, int w, int h, bool horizontal,
                                    uint8_t (*rule)(uint8_t, uint8_t, uint8_t)) {
  // Starting from a copy keeps the borders: a pixel without both neighbours along the pass is not
  // assigned below. With a side shorter than 3 in that direction, the pass changes nothing.
  std::vector<uint8_t> out = in;
  auto at = [w](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(w) + x; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (horizontal && x > 0 && x + 1 < w) {
        out[at(x, y)] = rule(in[at(x - 1, y)], in[at(x, y)], in[at(x + 1, y)]);
      } else if (!horizontal && y > 0 && y + 1 < h) {
        out[at(x, y)] = rule(in[at(x, y - 1)], in[at(x, y)], in[at(x, y + 1)]);
      }
    }
  }
  return out;
}

// The centre must be exactly 1 while the neighbours need only be non-zero: (2, 1, 2) gives 1 but
// (1, 2, 1) gives 0.
uint8_t erode_rule(uint8_t a, uint8_t b, uint8_t c) { return b == 1 && a != 0 && c != 0 ? 1 : 0; }
// The reverse of erosion: any non-zero centre counts, but a neighbour must be exactly 1, so (0, 2,
// 0) gives 1 and (2, 0, 2) gives 0.
uint8_t dilate_rule(uint8_t a, uint8_t b, uint8_t c) { return b != 0 || a == 1 || c == 1 ? 1 : 0; }

class FilterSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FilterSizes, MedianMatchesTheTwoPassDefinition) {
  const auto [w, h] = GetParam();
  Plane p = scrambled(w, h);
  const std::vector<uint8_t> before(p->grey, p->grey + static_cast<size_t>(w) * h);
  std::vector<uint8_t> expected = reference_pass(before, w, h, true, middle);
  // The vertical pass reads the row medians; rows 0 and h - 1 stay unfiltered.
  const std::vector<uint8_t> rows = expected;
  expected = reference_pass(rows, w, h, false, middle);
  // Puts the raw first and last rows back over their row medians. With h = 1 both lines address
  // the same row, and with h = 1 or 2 the expected output is the whole input.
  for (int x = 0; x < w; ++x) {
    expected[static_cast<size_t>(x)] = before[static_cast<size_t>(x)];
    expected[static_cast<size_t>(h - 1) * w + x] = before[static_cast<size_t>(h - 1) * w + x];
  }
  ASSERT_EQ(qr_median3(p.get()), 1);
  EXPECT_EQ(std::vector<uint8_t>(p->grey, p->grey + before.size()), expected);
}

TEST_P(FilterSizes, ErosionAndDilationMatchTheirDefinition) {
  const auto [w, h] = GetParam();
  for (const bool horizontal : {true, false}) {
    for (const bool erode : {true, false}) {
      // Each combination needs a fresh plane, because the previous pass has overwritten its own.
      Plane p = scrambled(w, h);
      const std::vector<uint8_t> before(p->binary, p->binary + static_cast<size_t>(w) * h);
      const std::vector<uint8_t> expected =
          reference_pass(before, w, h, horizontal, erode ? erode_rule : dilate_rule);
      const int direction = horizontal ? kQrHorizontal : kQrVertical;
      ASSERT_EQ(erode ? qr_erode(p.get(), direction) : qr_dilate(p.get(), direction), 1);
      EXPECT_EQ(std::vector<uint8_t>(p->binary, p->binary + before.size()), expected)
          << (erode ? "erode " : "dilate ") << (horizontal ? "horizontal" : "vertical");
    }
  }
}

// Opening, closing and the two in turn are their passes one after the other,
// on planes whose dark pixels are all 1, or 1 or another non-zero value (which
// the rules tell apart), of every small size and some larger ones.
enum class Opening : uint8_t { kOpen, kClose, kOpenThenClose };

TEST_P(FilterSizes, OpenAndCloseAreTheirPassesInTurn) {
  using Rule = uint8_t (*)(uint8_t, uint8_t, uint8_t);
  const auto [w, h] = GetParam();
  for (const Opening opening : {Opening::kOpen, Opening::kClose, Opening::kOpenThenClose}) {
    for (const bool other_values : {false, true}) {
      Plane p = scrambled(w, h);
      for (int y = 0; y < h && other_values; ++y) {
        for (int x = 0; x < w; ++x) {
          if ((x * 7 + y * 3) % 11 == 0 && p.bin(x, y) != 0) p.bin(x, y) = 2;
        }
      }
      const size_t size = static_cast<size_t>(w) * h;
      std::vector<uint8_t> expected(p->binary, p->binary + size);
      std::vector<Rule> rules;
      // Both conditions hold for kOpenThenClose, which collects erode, dilate, dilate, erode, in
      // that order.
      if (opening != Opening::kClose) rules.insert(rules.end(), {erode_rule, dilate_rule});
      if (opening != Opening::kOpen) rules.insert(rules.end(), {dilate_rule, erode_rule});
      for (const Rule rule : rules) {
        // Each rule runs horizontally and then vertically on that result. A 2 inside the plane
        // becomes 0 or 1 in the first pass, whereas a 2 in a corner lies on the border of both
        // directions and survives to the end.
        expected = reference_pass(expected, w, h, true, rule);
        expected = reference_pass(expected, w, h, false, rule);
      }
      if (opening == Opening::kOpen) {
        qr_morph_open(p.get());
      } else if (opening == Opening::kClose) {
        qr_morph_close(p.get());
      } else {
        qr_morph_open_close(p.get());
      }
      EXPECT_EQ(std::vector<uint8_t>(p->binary, p->binary + size), expected)
          << "operation " << static_cast<int>(opening) << (other_values ? " with values of 2" : "");
    }
  }
}

// Sides of 1 and 2 leave a pass no inner pixel in that direction, so it must keep the plane as it
// is without reading outside it.
INSTANTIATE_TEST_SUITE_P(Sizes, FilterSizes,
                         ::testing::Values(std::pair{1, 1}, std::pair{1, 6}, std::pair{6, 1},
                                           std::pair{2, 2}, std::pair{5, 3}, std::pair{3, 4},
                                           std::pair{2, 7}, std::pair{7, 2}, std::pair{17, 9},
                                           std::pair{40, 23}, std::pair{64, 5}, std::pair{65, 4},
                                           std::pair{130, 67}));

}  // namespace
