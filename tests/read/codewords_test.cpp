#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "read/qr_codewords.h"
#include "read/qr_ec_tables.h"
#include "read/qr_unmask.h"
#include "read/read_fixtures.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

// Leftover modules after the last whole codeword, by version.
constexpr int kRemainderBits[40] = {0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
                                    4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};

int count_data_modules(readtest::ScopedSymbol& sym, const QrAlignmentGrid& grid) {
  int count = 0;
  for (int x = 0; x < sym.grid.size; ++x) {
    for (int y = 0; y < sym.grid.size; ++y)
      count += !qr_is_function_module(sym.grid.version, sym.grid.size, x, y, &grid);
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
    for (int y = 16; y <= 20; ++y)
      EXPECT_EQ(qr_is_function_module(v2.grid.version, v2.grid.size, x, y, &g2), 1);
  }
  EXPECT_EQ(qr_is_function_module(v2.grid.version, v2.grid.size, 15, 18, &g2), 0);
  EXPECT_EQ(qr_is_function_module(v2.grid.version, v2.grid.size, 18, 15, &g2), 0);
  // Without the grid the alignment pattern is data.
  EXPECT_EQ(qr_is_function_module(v2.grid.version, v2.grid.size, 18, 18, nullptr), 0);

  readtest::ScopedSymbol v7;
  readtest::make_blank(v7, 7);
  const QrAlignmentGrid g7 = readtest::alignment_grid(7);
  for (int a = 34; a <= 36; ++a) {
    for (int b = 0; b <= 5; ++b) {
      EXPECT_EQ(qr_is_function_module(v7.grid.version, v7.grid.size, a, b, &g7), 1);
      EXPECT_EQ(qr_is_function_module(v7.grid.version, v7.grid.size, b, a, &g7), 1);
    }
  }
  EXPECT_EQ(qr_is_function_module(v7.grid.version, v7.grid.size, 33, 0, &g7), 0);
  EXPECT_EQ(qr_is_function_module(v7.grid.version, v7.grid.size, 0, 33, &g7), 0);
}

// The mask worked out once must give the per-module test's answer everywhere,
// for the grids the alignment stage reports and for grids it never should:
// centres off the module grid, not finite, far outside, too many or too few
// nodes.
struct MaskGridCase {
  const char* name;
  int version;
  float shift;      // added to every centre
  int node_count;   // -1: the version's own
  float odd_value;  // written into node [1][1] when not 0
};

class FunctionMaskAgrees : public testing::TestWithParam<MaskGridCase> {};

TEST_P(FunctionMaskAgrees, WithThePerModuleTest) {
  const MaskGridCase& c = GetParam();
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, c.version);
  QrAlignmentGrid grid = readtest::alignment_grid(c.version);
  for (auto& row : grid.module_pos) {
    for (auto& node : row) {
      node[0] += c.shift;
      node[1] -= c.shift;
    }
  }
  if (c.node_count != -1) grid.node_count = c.node_count;
  if (c.odd_value != 0.0f) grid.module_pos[1][1][0] = c.odd_value;
  for (const QrAlignmentGrid* g :
       {static_cast<const QrAlignmentGrid*>(&grid), static_cast<const QrAlignmentGrid*>(nullptr)}) {
    QrFunctionMask mask;
    qr_function_mask_init(&mask, sym.grid, g);
    int mismatches = 0;
    for (int x = -1; x <= sym.grid.size; ++x) {
      for (int y = -1; y <= sym.grid.size; ++y) {
        mismatches += qr_function_mask_at(mask, x, y) !=
                      qr_is_function_module(sym.grid.version, sym.grid.size, x, y, g);
      }
    }
    EXPECT_EQ(mismatches, 0) << c.name << (g == nullptr ? " without grid" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, FunctionMaskAgrees,
    testing::Values(MaskGridCase{"v1", 1, 0.0f, -1, 0.0f}, MaskGridCase{"v2", 2, 0.0f, -1, 0.0f},
                    MaskGridCase{"v7", 7, 0.0f, -1, 0.0f}, MaskGridCase{"v22", 22, 0.0f, -1, 0.0f},
                    MaskGridCase{"v40", 40, 0.0f, -1, 0.0f},
                    MaskGridCase{"v7 shifted by half", 7, 0.5f, -1, 0.0f},
                    MaskGridCase{"v7 shifted by almost 3", 7, 2.99f, -1, 0.0f},
                    MaskGridCase{"v14 shifted back", 14, -1.75f, -1, 0.0f},
                    MaskGridCase{"v40 shifted a little", 40, 0.0001f, -1, 0.0f},
                    MaskGridCase{"v7 node not finite", 7, 0.0f, -1, NAN},
                    MaskGridCase{"v7 node infinite", 7, 0.0f, -1, INFINITY},
                    MaskGridCase{"v7 node far off", 7, 0.0f, -1, 3.0e9f},
                    MaskGridCase{"v7 node at the edge", 7, 0.0f, -1, -2.5f},
                    MaskGridCase{"v7 node just inside the left edge", 7, 0.0f, -1, -2.99f},
                    MaskGridCase{"v7 node three left of the edge", 7, 0.0f, -1, -3.0f},
                    MaskGridCase{"v7 node three right of the edge", 7, 0.0f, -1, 47.0f},
                    MaskGridCase{"v7 node just inside the right edge", 7, 0.0f, -1, 46.99f},
                    MaskGridCase{"v7 node minus infinity", 7, 0.0f, -1, -INFINITY},
                    MaskGridCase{"v7 node one ulp below 9", 7, 0.0f, -1, 8.9999995f},
                    MaskGridCase{"v7 seven nodes", 7, 0.0f, 7, 0.0f},
                    MaskGridCase{"v7 nine nodes", 7, 0.0f, 9, 0.0f},
                    MaskGridCase{"v7 no nodes", 7, 0.0f, 0, 0.0f},
                    MaskGridCase{"v30 two nodes", 30, 0.0f, 2, 0.0f}),
    [](const testing::TestParamInfo<MaskGridCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(FunctionMask, SymbolsBeyondVersion40AreTestedModuleByModule) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 40);
  sym.grid.size = 181;
  QrAlignmentGrid grid = readtest::alignment_grid(40);
  QrFunctionMask mask;
  qr_function_mask_init(&mask, sym.grid, &grid);
  EXPECT_EQ(mask.size, 0);
  for (int at : {0, 6, 100, 172, 176, 180}) {
    EXPECT_EQ(qr_function_mask_at(mask, at, 100),
              qr_is_function_module(sym.grid.version, sym.grid.size, at, 100, &grid))
        << at;
    EXPECT_EQ(qr_function_mask_at(mask, 100, at),
              qr_is_function_module(sym.grid.version, sym.grid.size, 100, at, &grid))
        << at;
  }
}

// Random centres over and beyond a version-40 symbol, many of them within a
// few steps of a whole number or of a whole number plus or minus 3, where
// the near test turns.
TEST(FunctionMask, AgreesForRandomCentresNearTheTurningPoints) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 40);
  std::mt19937 rng(31337);
  std::uniform_real_distribution<float> anywhere(-8.0f, 186.0f);
  for (int trial = 0; trial < 20; ++trial) {
    QrAlignmentGrid grid = readtest::alignment_grid(40);
    for (auto& row : grid.module_pos) {
      for (auto& node : row) {
        for (float& value : node) {
          value = anywhere(rng);
          if (rng() % 2 == 0) {
            value = std::nextafter(std::round(value), rng() % 2 == 0 ? 1e9f : -1e9f);
          }
        }
      }
    }
    QrFunctionMask mask;
    qr_function_mask_init(&mask, sym.grid, &grid);
    int mismatches = 0;
    for (int x = 0; x < sym.grid.size; ++x) {
      for (int y = 0; y < sym.grid.size; ++y) {
        mismatches += qr_function_mask_at(mask, x, y) !=
                      qr_is_function_module(sym.grid.version, sym.grid.size, x, y, &grid);
      }
    }
    EXPECT_EQ(mismatches, 0) << trial;
  }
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
    const int size = sym.grid.size;
    // Function modules dark, a diagonal of erased data modules.
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        if (qr_is_function_module(sym.grid.version, sym.grid.size, x, y, &grid)) {
          sym.at(x, y) = 1;
        } else if (x == y) {
          sym.at(x, y) = 2;
        }
      }
    }
    sym.format.mask = mask;
    qr_unmask(&sym.grid, sym.format.mask, &grid);
    int inverted = 0;
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        if (qr_is_function_module(sym.grid.version, sym.grid.size, x, y, &grid)) {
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
  sym.format.mask = 1;
  const QrAlignmentGrid grid{};
  qr_unmask(&sym.grid, sym.format.mask, &grid);
  for (int x = 0; x < 21; ++x) {
    for (int y = 0; y < 21; ++y) {
      const bool data = !qr_is_function_module(sym.grid.version, sym.grid.size, x, y, &grid);
      EXPECT_EQ(sym.at(x, y), data && y % 2 == 0 ? 1 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(sym.at(6, 10), 0);
  EXPECT_EQ(sym.at(10, 6), 0);
}

// Every version and pattern over random module values, with alignment
// centres moved off the lattice: each module is inverted exactly where the
// condition holds on a data module whose value is 0 or 1.
TEST(Unmask, EveryModuleOfEveryVersionAndPattern) {
  uint32_t seed = 4242;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int v = 1; v <= 40; ++v) {
    QrAlignmentGrid grid = readtest::alignment_grid(v);
    for (auto& row : grid.module_pos) {
      for (auto& node : row) node[0] += static_cast<float>(next(400)) / 100.0f - 2.0f;
    }
    for (int mask = 0; mask < 8; ++mask) {
      readtest::ScopedSymbol sym;
      readtest::make_blank(sym, v);
      const int size = sym.grid.size;
      const std::vector<uint8_t> values = [&] {
        std::vector<uint8_t> out(static_cast<size_t>(size) * size);
        for (uint8_t& m : out) m = static_cast<uint8_t>(next(10) < 9 ? next(3) : 7);
        return out;
      }();
      std::copy(values.begin(), values.end(), sym.grid.modules.begin());
      sym.format.mask = mask;
      QrFunctionMask function;
      qr_function_mask_init(&function, sym.grid, &grid);
      qr_unmask_with(&sym.grid, sym.format.mask, function);
      for (int x = 0; x < size; ++x) {
        for (int y = 0; y < size; ++y) {
          const uint8_t before = values[static_cast<size_t>(x) * size + y];
          const bool flips = before < 2 && qrtest::mask_applies(mask, y, x) &&
                             qr_function_mask_at(function, x, y) == 0;
          ASSERT_EQ(sym.at(x, y), flips ? before ^ 1 : before)
              << "v" << v << " mask " << mask << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Unmask, MaskOutOfRangeInvertsNothing) {
  for (int mask : {-1, 8, 100}) {
    readtest::ScopedSymbol sym;
    readtest::make_blank(sym, 1);
    sym.format.mask = mask;
    qr_unmask(&sym.grid, sym.format.mask, nullptr);
    for (int i = 0; i < 21 * 21; ++i) ASSERT_EQ(sym.grid.modules[i], 0);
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
    ASSERT_EQ(readtest::alloc_codewords(sym), 1);
    sym.at(m.x, m.y) = 1;
    qr_extract_codewords(sym.grid, &sym.words, nullptr);
    for (int i = 0; i <= 26; ++i) {
      EXPECT_EQ(sym.words.codewords[i], i == m.codeword ? 1 << m.bit : 0)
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
    ASSERT_EQ(readtest::alloc_codewords(sym), 1);
    std::fill(sym.grid.modules.begin(), sym.grid.modules.end(), 2);
    qr_extract_codewords(sym.grid, &sym.words, &grid);
    const int total = qr_total_codewords(v);
    EXPECT_EQ(sym.words.erasure_count, 8 * total + kRemainderBits[v - 1]) << v;
    for (int i = 0; i < total; ++i) ASSERT_EQ(sym.words.erasures[i], 1) << v << " " << i;
    EXPECT_EQ(sym.words.erasures[total], kRemainderBits[v - 1] > 0 ? 1 : 0) << v;
    for (int i = 0; i <= total; ++i) ASSERT_EQ(sym.words.codewords[i], 0);
  }
}

TEST(ExtractCodewords, ErasedModulesFlagTheirCodeword) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 1);
  ASSERT_EQ(readtest::alloc_codewords(sym), 1);
  sym.at(20, 20) = 2;
  sym.at(19, 18) = 2;  // both in codeword 0
  sym.at(20, 16) = 1;
  qr_extract_codewords(sym.grid, &sym.words, nullptr);
  EXPECT_EQ(sym.words.erasure_count, 2);
  EXPECT_EQ(sym.words.erasures[0], 1);
  EXPECT_EQ(sym.words.erasures[1], 0);
  EXPECT_EQ(sym.words.codewords[0], 0);
  EXPECT_EQ(sym.words.codewords[1], 0x80);

  readtest::ScopedSymbol clean;
  readtest::make_blank(clean, 1);
  ASSERT_EQ(readtest::alloc_codewords(clean), 1);
  qr_extract_codewords(clean.grid, &clean.words, nullptr);
  EXPECT_EQ(clean.words.erasure_count, 0);
  for (int i = 0; i <= 26; ++i) EXPECT_EQ(clean.words.erasures[i], 0);
}

// The walk as a state machine of single steps, for comparison with the
// extraction's column-pair loop: (x, y) moves left within a pair, then up or
// down and right, turns at the top and bottom edges and steps over the timing
// column.
struct PlainWalk {
  std::vector<uint8_t> codewords;
  std::vector<int32_t> erasures;
  int erasure_count = 0;
};

PlainWalk plain_walk(readtest::ScopedSymbol& sym, const QrAlignmentGrid* grid, int total) {
  PlainWalk out;
  out.codewords.assign(static_cast<size_t>(total) + 1, 0);
  out.erasures.assign(static_cast<size_t>(total) + 1, 0);
  const int size = sym.grid.size;
  int x = size - 1;
  int y = size - 1;
  bool up = true;
  int t = 0;
  int bits = 0;
  int byte = 0;
  int index = 0;
  bool first = true;
  while (x >= 0) {
    if (first || qr_is_function_module(sym.grid.version, sym.grid.size, x, y, grid) == 0) {
      const uint8_t m = sym.at(x, y);
      byte = byte * 2 + (m == 1 ? 1 : 0);
      if (m == 2) {
        if (index <= total) out.erasures[static_cast<size_t>(index)] = 1;
        ++out.erasure_count;
      }
      if (++bits == 8) {
        if (index < total) out.codewords[static_cast<size_t>(index)] = static_cast<uint8_t>(byte);
        ++index;
        bits = 0;
        byte = 0;
      }
    }
    first = false;
    if ((x + t) % 2 == 0) {
      --x;
    } else if (up ? y > 0 : y < size - 1) {
      ++x;
      y += up ? -1 : 1;
    } else {
      if (--x == 6) {
        x = 5;
        t = 1;
      }
      up = !up;
    }
  }
  return out;
}

// Random module values (light, dark, erased and out-of-range bytes) under
// alignment centres moved off the lattice, and buffers of the matrix's own
// version or of a smaller one: every codeword, flag and count must match the
// plain walk.
TEST(ExtractCodewords, SameAsTheStepwiseWalk) {
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int v = 1; v <= 40; ++v) {
    for (const int buffer_version : {v, 1 + v / 3}) {
      readtest::ScopedSymbol sym;
      readtest::make_blank(sym, v);
      sym.grid.version = buffer_version;
      ASSERT_EQ(readtest::alloc_codewords(sym), 1);
      const int cells = sym.grid.size * sym.grid.size;
      for (int i = 0; i < cells; ++i) {
        const uint32_t r = next(100);
        sym.grid.modules[i] = static_cast<uint8_t>(r < 45 ? 0 : r < 90 ? 1 : r < 98 ? 2 : 7);
      }
      sym.grid.version = v;  // the function test follows the matrix
      QrAlignmentGrid grid = readtest::alignment_grid(v);
      for (auto& row : grid.module_pos) {
        for (auto& node : row) {
          node[0] += static_cast<float>(next(500)) / 100.0f - 2.5f;
          node[1] += static_cast<float>(next(500)) / 100.0f - 2.5f;
        }
      }
      const int total = sym.words.total_codewords;
      const PlainWalk want = plain_walk(sym, &grid, total);
      qr_extract_codewords(sym.grid, &sym.words, &grid);
      EXPECT_EQ(sym.words.erasure_count, want.erasure_count) << v << " " << buffer_version;
      for (int i = 0; i <= total; ++i) {
        ASSERT_EQ(sym.words.codewords[i], want.codewords[static_cast<size_t>(i)])
            << v << " " << buffer_version << " codeword " << i;
        ASSERT_EQ(sym.words.erasures[i], want.erasures[static_cast<size_t>(i)])
            << v << " " << buffer_version << " flag " << i;
      }
    }
  }
}

// The stage unmasks a copy of the grid under the format's mask and walks it,
// with the erasures kept; a format whose version has no codewords stops it.
TEST(ReadCodewords, UnmasksThenWalksTheGridItIsGiven) {
  readtest::ScopedSymbol by_steps;
  readtest::make_blank(by_steps, 2);
  by_steps.at(24, 24) = 2;
  by_steps.at(23, 20) = 1;
  const QrModuleGrid sampled = by_steps.grid;
  const QrAlignmentGrid grid = readtest::alignment_grid(2);
  const QrFormat format{.version = 2, .ec_level = 1, .mask = 3};
  by_steps.format = format;
  ASSERT_EQ(readtest::alloc_codewords(by_steps), 1);
  qr_unmask(&by_steps.grid, format.mask, &grid);
  qr_extract_codewords(by_steps.grid, &by_steps.words, &grid);

  const QrStaged<QrCodewords> read = qr_read_codewords(sampled, format, &grid);
  ASSERT_EQ(read.outcome, QrOutcome::kOk);
  EXPECT_EQ(read.value.total_codewords, 44);
  EXPECT_EQ(read.value.codewords, by_steps.words.codewords);
  EXPECT_EQ(read.value.erasures, by_steps.words.erasures);
  EXPECT_EQ(read.value.erasure_count, 1);
  // Mask 3 inverts data modules off the diagonals: the walk did not see
  // an all-light grid.
  EXPECT_NE(read.value.codewords, std::vector<uint8_t>(45, 0));

  for (int bad : {0, 41}) {
    EXPECT_EQ(qr_read_codewords(sampled, {.version = bad, .ec_level = 1, .mask = 3}, &grid).outcome,
              QrOutcome::kVersion)
        << bad;
  }
}

TEST(AllocCodewords, SizesFromTheVersion) {
  readtest::ScopedSymbol sym;
  sym.grid.version = 2;
  sym.format.ec_level = 0;
  ASSERT_EQ(readtest::alloc_codewords(sym), 1);
  EXPECT_EQ(sym.words.total_codewords, 44);
  ASSERT_FALSE(sym.words.codewords.empty());
  ASSERT_FALSE(sym.words.erasures.empty());
  EXPECT_EQ(sym.words.codewords[44], 0);
  EXPECT_EQ(sym.words.erasures[44], 0);

  for (int bad : {0, 41, -2}) {
    readtest::ScopedSymbol b;
    b.grid.version = bad;
    EXPECT_EQ(readtest::alloc_codewords(b), 0);
    EXPECT_TRUE(b.words.codewords.empty());
  }
}

// A matrix larger than its version claims holds more data modules than the
// buffers of that version; the walk keeps within them.
TEST(ExtractCodewords, MatrixLargerThanItsVersionStaysInBounds) {
  readtest::ScopedSymbol sym;
  readtest::make_blank(sym, 10);
  sym.grid.version = 1;
  ASSERT_EQ(readtest::alloc_codewords(sym), 1);
  std::fill(sym.grid.modules.begin(), sym.grid.modules.end(), 1);
  sym.at(0, 30) = 2;
  qr_extract_codewords(sym.grid, &sym.words, nullptr);
  EXPECT_EQ(sym.words.erasure_count, 1);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(sym.words.codewords[i], 0xFF);
}

}  // namespace
