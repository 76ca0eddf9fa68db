#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "read/qr_blocks.h"
#include "read/qr_codewords.h"
#include "read/qr_ec_tables.h"
#include "read/qr_format.h"
#include "read/qr_unmask.h"
#include "read/read_fixtures.h"

using namespace qrscan;

namespace {

struct Blocks {
  std::vector<std::vector<uint8_t>> data;  // per block
  std::vector<std::vector<uint8_t>> full;  // data + parity per block
};

Blocks make_blocks(int version, int level, std::mt19937& rng) {
  const QrBlockLayout l = qr_block_layout(version, level);
  Blocks b;
  for (int i = 0; i < l.short_blocks + l.long_blocks; ++i) {
    std::vector<uint8_t> d(static_cast<size_t>(i < l.short_blocks ? l.short_data : l.long_data));
    for (auto& x : d) x = static_cast<uint8_t>(rng());
    b.full.push_back(readtest::rs_encode(d, l.ec_per_block));
    b.data.push_back(std::move(d));
  }
  return b;
}

// Data codewords column by column across the blocks (short blocks run out
// one column early), then parity column by column.
std::vector<uint8_t> interleave(const Blocks& b, int ec) {
  std::vector<uint8_t> out;
  size_t longest = 0;
  for (const auto& d : b.data) longest = std::max(longest, d.size());
  for (size_t i = 0; i < longest; ++i) {
    for (const auto& d : b.data) {
      if (i < d.size()) out.push_back(d[i]);
    }
  }
  for (int i = 0; i < ec; ++i) {
    for (size_t k = 0; k < b.full.size(); ++k) out.push_back(b.full[k][b.data[k].size() + i]);
  }
  return out;
}

void load_stream(readtest::ScopedSymbol& sym, int version, int level,
                 const std::vector<uint8_t>& stream) {
  sym.grid.version = version;
  sym.format.ec_level = level;
  ASSERT_EQ(readtest::alloc_codewords(sym), 1);
  ASSERT_EQ(stream.size(), static_cast<size_t>(sym.words.total_codewords));
  std::copy(stream.begin(), stream.end(), sym.words.codewords.begin());
}

std::vector<uint8_t> concat(const Blocks& b) {
  std::vector<uint8_t> out;
  for (const auto& d : b.data) out.insert(out.end(), d.begin(), d.end());
  return out;
}

// Block b's codeword i as it stands in the interleaved stream.
int stream_index(const Blocks& b, int block, int i) {
  size_t longest = 0;
  for (const auto& d : b.data) longest = std::max(longest, d.size());
  int index = 0;
  for (size_t col = 0; col < longest; ++col) {
    for (size_t k = 0; k < b.data.size(); ++k) {
      if (col >= b.data[k].size()) continue;
      if (static_cast<int>(k) == block && static_cast<int>(col) == i) return index;
      ++index;
    }
  }
  const int data_len = static_cast<int>(b.data[block].size());
  return index + (i - data_len) * static_cast<int>(b.data.size()) + block;
}

// Every version and level, clean and with as many wrong codewords in every
// block as its kept parity allows (the misdecode protection set aside): the
// data of all blocks comes out in order; with several blocks the rest of the
// buffer is zero.
TEST(CorrectBlocks, EveryVersionAndLevel) {
  std::mt19937 rng(2024);
  for (int v = 1; v <= 40; ++v) {
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE(testing::Message() << "version " << v << " level " << level);
      const QrBlockLayout l = qr_block_layout(v, level);
      const int kept = l.ec_per_block - qr_misdecode_protection(v, level);
      const Blocks b = make_blocks(v, level, rng);
      std::vector<uint8_t> stream = interleave(b, l.ec_per_block);
      for (int damaged = 0; damaged < 2; ++damaged) {
        std::vector<uint8_t> received = stream;
        if (damaged) {
          for (size_t k = 0; k < b.full.size(); ++k) {
            for (int e = 0; e < kept / 2; ++e) {
              const int i = static_cast<int>((e * 7 + k) % b.full[k].size());
              received[static_cast<size_t>(stream_index(b, static_cast<int>(k), i))] ^= 0xA5;
            }
          }
        }
        readtest::ScopedSymbol sym;
        load_stream(sym, v, level, received);
        ASSERT_NE(readtest::correct(sym), 0);
        const std::vector<uint8_t> data = concat(b);
        const int total = sym.words.total_codewords;
        ASSERT_EQ(data.size(), static_cast<size_t>(qr_data_codewords(v, level)));
        // One block keeps its corrected parity after the data.
        const bool single = b.full.size() == 1;
        for (int i = 0; i < total; ++i) {
          const int expected =
              single ? b.full[0][i] : (i < static_cast<int>(data.size()) ? data[i] : 0);
          ASSERT_EQ(sym.words.codewords[i], expected) << "byte " << i;
        }
      }
    }
  }
}

struct StructureCase {
  int version;
  int level;
  int blocks;
  int short_len;
  int long_blocks;
  int data;
};

constexpr StructureCase kStructures[] = {
    {1, 0, 1, 26, 0, 19},
    {5, 3, 4, 33, 2, 46},
    {40, 0, 25, 148, 6, 2956},
    {40, 3, 81, 45, 61, 1276},
};

TEST(CorrectBlocks, KnownStructures) {
  for (const auto& c : kStructures) {
    const QrBlockLayout l = qr_block_layout(c.version, c.level);
    const int blocks = l.short_blocks + l.long_blocks;
    const int total = qr_total_codewords(c.version);
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(total / blocks, c.short_len);
    EXPECT_EQ(total % blocks, c.long_blocks);
    EXPECT_EQ(l.long_blocks, c.long_blocks);
    EXPECT_EQ(qr_data_codewords(c.version, c.level), c.data);
    EXPECT_EQ(l.ec_per_block, total / blocks - l.short_data);
  }
}

// 5-H: the long blocks' extra data codewords follow the eleventh column.
TEST(CorrectBlocks, Version5HLongBlockOrder) {
  std::mt19937 rng(5);
  const Blocks b = make_blocks(5, 3, rng);
  EXPECT_EQ(stream_index(b, 2, 11), 44);
  EXPECT_EQ(stream_index(b, 3, 11), 45);
  EXPECT_EQ(stream_index(b, 0, 11), 46);  // first parity codeword of block 0
  const std::vector<uint8_t> stream = interleave(b, 22);
  // Three wrong bytes in three blocks, block 1 left alone.
  std::vector<uint8_t> received = stream;
  received[static_cast<size_t>(stream_index(b, 0, 3))] ^= 1;
  received[static_cast<size_t>(stream_index(b, 2, 11))] ^= 2;
  received[static_cast<size_t>(stream_index(b, 3, 30))] ^= 4;
  readtest::ScopedSymbol sym;
  load_stream(sym, 5, 3, received);
  ASSERT_NE(readtest::correct(sym), 0);
  const std::vector<uint8_t> data = concat(b);
  ASSERT_EQ(data.size(), 46u);
  for (int i = 0; i < 134; ++i) EXPECT_EQ(sym.words.codewords[i], i < 46 ? data[i] : 0) << i;
}

TEST(CorrectBlocks, ErasuresInOneBlock) {
  std::mt19937 rng(1);
  const Blocks b = make_blocks(1, 0, rng);
  std::vector<uint8_t> received = interleave(b, 7);
  // Four wrong bytes exceed the error budget that 1-L keeps (7 parity
  // codewords less 3 for detection); flagged as erasures they cost one unit
  // each. Erased modules are counted per codeword: eight of them in four
  // codewords are four erasures.
  const int wrong[] = {0, 11, 19, 25};
  readtest::ScopedSymbol sym;
  load_stream(sym, 1, 0, received);
  for (int i : wrong) {
    sym.words.codewords[i] ^= 0x3C;
    sym.words.erasures[i] = 1;
  }
  sym.words.erasure_count = 8;
  EXPECT_EQ(readtest::correct(sym), 4);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(sym.words.codewords[i], b.full[0][i]) << i;

  // The same damage without the flags is beyond correction.
  readtest::ScopedSymbol unflagged;
  load_stream(unflagged, 1, 0, received);
  for (int i : wrong) unflagged.words.codewords[i] ^= 0x3C;
  EXPECT_EQ(readtest::correct(unflagged), 0);
}

// Flags within the kept budget on a clean block change nothing; more flags
// than that refuse even a block whose syndromes are zero, since erased
// codewords read as zero bits and a block erased throughout is the all-zero
// codeword.
TEST(CorrectBlocks, FlagsOnACleanBlock) {
  std::mt19937 rng(3);
  const Blocks b = make_blocks(1, 1, rng);  // 10 parity codewords, 2 kept for detection
  for (const int flagged : {8, 9, 26}) {
    SCOPED_TRACE(flagged);
    readtest::ScopedSymbol sym;
    load_stream(sym, 1, 1, interleave(b, 10));
    for (int i = 0; i < flagged; ++i) sym.words.erasures[i] = 1;
    sym.words.erasure_count = flagged;
    EXPECT_EQ(readtest::correct(sym), flagged <= 8 ? 1 : 0);
    if (flagged <= 8) {
      for (int i = 0; i < 26; ++i) EXPECT_EQ(sym.words.codewords[i], b.full[0][i]);
    }
  }
  readtest::ScopedSymbol zero;
  load_stream(zero, 1, 1, std::vector<uint8_t>(26, 0));
  for (int i = 0; i < 26; ++i) zero.words.erasures[i] = 1;
  zero.words.erasure_count = 26 * 8;
  EXPECT_EQ(readtest::correct(zero), 0);
}

// A whole symbol flagged erased, far past the 200 positions any block may
// hand over, fails cleanly.
TEST(CorrectBlocks, ErasureFlagsBeyondTheCap) {
  std::mt19937 rng(4);
  const Blocks b1 = make_blocks(1, 0, rng);
  readtest::ScopedSymbol one;
  load_stream(one, 1, 0, interleave(b1, 7));
  one.words.codewords[0] ^= 1;
  for (int i = 0; i <= 26; ++i) one.words.erasures[i] = 1;
  one.words.erasure_count = 1000;
  EXPECT_EQ(readtest::correct(one), 0);

  const Blocks b40 = make_blocks(40, 0, rng);
  readtest::ScopedSymbol big;
  load_stream(big, 40, 0, interleave(b40, 30));
  for (int i = 0; i < 3706; ++i) {
    big.words.erasures[i] = 1;
    big.words.codewords[i] ^= 0x10;
  }
  big.words.erasure_count = 3706 * 8;
  EXPECT_EQ(readtest::correct(big), 0);
}

TEST(CorrectBlocks, UncorrectableBlockFails) {
  std::mt19937 rng(6);
  const Blocks b = make_blocks(5, 3, rng);
  std::vector<uint8_t> received = interleave(b, 22);
  for (int i = 0; i < 12; ++i) received[static_cast<size_t>(stream_index(b, 1, i * 2))] ^= 0x77;
  readtest::ScopedSymbol sym;
  load_stream(sym, 5, 3, received);
  EXPECT_EQ(readtest::correct(sym), 0);
}

TEST(CorrectBlocks, InconsistentRecordsAreRefused) {
  readtest::ScopedSymbol sym;
  sym.grid.version = 5;
  sym.format.ec_level = 3;
  ASSERT_EQ(readtest::alloc_codewords(sym), 1);
  sym.words.total_codewords = 500;  // more than the buffers hold
  EXPECT_EQ(readtest::correct(sym), 0);
  sym.words.total_codewords = 134;
  sym.format.ec_level = 4;
  EXPECT_EQ(readtest::correct(sym), 0);
  sym.format.ec_level = 3;
  sym.grid.version = 41;
  EXPECT_EQ(readtest::correct(sym), 0);
  EXPECT_EQ(qr_correct_blocks(QrCodewords{}, sym.full_format()).outcome, QrOutcome::kReedSolomon);
}

// Count-indicator widths by mode for versions 1-9, 10-26 and 27-40.
int count_bits(const std::string& mode, int version) {
  const int range = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
  constexpr int kNumeric[3] = {10, 12, 14};
  constexpr int kAlnum[3] = {9, 11, 13};
  constexpr int kKanji[3] = {8, 10, 12};
  constexpr int kByte[3] = {8, 16, 16};
  if (mode == "numeric") return kNumeric[range];
  if (mode == "alphanumeric") return kAlnum[range];
  if (mode == "kanji") return kKanji[range];
  return kByte[range];
}

int mode_indicator(const std::string& mode) {
  if (mode == "numeric") return 1;
  if (mode == "alphanumeric") return 2;
  if (mode == "kanji") return 8;
  return 4;
}

struct BitReader {
  const uint8_t* bytes;
  int pos = 0;
  int read(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((bytes[pos / 8] >> (7 - pos % 8)) & 1);
    return v;
  }
};

// Reads a symbol the way the decoder does, from format information to block
// correction.
int read_symbol(readtest::ScopedSymbol& sym) {
  const QrAlignmentGrid grid = readtest::alignment_grid(sym.grid.version);
  if (!readtest::read_format(sym)) return 0;
  if (!readtest::alloc_codewords(sym)) return 0;
  qr_unmask(&sym.grid, sym.format.mask, &grid);
  qr_extract_codewords(sym.grid, &sym.words, &grid);
  return readtest::correct(sym);
}

void expect_stream(const qrtest::TestMatrix& m, const uint8_t* codewords) {
  BitReader r{codewords};
  EXPECT_EQ(r.read(4), mode_indicator(m.mode));
  const int count = r.read(count_bits(m.mode, m.version));
  EXPECT_EQ(count, static_cast<int>(m.mode == "kanji" ? m.data.size() / 2 : m.data.size()));
  if (m.mode == "byte") {
    for (size_t i = 0; i < m.data.size(); ++i) ASSERT_EQ(r.read(8), m.data[i]) << i;
  }
}

// Matrices of the independent encoder read back clean: every block's
// syndromes are zero (so nothing is changed), and the data codewords start
// with the mode, the character count and, for bytes, the bytes.
TEST(ReadExportedMatrices, CleanAndDamaged) {
  for (const std::string& name : qrtest::matrix_names()) {
    SCOPED_TRACE(name);
    const qrtest::TestMatrix m = qrtest::load_matrix(name);
    readtest::ScopedSymbol clean;
    readtest::load_symbol(clean, m);
    ASSERT_NE(read_symbol(clean), 0);
    EXPECT_EQ(clean.words.erasure_count, 0);
    expect_stream(m, clean.words.codewords.data());
    const int data = qr_data_codewords(m.version, readtest::level_index(m.level));

    // Two erased data modules and one flipped one, near the bottom-right
    // corner where every version keeps data.
    readtest::ScopedSymbol damaged;
    readtest::load_symbol(damaged, m);
    const int s = m.size;
    damaged.at(s - 1, s - 1) = 2;
    damaged.at(s - 1, s - 5) = 2;
    damaged.at(s - 2, s - 9) ^= 1;
    ASSERT_NE(read_symbol(damaged), 0);
    EXPECT_EQ(damaged.words.erasure_count, 2);
    for (int i = 0; i < data; ++i)
      ASSERT_EQ(damaged.words.codewords[i], clean.words.codewords[i]) << i;
  }
}

// The syndromes of each clean exported symbol are zero before any correction.
TEST(ReadExportedMatrices, WalkedCodewordsAreCodewords) {
  for (const std::string& name : qrtest::matrix_names()) {
    SCOPED_TRACE(name);
    const qrtest::TestMatrix m = qrtest::load_matrix(name);
    readtest::ScopedSymbol sym;
    readtest::load_symbol(sym, m);
    const QrAlignmentGrid grid = readtest::alignment_grid(m.version);
    ASSERT_EQ(readtest::read_format(sym), 1);
    ASSERT_EQ(readtest::alloc_codewords(sym), 1);
    qr_unmask(&sym.grid, sym.format.mask, &grid);
    qr_extract_codewords(sym.grid, &sym.words, &grid);
    const QrBlockLayout l = qr_block_layout(m.version, sym.format.ec_level);
    const int blocks = l.short_blocks + l.long_blocks;
    // Re-encode each de-interleaved block's data and compare its parity.
    const int total = sym.words.total_codewords;
    const int data_total = qr_data_codewords(m.version, sym.format.ec_level);
    int data_index = 0;
    for (int k = 0; k < blocks; ++k) {
      const int len = k < l.short_blocks ? l.short_data : l.long_data;
      std::vector<uint8_t> d;
      for (int i = 0; i < len; ++i) {
        const int at =
            i < l.short_data ? i * blocks + k : l.short_data * blocks + k - l.short_blocks;
        d.push_back(sym.words.codewords[at]);
      }
      const std::vector<uint8_t> full = readtest::rs_encode(d, l.ec_per_block);
      for (int i = 0; i < l.ec_per_block; ++i) {
        ASSERT_EQ(full[static_cast<size_t>(len + i)],
                  sym.words.codewords[data_total + i * blocks + k])
            << "block " << k << " parity " << i;
      }
      data_index += len;
    }
    EXPECT_EQ(data_index, data_total);
    EXPECT_LE(data_total, total);
  }
}

}  // namespace
