#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "read/qr_format.h"
#include "read/read_fixtures.h"

using namespace qrscan;

namespace {

// 15-bit format word as printed: level indicator and mask, BCH remainder by
// 0x537, XOR 0x5412.
int format_word(int level, int mask) {
  constexpr int kIndicator[4] = {1, 0, 3, 2};  // L 01, M 00, Q 11, H 10
  const int data = (kIndicator[level] << 3) | mask;
  int rem = data << 10;
  for (int bit = 14; bit >= 10; --bit) {
    if (rem & (1 << bit)) rem ^= 0x537 << (bit - 10);
  }
  return ((data << 10) | rem) ^ 0x5412;
}

// Distance of an unmasked word to the nearest format codeword.
int distance_to_code(int unmasked) {
  int best = 15;
  for (int level = 0; level < 4; ++level) {
    for (int mask = 0; mask < 8; ++mask) {
      best = std::min(
          best,
          std::popcount(static_cast<unsigned>(unmasked ^ (format_word(level, mask) ^ 0x5412))));
    }
  }
  return best;
}

struct Pos {
  int x;
  int y;
};

Pos first_copy(int i) {
  if (i <= 5) return {8, i};
  if (i == 6) return {8, 7};
  if (i == 7) return {8, 8};
  if (i == 8) return {7, 8};
  return {14 - i, 8};
}

Pos second_copy(int i, int size) {
  if (i <= 7) return {size - 1 - i, 8};
  return {8, size - 15 + i};
}

void write_first(readtest::ScopedSymbol& sym, int word) {
  for (int i = 0; i < 15; ++i) sym.at(first_copy(i).x, first_copy(i).y) = (word >> i) & 1;
}

void write_second(readtest::ScopedSymbol& sym, int word) {
  for (int i = 0; i < 15; ++i) {
    const Pos p = second_copy(i, sym.grid.size);
    sym.at(p.x, p.y) = (word >> i) & 1;
  }
}

// The first damage pattern of `weight` flipped bits (lowest bits first) that
// leaves the word at distance 4 or more from every codeword.
int far_damage(int word, int weight) {
  for (int pattern = 0; pattern < (1 << 15); ++pattern) {
    if (std::popcount(static_cast<unsigned>(pattern)) != weight) continue;
    if (distance_to_code((word ^ pattern) ^ 0x5412) >= 4) return pattern;
  }
  ADD_FAILURE() << "no pattern";
  return 0;
}

TEST(FormatInfo, CleanFirstCopyForEveryLevelAndMask) {
  for (int level = 0; level < 4; ++level) {
    for (int mask = 0; mask < 8; ++mask) {
      readtest::ScopedSymbol sym;
      readtest::make_blank(sym, 1);
      write_first(sym, format_word(level, mask));
      // The second copy says something else, so the result shows which was read.
      write_second(sym, format_word((level + 1) % 4, (mask + 3) % 8));
      ASSERT_EQ(readtest::read_format(sym), 1);
      EXPECT_EQ(sym.format.ec_level, level);
      EXPECT_EQ(sym.format.mask, mask);
    }
  }
}

// Every pattern of one to three wrong modules in the first copy is corrected.
TEST(FormatInfo, UpToThreeErrorsInTheFirstCopy) {
  const int word = format_word(1, 5);
  const int other = format_word(3, 2);
  for (int pattern = 1; pattern < (1 << 15); ++pattern) {
    if (std::popcount(static_cast<unsigned>(pattern)) > 3) continue;
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, 2);
    write_first(sym, word ^ pattern);
    write_second(sym, other);
    ASSERT_EQ(readtest::read_format(sym), 1) << pattern;
    EXPECT_EQ(sym.format.ec_level, 1) << pattern;
    EXPECT_EQ(sym.format.mask, 5) << pattern;
  }
}

TEST(FormatInfo, FourWrongBitsLandOnAnotherCodeword) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 1);
  write_first(sym, format_word(1, 5) ^ 0b10111);  // b0, b1, b2 and b4
  write_second(sym, format_word(1, 5));
  ASSERT_EQ(readtest::read_format(sym), 1);
  EXPECT_EQ(sym.format.ec_level, 1);
  EXPECT_EQ(sym.format.mask, 4);
}

TEST(FormatInfo, ErasedModulesReadAsOnes) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 1);
  for (int i = 0; i < 15; ++i) sym.at(first_copy(i).x, first_copy(i).y) = 2;
  write_second(sym, format_word(0, 0));
  ASSERT_EQ(readtest::read_format(sym), 1);
  EXPECT_EQ(sym.format.ec_level, 2);
  EXPECT_EQ(sym.format.mask, 7);

  // One erased module where the copy has a 0 after unmasking is one error.
  readtest::ScopedSymbol one;
  readtest::make_blank(one, 1);
  const int word = format_word(0, 3);
  write_first(one, word);
  const int zero_bit = [&] {
    for (int i = 0; i < 15; ++i) {
      if ((((word ^ 0x5412) >> i) & 1) == 0) return i;
    }
    return 0;
  }();
  one.at(first_copy(zero_bit).x, first_copy(zero_bit).y) = 2;
  ASSERT_EQ(readtest::read_format(one), 1);
  EXPECT_EQ(one.format.ec_level, 0);
  EXPECT_EQ(one.format.mask, 3);
}

struct SecondCopyCase {
  int version;
  int weight;  // wrong bits in the first copy
};

class FormatSecondCopy : public testing::TestWithParam<SecondCopyCase> {};

// A first copy damaged beyond correction is not used; the intact second copy
// gives the level and mask.
TEST_P(FormatSecondCopy, DamagedFirstCopyFallsBackToTheSecond) {
  const auto [version, weight] = GetParam();
  const int first = format_word(0, 6);
  const int pattern = far_damage(first, weight);
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, version);
  write_first(sym, first ^ pattern);
  write_second(sym, format_word(3, 1));
  ASSERT_EQ(readtest::read_format(sym), 1);
  EXPECT_EQ(sym.format.ec_level, 3);
  EXPECT_EQ(sym.format.mask, 1);
}

TEST_P(FormatSecondCopy, BothCopiesDamagedFail) {
  const auto [version, weight] = GetParam();
  const int first = format_word(2, 2);
  const int second = format_word(1, 7);
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, version);
  write_first(sym, first ^ far_damage(first, weight));
  write_second(sym, second ^ far_damage(second, weight));
  EXPECT_EQ(readtest::read_format(sym), 0);
  EXPECT_TRUE(sym.words.codewords.empty());
}

INSTANTIATE_TEST_SUITE_P(Weights, FormatSecondCopy,
                         testing::Values(SecondCopyCase{1, 4}, SecondCopyCase{1, 5},
                                         SecondCopyCase{1, 6}, SecondCopyCase{7, 4},
                                         SecondCopyCase{40, 5}, SecondCopyCase{40, 6}));

// Over all 2^15 words one pass lands every word within three bits of a
// codeword on it, flipping exactly the differing bits, and leaves every other
// word a non-codeword.
TEST(FormatInfo, CorrectionPassOverAllWords) {
  for (int w = 0; w < (1 << 15); ++w) {
    uint8_t bits[15];
    for (int i = 0; i < 15; ++i) bits[i] = (w >> i) & 1;
    const int d = distance_to_code(w);
    const int flipped = qr_bch_format_correct(bits);
    if (d <= 3) {
      ASSERT_EQ(flipped, d) << w;
      ASSERT_EQ(qr_bch_is_codeword(bits), 1) << w;
    } else {
      ASSERT_EQ(qr_bch_is_codeword(bits), 0) << w;
    }
  }
}

TEST(FormatInfo, TooSmallMatrixIsRefused) {
  readtest::ScopedSymbol sym;
  sym.grid.size = 11;
  sym.grid.stride = 11;
  sym.grid.modules.assign(121, 0);
  EXPECT_EQ(readtest::read_format(sym), 0);
  EXPECT_EQ(qr_read_format_info(QrModuleGrid{}).outcome, QrOutcome::kNoFormatInformation);
}

TEST(FormatInfo, ExportedMatrices) {
  for (const std::string& name : qrtest::matrix_names()) {
    const qrtest::TestMatrix m = qrtest::load_matrix(name);
    readtest::ScopedSymbol sym;
    readtest::load_symbol(sym, m);
    ASSERT_EQ(readtest::read_format(sym), 1) << name;
    EXPECT_EQ(sym.format.ec_level, readtest::level_index(m.level)) << name;
    EXPECT_EQ(sym.format.mask, m.mask) << name;
  }
}

}  // namespace
