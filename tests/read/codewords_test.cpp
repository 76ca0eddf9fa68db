#include <gtest/gtest.h>

#include "read/qr_codewords.h"
#include "read/qr_ec_tables.h"
#include "read/qr_unmask.h"
#include "read/read_fixtures.h"

namespace {

// Leftover modules after the last whole codeword, by version.
constexpr int kRemainderBits[40] = {0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
                                    4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};

int count_data_modules(readtest::ScopedSymbol& sym, const QrAlignmentGrid& grid) {
  int count = 0;
  for (int x = 0; x < sym.s.size; ++x) {
    for (int y = 0; y < sym.s.size; ++y) count += !qr_is_function_module(sym.get(), x, y, &grid);
  }
  return count;
}

TEST(FunctionModules, DataModulesFillEveryVersionExactly) {
  for (int v = 1; v <= 40; ++v) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, v);
    const QrAlignmentGrid grid = readtest::alignment_grid(v);
    EXPECT_EQ(count_data_modules(sym, grid), 8 * qr_total_codewords(v) + kRemainderBits[v - 1])
        << v;
  }
}

TEST(FunctionModules, AlignmentAndVersionAreas) {
  readtest::ScopedSymbol v2;
  readtest::make_blank(v2, 2);
  const QrAlignmentGrid g2 = readtest::alignment_grid(2);
  for (int x = 16; x <= 20; ++x) {
    for (int y = 16; y <= 20; ++y) EXPECT_EQ(qr_is_function_module(v2.get(), x, y, &g2), 1);
  }
  EXPECT_EQ(qr_is_function_module(v2.get(), 15, 18, &g2), 0);
  EXPECT_EQ(qr_is_function_module(v2.get(), 18, 15, &g2), 0);
  // Without the grid the alignment pattern is data.
  EXPECT_EQ(qr_is_function_module(v2.get(), 18, 18, nullptr), 0);

  readtest::ScopedSymbol v7;
  readtest::make_blank(v7, 7);
  const QrAlignmentGrid g7 = readtest::alignment_grid(7);
  for (int a = 34; a <= 36; ++a) {
    for (int b = 0; b <= 5; ++b) {
      EXPECT_EQ(qr_is_function_module(v7.get(), a, b, &g7), 1);
      EXPECT_EQ(qr_is_function_module(v7.get(), b, a, &g7), 1);
    }
  }
  EXPECT_EQ(qr_is_function_module(v7.get(), 33, 0, &g7), 0);
  EXPECT_EQ(qr_is_function_module(v7.get(), 0, 33, &g7), 0);
}

class UnmaskPerMask : public testing::TestWithParam<int> {};

// Against an all-light matrix the unmasked data modules show the pattern;
// function modules keep their values and erased modules stay erased.
TEST_P(UnmaskPerMask, InvertsDataModulesOnly) {
  const int mask = GetParam();
  for (int version : {1, 2, 7}) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, version);
    const QrAlignmentGrid grid = readtest::alignment_grid(version);
    const int size = sym.s.size;
    // Function modules dark, a diagonal of erased data modules.
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        if (qr_is_function_module(sym.get(), x, y, &grid)) {
          sym.at(x, y) = 1;
        } else if (x == y) {
          sym.at(x, y) = 2;
        }
      }
    }
    sym.s.mask = mask;
    qr_unmask(sym.get(), &grid);
    int inverted = 0;
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        if (qr_is_function_module(sym.get(), x, y, &grid)) {
          ASSERT_EQ(sym.at(x, y), 1);
        } else if (x == y) {
          ASSERT_EQ(sym.at(x, y), 2);
        } else {
          inverted += sym.at(x, y);
        }
      }
    }
    // Every pattern darkens a share of the data modules, none all of them.
    EXPECT_GT(inverted, 0);
    EXPECT_LT(inverted, count_data_modules(sym, grid));
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, UnmaskPerMask, testing::Range(0, 8));

TEST(Unmask, Version1Mask1InvertsEvenRows) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 1);
  sym.s.mask = 1;
  const QrAlignmentGrid grid{};
  qr_unmask(sym.get(), &grid);
  for (int x = 0; x < 21; ++x) {
    for (int y = 0; y < 21; ++y) {
      const bool data = !qr_is_function_module(sym.get(), x, y, &grid);
      EXPECT_EQ(sym.at(x, y), data && y % 2 == 0 ? 1 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(sym.at(6, 10), 0);
  EXPECT_EQ(sym.at(10, 6), 0);
}

TEST(Unmask, MaskOutOfRangeInvertsNothing) {
  for (int mask : {-1, 8, 100}) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, 1);
    sym.s.mask = mask;
    qr_unmask(sym.get(), nullptr);
    for (int i = 0; i < 21 * 21; ++i) ASSERT_EQ(sym.s.matrix[i], 0);
  }
}

struct ModuleBit {
  int x;
  int y;
  int codeword;
  int bit;  // 7 is the most significant
};

// Version 1: up the right-hand column pair, then down; the short pair (8, 7)
// above the finder, then across the timing column to (5, 4), (3, 2), (1, 0).
constexpr ModuleBit kVersion1Walk[] = {
    {20, 20, 0, 7}, {19, 20, 0, 6}, {20, 19, 0, 5}, {19, 19, 0, 4}, {20, 18, 0, 3}, {19, 18, 0, 2},
    {20, 17, 0, 1}, {19, 17, 0, 0}, {20, 16, 1, 7}, {19, 9, 2, 0},  {18, 9, 3, 7},  {17, 9, 3, 6},
    {18, 10, 3, 5}, {17, 20, 5, 0}, {16, 20, 6, 7}, {8, 12, 22, 7}, {7, 12, 22, 6}, {8, 9, 22, 1},
    {5, 9, 23, 7},  {5, 12, 23, 1}, {1, 9, 25, 7},  {0, 9, 25, 6},  {0, 12, 25, 0},
};

TEST(ExtractCodewords, Version1WalkOrder) {
  for (const ModuleBit& m : kVersion1Walk) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, 1);
    ASSERT_EQ(qr_alloc_codewords(sym.get()), 1);
    sym.at(m.x, m.y) = 1;
    qr_extract_codewords(sym.get(), nullptr);
    for (int i = 0; i <= 26; ++i) {
      EXPECT_EQ(sym.s.codewords[i], i == m.codeword ? 1 << m.bit : 0)
          << "module " << m.x << "," << m.y << " codeword " << i;
    }
  }
}

// With every module erased, each data module is read exactly once: the
// erasure count is the number of data modules and every codeword is flagged,
// the slot after the last one only where remainder bits exist.
TEST(ExtractCodewords, EveryDataModuleOnce) {
  for (int v = 1; v <= 40; ++v) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, v);
    const QrAlignmentGrid grid = readtest::alignment_grid(v);
    ASSERT_EQ(qr_alloc_codewords(sym.get()), 1);
    std::fill(sym.s.matrix, sym.s.matrix + sym.s.size * sym.s.size, 2);
    qr_extract_codewords(sym.get(), &grid);
    const int total = qr_total_codewords(v);
    EXPECT_EQ(sym.s.erasure_count, 8 * total + kRemainderBits[v - 1]) << v;
    for (int i = 0; i < total; ++i) ASSERT_EQ(sym.s.erasures[i], 1) << v << " " << i;
    EXPECT_EQ(sym.s.erasures[total], kRemainderBits[v - 1] > 0 ? 1 : 0) << v;
    for (int i = 0; i <= total; ++i) ASSERT_EQ(sym.s.codewords[i], 0);
  }
}

TEST(ExtractCodewords, ErasedModulesFlagTheirCodeword) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 1);
  ASSERT_EQ(qr_alloc_codewords(sym.get()), 1);
  sym.at(20, 20) = 2;
  sym.at(19, 18) = 2;  // both in codeword 0
  sym.at(20, 16) = 1;
  qr_extract_codewords(sym.get(), nullptr);
  EXPECT_EQ(sym.s.erasure_count, 2);
  EXPECT_EQ(sym.s.erasures[0], 1);
  EXPECT_EQ(sym.s.erasures[1], 0);
  EXPECT_EQ(sym.s.codewords[0], 0);
  EXPECT_EQ(sym.s.codewords[1], 0x80);

  readtest::ScopedSymbol clean;
  readtest::make_blank(clean, 1);
  ASSERT_EQ(qr_alloc_codewords(clean.get()), 1);
  qr_extract_codewords(clean.get(), nullptr);
  EXPECT_EQ(clean.s.erasure_count, 0);
  for (int i = 0; i <= 26; ++i) EXPECT_EQ(clean.s.erasures[i], 0);
}

TEST(AllocCodewords, SizesFromTheVersion) {
  readtest::ScopedSymbol sym;
  sym.s.version = 2;
  sym.s.ec_level = 0;
  ASSERT_EQ(qr_alloc_codewords(sym.get()), 1);
  EXPECT_EQ(sym.s.total_codewords, 44);
  EXPECT_EQ(sym.s.data_capacity, 440);
  ASSERT_NE(sym.s.codewords, nullptr);
  ASSERT_NE(sym.s.erasures, nullptr);
  ASSERT_NE(sym.s.data, nullptr);
  EXPECT_EQ(sym.s.codewords[44], 0);
  EXPECT_EQ(sym.s.erasures[44], 0);

  for (int bad : {0, 41, -2}) {
    readtest::ScopedSymbol b;
    b.s.version = bad;
    EXPECT_EQ(qr_alloc_codewords(b.get()), 0);
    EXPECT_EQ(b.s.codewords, nullptr);
  }
}

// A matrix larger than its version claims holds more data modules than the
// buffers of that version; the walk keeps within them.
TEST(ExtractCodewords, MatrixLargerThanItsVersionStaysInBounds) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 10);
  sym.s.version = 1;
  ASSERT_EQ(qr_alloc_codewords(sym.get()), 1);
  std::fill(sym.s.matrix, sym.s.matrix + sym.s.size * sym.s.size, 1);
  sym.at(0, 30) = 2;
  qr_extract_codewords(sym.get(), nullptr);
  EXPECT_EQ(sym.s.erasure_count, 1);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(sym.s.codewords[i], 0xFF);
}

}  // namespace
