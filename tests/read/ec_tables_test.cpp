#include <gtest/gtest.h>

#include "core/qr_tables.h"
#include "read/qr_ec_tables.h"

using namespace qrscan;

namespace {

// Codewords a version can hold, counted from its module layout: everything
// that is not a finder (with separator), timing, alignment, format or version
// information module carries one bit; leftover remainder bits are dropped.
int codewords_from_modules(int version) {
  const int size = qr_symbol_size(version);
  int modules = size * size;
  modules -= 3 * 64;                // finders with separators
  modules -= 2 * (size - 16);       // the timing row and column between them
  modules -= 31;                    // two format copies and the dark module
  if (version >= 7) modules -= 36;  // two version information blocks
  int coords[7] = {};
  const int n = qr_alignment_coords(version, coords);
  if (n > 0) {
    modules -= 25 * (n * n - 3);
    modules += 2 * (n - 2) * 5;  // alignment patterns sitting on the timing lines
  }
  return modules / 8;
}

TEST(EcTables, TotalsMatchModuleCount) {
  for (int v = 1; v <= 40; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(qr_total_codewords(v), codewords_from_modules(v));
  }
}

TEST(EcTables, EveryLevelFillsTheSymbol) {
  for (int v = 1; v <= 40; ++v) {
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE(testing::Message() << "version " << v << " level " << level);
      const QrBlockLayout l = qr_block_layout(v, level);
      const int blocks = l.short_blocks + l.long_blocks;
      ASSERT_GT(l.short_blocks, 0);
      ASSERT_GT(l.ec_per_block, 0);
      EXPECT_EQ(qr_data_codewords(v, level) + blocks * l.ec_per_block, qr_total_codewords(v));
      EXPECT_EQ(qr_data_codewords(v, level),
                l.short_blocks * l.short_data + l.long_blocks * l.long_data);
      if (l.long_blocks > 0) {
        EXPECT_EQ(l.long_data, l.short_data + 1);
      }
      // A block must be decodable within one GF(256) codeword.
      EXPECT_LE(l.short_data + 1 + l.ec_per_block, 255);
      // Higher levels never hold more data.
      if (level > 0) {
        EXPECT_LT(qr_data_codewords(v, level), qr_data_codewords(v, level - 1));
      }
    }
  }
}

struct DataCapacity {
  int version;
  int data[4];
};

// Data codewords per level as printed in the capacity tables of the symbology.
constexpr DataCapacity kCapacities[] = {
    {1, {19, 16, 13, 9}},       {2, {34, 28, 22, 16}},        {3, {55, 44, 34, 26}},
    {5, {108, 86, 62, 46}},     {7, {156, 124, 88, 66}},      {10, {274, 216, 154, 122}},
    {20, {861, 669, 485, 385}}, {27, {1468, 1128, 808, 628}}, {40, {2956, 2334, 1666, 1276}},
};

TEST(EcTables, KnownDataCapacities) {
  for (const auto& c : kCapacities) {
    for (int level = 0; level < 4; ++level) {
      EXPECT_EQ(qr_data_codewords(c.version, level), c.data[level])
          << "version " << c.version << " level " << level;
    }
  }
}

struct LayoutCase {
  int version;
  int level;
  QrBlockLayout expected;
};

constexpr LayoutCase kLayoutCases[] = {
    {1, 1, {10, 1, 16, 0, 0}},   // 1-M
    {1, 0, {7, 1, 19, 0, 0}},    // 1-L
    {5, 3, {22, 2, 11, 2, 12}},  // 5-H
    {40, 0, {30, 19, 118, 6, 119}}, {40, 3, {30, 20, 15, 61, 16}},
};

TEST(EcTables, KnownLayouts) {
  for (const auto& c : kLayoutCases) {
    const QrBlockLayout l = qr_block_layout(c.version, c.level);
    SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level);
    EXPECT_EQ(l.ec_per_block, c.expected.ec_per_block);
    EXPECT_EQ(l.short_blocks, c.expected.short_blocks);
    EXPECT_EQ(l.short_data, c.expected.short_data);
    EXPECT_EQ(l.long_blocks, c.expected.long_blocks);
    EXPECT_EQ(l.long_data, c.expected.long_data);
  }
  EXPECT_EQ(qr_total_codewords(1), 26);
  EXPECT_EQ(qr_total_codewords(5), 134);
  EXPECT_EQ(qr_total_codewords(40), 3706);
}

TEST(EcTables, OutOfRangeIsZero) {
  const int bad[][2] = {{0, 0}, {41, 0}, {-1, 1}, {1, -1}, {1, 4}, {40, 7}};
  for (const auto& b : bad) {
    const QrBlockLayout l = qr_block_layout(b[0], b[1]);
    EXPECT_EQ(l.ec_per_block + l.short_blocks + l.short_data + l.long_blocks + l.long_data, 0);
    EXPECT_EQ(qr_data_codewords(b[0], b[1]), 0);
  }
  EXPECT_EQ(qr_total_codewords(0), 0);
  EXPECT_EQ(qr_total_codewords(41), 0);
}

}  // namespace
