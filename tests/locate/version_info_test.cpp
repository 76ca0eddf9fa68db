#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "core/qr_tables.h"
#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::Plane;
using locate_test::PlaneDecoder;

constexpr int kModule = 3;

int distance_to(uint32_t word, int version) {
  return std::popcount(word ^ qr_version_info_codeword(version));
}

int nearest_distance(uint32_t word) {
  int best = 18;
  for (int v = 7; v <= 40; ++v) best = std::min(best, distance_to(word, v));
  return best;
}

// The codeword of a version with the listed bits flipped.
uint32_t with_flips(int version, const std::vector<int>& bits) {
  uint32_t word = qr_version_info_codeword(version);
  for (int b : bits) word ^= 1u << b;
  return word;
}

// A symbol upright in the plane frame, 3-pixel modules, drawn from its finder
// patterns and its two version information blocks only. Labelled rows run
// down (+y) towards the bottom-left finder, labelled columns right (+x)
// towards the top-right finder; module (row, col) covers the pixels from
// (origin_x + 3 col, origin_y + 3 row).
struct VersionSymbol {
  int version;
  int size;
  int origin_x;
  int origin_y;
  Plane plane;

  explicit VersionSymbol(int v, int ox = 12, int oy = 12)
      : version(v),
        size(qr_symbol_size(v)),
        origin_x(ox),
        origin_y(oy),
        plane(qr_symbol_size(v) * kModule + 24, qr_symbol_size(v) * kModule + 24) {
    plane.finder(px(0), py(0), kModule);
    plane.finder(px(0), py(size - 7), kModule);
    plane.finder(px(size - 7), py(0), kModule);
  }
  int px(int col) const { return origin_x + kModule * col; }
  int py(int row) const { return origin_y + kModule * row; }
  void module(int row, int col, bool dark) { plane.fill(px(col), py(row), kModule, kModule, dark); }
  // Bit k of the block beside the bottom-left finder sits at row
  // size - 11 + k mod 3, column k div 3; beside the top-right one at row
  // k div 3, column size - 11 + k mod 3.
  void bottom_left_block(uint32_t word) {
    for (int k = 0; k < 18; ++k) module(size - 11 + k % 3, k / 3, (word >> k) & 1u);
  }
  void top_right_block(uint32_t word) {
    for (int k = 0; k < 18; ++k) module(k / 3, size - 11 + k % 3, (word >> k) & 1u);
  }
  QrPoint centre(int row, int col) const {
    return QrPoint{static_cast<float>(px(col) + 1), static_cast<float>(py(row) + 1)};
  }
  int read() {
    auto search = locate_test::fresh_search();
    search->centre_count = 3;
    const QrPoint tl = centre(3, 3);
    const QrPoint bl = centre(size - 4, 3);
    const QrPoint tr = centre(3, size - 4);
    search->centres[0] = QrFinderCentre{tl.x, tl.y, 0, 0};
    search->centres[1] = QrFinderCentre{bl.x, bl.y, 0, 0};
    search->centres[2] = QrFinderCentre{tr.x, tr.y, 0, 0};
    search->down_x = 0.0f;
    search->down_y = 1.0f;
    search->module_bl = static_cast<float>(kModule);
    search->module_tr = static_cast<float>(kModule);
    PlaneDecoder decoder(plane);
    return qr_read_version_info(decoder.get(), search.get());
  }
};

TEST(VersionInfo, BlocksAndTheirPrecedence) {
  struct Case {
    const char* what;
    uint32_t bottom_left;
    uint32_t top_right;
    int expected;
  };
  const uint32_t v7 = qr_version_info_codeword(7);
  const uint32_t v9 = qr_version_info_codeword(9);
  const uint32_t v7_four_wrong = with_flips(7, {0, 5, 9, 17});
  const uint32_t v9_two_wrong = with_flips(9, {3, 12});
  const uint32_t v9_six_wrong = with_flips(9, {0, 1, 2, 3, 4, 15});
  ASSERT_EQ(nearest_distance(v7_four_wrong), 4);
  ASSERT_GE(nearest_distance(v9_six_wrong), 5);
  const Case cases[] = {
      {"clean bottom-left block wins", v7, v9, 7},
      {"bottom-left block read bit for bit", v7, 0, 7},
      {"top-right block when the bottom-left is blank", 0, v9, 9},
      {"within three bits beats a best distance of four", v7_four_wrong, v9_two_wrong, 9},
      {"distance four when the other block is further", v7_four_wrong, v9_six_wrong, 7},
      {"top-right at distance four", v9_six_wrong, v7_four_wrong, 7},
      {"both blocks five or more from every codeword", v9_six_wrong, 0, -1},
      {"nothing there at all", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionSymbol s(7);
    s.bottom_left_block(c.bottom_left);
    s.top_right_block(c.top_right);
    EXPECT_EQ(s.read(), c.expected);
  }
}

TEST(VersionInfo, TieAtDistanceFourTakesTheLowerVersion) {
  // Two codewords 8 apart; flipping four of their differing bits lands halfway.
  for (int a = 7; a <= 40; ++a) {
    for (int b = a + 1; b <= 40; ++b) {
      const uint32_t diff = qr_version_info_codeword(a) ^ qr_version_info_codeword(b);
      if (std::popcount(diff) != 8) continue;
      uint32_t word = qr_version_info_codeword(a);
      int flipped = 0;
      for (int k = 0; k < 18 && flipped < 4; ++k) {
        if ((diff >> k) & 1u) {
          word ^= 1u << k;
          ++flipped;
        }
      }
      if (nearest_distance(word) != 4) continue;
      int lowest = 0;
      for (int v = 7; v <= 40 && lowest == 0; ++v) {
        if (distance_to(word, v) == 4) lowest = v;
      }
      SCOPED_TRACE(testing::Message() << "versions " << a << " and " << b);
      uint8_t bits[18] = {};
      for (int k = 0; k < 18; ++k) bits[k] = (word >> k) & 1u;
      int best_distance = 0;
      int best_version = 0;
      EXPECT_EQ(qr_match_version_info(bits, &best_distance, &best_version), -1);
      EXPECT_EQ(best_distance, 4);
      EXPECT_EQ(best_version, lowest);
      VersionSymbol s(7);
      s.bottom_left_block(word);
      EXPECT_EQ(s.read(), lowest);
      EXPECT_LE(lowest, a);
      return;
    }
  }
  FAIL() << "no two codewords at distance 8";
}

TEST(VersionInfo, MatchReportsTheFirstCodewordWithinThree) {
  uint8_t bits[18] = {};
  const uint32_t word = with_flips(23, {1, 7, 16});
  for (int k = 0; k < 18; ++k) bits[k] = (word >> k) & 1u;
  int best_distance = -1;
  int best_version = -1;
  EXPECT_EQ(qr_match_version_info(bits, &best_distance, &best_version), 23);
  EXPECT_EQ(best_distance, 3);
  EXPECT_EQ(best_version, 23);
  const uint32_t v40 = qr_version_info_codeword(40);
  for (int k = 0; k < 18; ++k) bits[k] = (v40 >> k) & 1u;
  EXPECT_EQ(qr_match_version_info(bits, &best_distance, &best_version), 40);
  EXPECT_EQ(best_distance, 0);
}

TEST(VersionInfo, SamplesOutsideThePictureReadAsLight) {
  // The symbol's left part is cut off: the bottom-left block (columns 0..5)
  // lies left of the plane; the top-right block is intact.
  VersionSymbol cut(7, -kModule * 7, 12);
  cut.top_right_block(qr_version_info_codeword(7));
  EXPECT_EQ(cut.read(), 7);
  // Cut off at the top as well: the top-right block (rows 0..5) is above row 0.
  VersionSymbol corner(7, -kModule * 7, -kModule * 7);
  corner.top_right_block(qr_version_info_codeword(7));
  EXPECT_EQ(corner.read(), -1);
}

TEST(VersionInfo, LocateFindersTrustsTheBlocksOverTheEstimate) {
  // Finder patterns placed as for version 7, the version 9 codeword in both blocks.
  VersionSymbol s(7);
  s.bottom_left_block(qr_version_info_codeword(9));
  s.top_right_block(qr_version_info_codeword(9));
  PlaneDecoder decoder(s.plane);
  QrSymbol symbol{};
  ASSERT_EQ(qr_locate_finders(decoder.get(), &symbol), 1);
  EXPECT_EQ(symbol.version_estimate, 9);
  // Labelled as drawn: top-left, then the one down the rows, then across.
  EXPECT_FLOAT_EQ(symbol.finder_bl[1], s.centre(s.size - 4, 3).y);
  EXPECT_FLOAT_EQ(symbol.finder_tr[0], s.centre(3, s.size - 4).x);

  VersionSymbol blank(7);
  PlaneDecoder blank_decoder(blank.plane);
  EXPECT_EQ(qr_locate_finders(blank_decoder.get(), &symbol), 0);
  EXPECT_EQ(symbol.finder_count, 3);
}

}  // namespace
