// The test encoder against the independent encoder's exported matrices: the
// same segments must give the same printed symbol, module for module.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "read/qr_ec_tables.h"
#include "support/qr_render.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

using qrtest::BitStream;
using qrtest::TestMatrix;

// One segment of the file's mode with its data, as the exporter wrote it.
BitStream stream_like_exporter(const TestMatrix& m) {
  BitStream s;
  const std::string text(m.data.begin(), m.data.end());
  if (m.mode == "numeric") {
    qrtest::append_numeric(s, m.version, text);
  } else if (m.mode == "alphanumeric") {
    qrtest::append_alphanumeric(s, m.version, text);
  } else if (m.mode == "kanji") {
    qrtest::append_kanji(s, m.version, m.data);
  } else if (m.mode == "byte") {
    qrtest::append_bytes(s, m.version, m.data);
  } else {
    ADD_FAILURE() << m.name << ": unknown mode " << m.mode;
  }
  return s;
}

class ExportedMatrix : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportedMatrix, EncoderBuildsTheSameModules) {
  const TestMatrix expected = qrtest::load_matrix(GetParam());
  ASSERT_FALSE(expected.dark.empty());
  qrtest::DataOptions options;
  options.zero_byte_after_aligned_end = true;
  const TestMatrix built = qrtest::encode(expected.version, expected.level, expected.mask,
                                          stream_like_exporter(expected), options);
  ASSERT_EQ(built.size, expected.size);
  int differing = 0;
  int first_row = -1;
  int first_col = -1;
  for (int row = 0; row < expected.size; ++row) {
    for (int col = 0; col < expected.size; ++col) {
      if (built.at(row, col) != expected.at(row, col)) {
        if (differing++ == 0) {
          first_row = row;
          first_col = col;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << GetParam() << ": first difference at row " << first_row << ", column "
                          << first_col;
}

INSTANTIATE_TEST_SUITE_P(Segno, ExportedMatrix, ::testing::ValuesIn(qrtest::matrix_names()),
                         [](const auto& info) { return info.param; });

TEST(ExportedMatrices, CoverEveryVersionLevelAndMask) {
  std::set<int> versions;
  std::set<char> levels;
  std::set<int> masks;
  std::set<std::string> modes;
  for (const std::string& name : qrtest::matrix_names()) {
    const TestMatrix m = qrtest::load_matrix(name);
    versions.insert(m.version);
    levels.insert(m.level);
    masks.insert(m.mask);
    modes.insert(m.mode);
  }
  EXPECT_EQ(versions.size(), 40u);
  EXPECT_EQ(levels.size(), 4u);
  EXPECT_EQ(masks.size(), 8u);
  EXPECT_EQ(modes, (std::set<std::string>{"alphanumeric", "byte", "kanji", "numeric"}));
}

// The walk visits every data module once: as many whole codewords as the
// version holds, the remainder bits left over.
TEST(TestEncoder, WalkHoldsEveryCodewordOfEveryVersion) {
  for (int version = 1; version <= 40; ++version) {
    const auto modules = qrtest::codeword_modules(version);
    EXPECT_EQ(static_cast<int>(modules.size()), qr_total_codewords(version)) << version;
    std::set<std::pair<int, int>> seen;
    for (const auto& cw : modules) {
      for (const auto& p : cw) seen.insert({p.row, p.col});
    }
    EXPECT_EQ(seen.size(), modules.size() * 8) << version;
  }
}

TEST(TestEncoder, BlockPositionsArePermutationOfTheSequence) {
  for (int version = 1; version <= 40; ++version) {
    for (char level : {'L', 'M', 'Q', 'H'}) {
      const auto pos = qrtest::block_positions(version, level);
      std::set<int> all;
      size_t count = 0;
      for (const auto& block : pos) {
        count += block.size();
        all.insert(block.begin(), block.end());
      }
      ASSERT_EQ(count, static_cast<size_t>(qr_total_codewords(version)));
      EXPECT_EQ(all.size(), count);
      EXPECT_EQ(*all.rbegin(), static_cast<int>(count) - 1);
    }
  }
}

// Version 1-M "01234567" is the worked example of the symbology standard:
// data 10 20 0C 56 61 80 EC 11 EC 11 EC 11 EC 11 EC 11 and these ten parity
// codewords.
TEST(TestEncoder, ParityOfTheWorkedExample) {
  BitStream s;
  qrtest::append_numeric(s, 1, "01234567");
  const std::vector<uint8_t> data = qrtest::make_data_codewords(s, 1, 'M');
  const std::vector<uint8_t> expected_data = {0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                              0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
  EXPECT_EQ(data, expected_data);
  const std::vector<uint8_t> expected_parity = {0xA5, 0x24, 0xD4, 0xC1, 0xED,
                                                0x36, 0xC7, 0x87, 0x2C, 0x55};
  EXPECT_EQ(qrtest::rs_parity(data, 10), expected_parity);
}

TEST(TestEncoder, TerminatorShortenedWhenTheSymbolIsFull) {
  // Version 1-H holds 9 data codewords: 72 bits. 4 + 8 + 8 * 7 = 68 bits of a
  // byte segment leave exactly four for the terminator; 70 leave two.
  BitStream s;
  qrtest::append_bytes(s, 1, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(s.size(), 68);
  EXPECT_EQ(qrtest::make_data_codewords(s, 1, 'H').size(), 9u);
  s.append(3, 2);
  const std::vector<uint8_t> full = qrtest::make_data_codewords(s, 1, 'H');
  ASSERT_EQ(full.size(), 9u);
  EXPECT_EQ(full[8] & 0x0F, 0x0C);  // the two appended bits, then two terminator bits
}

// Damage lands where the walk puts the codeword: the first codeword starts at
// the bottom-right module with its most significant bit.
TEST(TestEncoder, FlipAndEraseHitTheCodewordsModules) {
  BitStream s;
  qrtest::append_bytes(s, 1, {'a'});
  const TestMatrix clean = qrtest::encode(1, 'L', 3, s);
  TestMatrix flipped = clean;
  qrtest::flip_codeword(flipped, 0, 0x81);
  int changed = 0;
  for (size_t i = 0; i < clean.dark.size(); ++i) changed += clean.dark[i] != flipped.dark[i];
  EXPECT_EQ(changed, 2);
  EXPECT_NE(flipped.at(20, 20), clean.at(20, 20));
  EXPECT_NE(flipped.at(17, 19), clean.at(17, 19));  // bit 0: the eighth module

  qrtest::SymbolModules m = qrtest::symbol_modules(clean);
  EXPECT_EQ(m.at(20, 20), clean.at(20, 20) ? 1 : 0);
  m.erase_codeword(25);  // the last codeword: rows 9 to 12 of columns 1 and 0
  int erased = 0;
  for (uint8_t v : m.modules) erased += v == 2;
  EXPECT_EQ(erased, 8);
  EXPECT_EQ(m.at(9, 1), 2);
  EXPECT_EQ(m.at(12, 0), 2);
}

}  // namespace
