// The misdecode protection of the small symbols, at its edge: versions 1 to 3
// at every level, damage just inside the correction capacity a block keeps
// (its error-correction codewords less those kept for detection) reads back
// exactly, damage just past it is refused. Symbols from the test encoder,
// damaged codeword by codeword, read from format information to segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "read/qr_blocks.h"
#include "read/qr_codewords.h"
#include "read/qr_ec_tables.h"
#include "read/qr_format.h"
#include "read/qr_segments.h"
#include "read/qr_unmask.h"
#include "support/qr_test_encoder.h"
#include "tests/read/read_fixtures.h"

using namespace qrscan;

namespace {

using Bytes = std::vector<uint8_t>;

struct Damage {
  int errors = 0;            // wrong codewords
  int erasures = 0;          // erased codewords, each with 1 to 8 erased modules
  bool every_block = false;  // else the last block only
};

// The bytes the chain reads, or nothing when a stage refuses.
std::optional<Bytes> read_chain(const qrtest::SymbolModules& m) {
  QrModuleGrid modules;
  if (!qrtest::load_symbol(&modules, m)) return std::nullopt;
  const QrStaged<QrFormat> format = qr_read_format_info(modules);
  if (!format.ok()) return std::nullopt;
  const QrAlignmentGrid grid = readtest::alignment_grid(m.version);
  QrStaged<QrCodewords> codewords = qr_read_codewords(std::move(modules), format.value, &grid);
  if (!codewords.ok()) return std::nullopt;
  const QrStaged<QrCorrectedBlocks> blocks =
      qr_correct_blocks(std::move(codewords.value), format.value);
  if (!blocks.ok()) return std::nullopt;
  const QrStaged<QrDecodedData> data = qr_decode_segments(blocks.value);
  if (!data.ok()) return std::nullopt;
  return data.value.bytes;
}

// Erased codewords first, then wrong ones, spread over data and parity with a
// stride prime to the block length. The j-th erased codeword loses j % 8 + 1
// of its modules: however many, it is one erasure.
void damage(qrtest::SymbolModules& m, int version, char level, const Damage& d) {
  const auto blocks = qrtest::block_positions(version, level);
  for (size_t b = d.every_block ? 0 : blocks.size() - 1; b < blocks.size(); ++b) {
    const int len = static_cast<int>(blocks[b].size());
    int stride = 5;
    while (std::gcd(stride, len) != 1) ++stride;
    for (int j = 0; j < d.erasures + d.errors; ++j) {
      const int index = blocks[b][static_cast<size_t>((3 + j * stride) % len)];
      if (j < d.erasures) {
        const auto& modules = m.walk[static_cast<size_t>(index)];
        for (int k = 0; k <= j % 8; ++k) m.erase(modules[k].row, modules[k].col);
      } else {
        m.flip_codeword(index, static_cast<uint8_t>(0x5A ^ (j * 29)) | 1);
      }
    }
  }
}

struct Level {
  int version;
  char level;
  int ec_per_block;
  int protection;
};

// Error-correction codewords per block and those kept for detection.
constexpr Level kLevels[] = {
    {1, 'L', 7, 3},  {1, 'M', 10, 2}, {1, 'Q', 13, 1}, {1, 'H', 17, 1},
    {2, 'L', 10, 2}, {2, 'M', 16, 0}, {2, 'Q', 22, 0}, {2, 'H', 28, 0},
    {3, 'L', 15, 1}, {3, 'M', 26, 0}, {3, 'Q', 18, 0}, {3, 'H', 22, 0},
};

std::string name_of(const Level& l) {
  return "v" + std::to_string(l.version) + "_" + std::string(1, l.level);
}

void PrintTo(const Level& l, std::ostream* os) { *os << name_of(l); }

class ProtectionEdge : public ::testing::TestWithParam<Level> {};

TEST_P(ProtectionEdge, InsideCorrectsPastIsRefused) {
  const Level& l = GetParam();
  const int level = qrtest::level_index(l.level);
  ASSERT_EQ(qr_block_layout(l.version, level).ec_per_block, l.ec_per_block);
  ASSERT_EQ(qr_misdecode_protection(l.version, level), l.protection);
  const int kept = l.ec_per_block - l.protection;  // even at every one of these levels
  // At most n - 1 erasures, whatever the budget: with n there would be no
  // parity left to tell a codeword from anything else.
  const int erasures = std::min(kept, l.ec_per_block - 1);

  Bytes text;
  const int room = qrtest::data_capacity(l.version, l.level) - 2;
  for (int i = 0; i < room; ++i)
    text.push_back(static_cast<uint8_t>('a' + (i * 7 + l.version) % 26));
  qrtest::BitStream stream;
  qrtest::append_bytes(stream, l.version, text);
  const qrtest::TestMatrix clean =
      qrtest::encode(l.version, l.level, (l.version + level) % 8, stream);

  struct Case {
    const char* what;
    Damage damage;
    bool reads;
  };
  const Case cases[] = {
      {"errors inside", {kept / 2, 0, true}, true},
      {"errors past", {kept / 2 + 1, 0, false}, false},
      {"erasures inside", {0, erasures, true}, true},
      {"erasures past", {0, erasures + 1, false}, false},
      {"both inside", {kept / 2 - 1, 2, true}, true},
      {"both past", {kept / 2, 1, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrtest::SymbolModules m = qrtest::symbol_modules(clean);
    damage(m, l.version, l.level, c.damage);
    const std::optional<Bytes> read = read_chain(m);
    if (c.reads) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, text);
    } else {
      EXPECT_FALSE(read.has_value());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SmallVersions, ProtectionEdge, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return name_of(info.param); });

// The table itself: 1-L 3, 1-M 2, 1-Q 1, 1-H 1, 2-L 2, 3-L 1, nothing from
// version 4 on, nothing outside the ranges.
TEST(MisdecodeProtection, OnlyTheSmallSymbolsKeepCodewords) {
  for (int v = 4; v <= 40; ++v) {
    for (int level = 0; level < 4; ++level) EXPECT_EQ(qr_misdecode_protection(v, level), 0);
  }
  EXPECT_EQ(qr_misdecode_protection(0, 0), 0);
  EXPECT_EQ(qr_misdecode_protection(1, 4), 0);
  EXPECT_EQ(qr_misdecode_protection(41, 0), 0);
}

}  // namespace
