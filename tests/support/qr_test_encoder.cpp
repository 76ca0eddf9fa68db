/*
 * Builds complete symbols from given bit streams and damages them on request, so a test can state
 * exactly what a symbol holds. The append functions fill a BitStream, make_data_codewords pads it
 * to the symbol's capacity, interleave adds parity block by block, and encode_codewords writes the
 * result into the modules that function_canvas leaves free. Block sizes come from qr_block_layout,
 * while field arithmetic and placement are worked out here. Drawing and damaging both take module
 * positions from placement_order, so a codeword index means the same place in each.
 */
#include "support/qr_test_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "read/qr_ec_tables.h"

using namespace qrscan;

namespace qrtest {

namespace {

// GF(256) with the QR Code field polynomial x^8 + x^4 + x^3 + x^2 + 1, kept
// apart from the decoder's arithmetic so the two check each other.
struct Field {
  // Twice the period of 255, so the sum of two logarithms (at most 254 + 254 = 508) indexes it
  // without a modulo.
  uint8_t exp[512] = {};
  uint8_t log[256] = {};
};

// Walks the powers of 2. When a doubling leaves eight bits, the field polynomial folds it back:
// 0x80 becomes 0x100, then 0x100 ^ 0x11D = 0x1D, so exp[8] is 0x1D. log[0] stays 0 but means
// nothing, as zero has no logarithm.
constexpr Field make_field() {
  Field f;
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    f.exp[i] = static_cast<uint8_t>(x);
    f.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= 0x11D;
  }
  for (int i = 255; i < 512; ++i) f.exp[i] = f.exp[i - 255];
  return f;
}

constexpr Field kField = make_field();

uint8_t gf_mul(uint8_t a, uint8_t b) {
  // Zero has no logarithm, so it must not reach the tables.
  if (a == 0 || b == 0) return 0;
  return kField.exp[kField.log[a] + kField.log[b]];
}

// Generator polynomial of degree n, highest coefficient (1) first.
std::vector<uint8_t> generator(int n) {
  std::vector<uint8_t> g{1};
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j] ^= g[j];
      next[j + 1] ^= gf_mul(g[j], kField.exp[i]);
    }
    g = std::move(next);
  }
  return g;
}

constexpr int kModeNumeric = 1;
constexpr int kModeAlphanumeric = 2;
constexpr int kModeByte = 4;
constexpr int kModeKanji = 8;
constexpr int kModeHanzi = 13;

// A character's position is its code value, so the order matters: 'A' is 10 and ':' is 44.
constexpr std::string_view kAlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int size_of(int version) { return 4 * version + 17; }

// Alignment-pattern centres along one axis.
std::vector<int> alignment_centres(int version) {
  if (version < 2) return {};
  const int count = version / 7 + 2;
  // The spacing is rounded to an even number. Version 7 has 3 centres and 35 / 4 * 2 = 16, giving
  // 6, 22, 38. Version 32 is the exception: the formula would give 28.
  const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> c(static_cast<size_t>(count));
  c[0] = 6;
  // Filled from the far edge inwards, so any uneven remainder falls in the gap next to the fixed
  // centre 6.
  for (int i = count - 1, pos = size_of(version) - 7; i >= 1; --i, pos -= step) {
    c[static_cast<size_t>(i)] = pos;
  }
  return c;
}

uint32_t format_bits(int level, int mask) {
  constexpr int kLevelBits[4] = {1, 0, 3, 2};  // L, M, Q, H
  const uint32_t data = static_cast<uint32_t>(kLevelBits[level] << 3 | mask);
  uint32_t rem = data;
  // Long division by the 11-bit generator 0x537. Its top bit cancels the bit shifted out, so rem
  // stays within ten bits.
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  // The XOR keeps the field from being all light: level M with mask 0 has data and remainder 0 and
  // comes out as 0x5412.
  return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

// Same division as in format_bits with a 13-bit generator, but without a final XOR. Version 7
// gives 0x07C94.
uint32_t version_bits(int version) {
  uint32_t rem = static_cast<uint32_t>(version);
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  return (static_cast<uint32_t>(version) << 12) | (rem & 0xFFF);
}

// The symbol under construction: modules and which of them are function
// modules, both row-major from the top-left.
struct Canvas {
  int size = 0;
  std::vector<uint8_t> dark;
  std::vector<uint8_t> function;

  // Marks the module as a function module whatever its colour, which keeps placement_order away
  // from it. Data modules are therefore written to dark directly, not through here.
  void set(int row, int col, bool is_dark) {
    const size_t k = static_cast<size_t>(row) * size + col;
    dark[k] = is_dark ? 1 : 0;
    function[k] = 1;
  }
  bool is_function(int row, int col) const {
    return function[static_cast<size_t>(row) * size + col] != 0;
  }
};

// Draws both copies, bit 0 being the least significant. The first bends around the top-left finder
// and steps over row 6 and column 6, which belong to the timing patterns; the second is split
// between the right end of row 8 and the bottom of column 8.
void draw_format(Canvas& c, uint32_t bits) {
  const int n = c.size;
  auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  for (int i = 0; i <= 5; ++i) c.set(i, 8, bit(i));
  c.set(7, 8, bit(6));
  c.set(8, 8, bit(7));
  c.set(8, 7, bit(8));
  for (int i = 9; i < 15; ++i) c.set(8, 14 - i, bit(i));
  for (int i = 0; i < 8; ++i) c.set(8, n - 1 - i, bit(i));
  for (int i = 8; i < 15; ++i) c.set(n - 15 + i, 8, bit(i));
  c.set(n - 8, 8, true);  // the dark module
}

// Function patterns of a version; format bits drawn as given.
Canvas function_canvas(int version, uint32_t format) {
  Canvas c;
  c.size = size_of(version);
  const int n = c.size;
  c.dark.assign(static_cast<size_t>(n) * n, 0);
  c.function.assign(static_cast<size_t>(n) * n, 0);

  // Timing lines run the full width first; the finders drawn next overwrite their ends.
  for (int i = 0; i < n; ++i) {
    c.set(6, i, i % 2 == 0);
    c.set(i, 6, i % 2 == 0);
  }
  const int finder_centres[3][2] = {{3, 3}, {3, n - 4}, {n - 4, 3}};
  for (const auto& fc : finder_centres) {
    for (int dr = -4; dr <= 4; ++dr) {
      for (int dc = -4; dc <= 4; ++dc) {
        const int r = fc[0] + dr;
        const int col = fc[1] + dc;
        if (r < 0 || r >= n || col < 0 || col >= n) continue;
        // Distance from the centre in square rings: 0, 1 and 3 are dark, 2 is light, and 4 is the
        // light separator, which the bounds check clips at the symbol's edge.
        const int ring = std::max(std::abs(dr), std::abs(dc));
        c.set(r, col, ring != 2 && ring != 4);
      }
    }
  }
  const std::vector<int> centres = alignment_centres(version);
  const int last = static_cast<int>(centres.size()) - 1;
  for (int a = 0; a <= last; ++a) {
    for (int b = 0; b <= last; ++b) {
      // These three corners are taken by the finders.
      if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0)) continue;
      for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
          c.set(centres[static_cast<size_t>(a)] + dr, centres[static_cast<size_t>(b)] + dc,
                std::max(std::abs(dr), std::abs(dc)) != 1);
        }
      }
    }
  }
  // Needed even when the caller only wants positions and passes 0, because it reserves the format
  // modules.
  draw_format(c, format);
  if (version >= 7) {
    const uint32_t bits = version_bits(version);
    // Two transposed blocks of 6 x 3 modules beside the finders. Bit 4, for example, goes to row
    // 1, column n - 10 and to row n - 10, column 1.
    for (int i = 0; i < 18; ++i) {
      const bool b = ((bits >> i) & 1) != 0;
      const int a = n - 11 + i % 3;
      const int k = i / 3;
      c.set(k, a, b);
      c.set(a, k, b);
    }
  }
  return c;
}

// The data modules in placement order: column pairs from the right, upward
// first, the timing column skipped.
std::vector<Module> placement_order(const Canvas& c) {
  std::vector<Module> order;
  const int n = c.size;
  for (int right = n - 1; right >= 1; right -= 2) {
    // Shifts the remaining pairs one column left, so that column 6 is in none of them: after 8 and
    // 7 come 5 and 4.
    if (right == 6) right = 5;
    // Sizes are 4 * version + 17, so the first pair has right + 1 = 1 modulo 4 and goes upward.
    // The direction alternates from there, also across the skipped column: 8 is upward, 5
    // downward, 3 upward.
    const bool upward = ((right + 1) & 2) == 0;
    for (int step = 0; step < n; ++step) {
      const int row = upward ? n - 1 - step : step;
      for (int j = 0; j < 2; ++j) {
        const int col = right - j;
        if (!c.is_function(row, col)) order.push_back({row, col});
      }
    }
  }
  return order;
}

// The division drops the remainder modules: version 2 has 359 free modules, which make 44
// codewords with 7 left over.
int total_of(int version) {
  return static_cast<int>(placement_order(function_canvas(version, 0)).size()) / 8;
}

void append_count(BitStream& s, int mode, int version, int count) {
  s.append(static_cast<uint32_t>(mode), 4);
  s.append(static_cast<uint32_t>(count), count_bits(mode, version));
}

}  // namespace

bool mask_applies(int mask, int i, int j) {
  switch (mask) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      // Whole-number division makes tiles of two rows by three columns that alternate.
      return (i / 2 + j / 3) % 2 == 0;
    case 5:
      // Both remainders must be zero, so this holds exactly where i * j is a multiple of 6.
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return false;
  }
}

// The index selects the row in kLevelBits and the level in qr_block_layout, so this order must
// match both.
int level_index(char level) {
  switch (level) {
    case 'L':
      return 0;
    case 'M':
      return 1;
    case 'Q':
      return 2;
    case 'H':
      return 3;
    default:
      return -1;
  }
}

int data_capacity(int version, char level) {
  const QrBlockLayout b = qr_block_layout(version, level_index(level));
  return b.short_blocks * b.short_data + b.long_blocks * b.long_data;
}

// Stores one bit per element, highest first: append(5, 4) adds 0, 1, 0, 1. Bits of value above the
// given width are dropped silently.
void BitStream::append(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1));
}

// Rounds up to whole bytes: 10 bits give 2 bytes, and bit 9 lands on 0x40 of the second.
std::vector<uint8_t> BitStream::to_bytes() const {
  std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  return out;
}

int count_bits(int mode, int version) {
  // The count field widens at versions 10 and 27, so a stream built for one version range may not
  // read correctly in another.
  const int range = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
  switch (mode) {
    case kModeNumeric:
      return 10 + 2 * range;
    case kModeAlphanumeric:
      return 9 + 2 * range;
    case kModeByte:
      return range == 0 ? 8 : 16;
    case kModeKanji:
    case kModeHanzi:
      return 8 + 2 * range;
    default:
      ADD_FAILURE() << "no count indicator for mode " << mode;
      return 0;
  }
}

// Packs three digits into 10 bits, and a rest of two into 7 or of one into 4: "12345" becomes 123
// and 45. Characters are not checked, so the caller must pass digits only.
void append_numeric(BitStream& s, int version, std::string_view digits) {
  append_count(s, kModeNumeric, version, static_cast<int>(digits.size()));
  for (size_t i = 0; i < digits.size(); i += 3) {
    const size_t n = std::min<size_t>(3, digits.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) v = v * 10 + static_cast<uint32_t>(digits[i + k] - '0');
    s.append(v, n == 3 ? 10 : (n == 2 ? 7 : 4));
  }
}

// Pairs share 11 bits as first * 45 + second, so "AC" is 10 * 45 + 12 = 462; a last single
// character takes 6 bits. A character outside the set fails the test and is written as 0.
void append_alphanumeric(BitStream& s, int version, std::string_view text) {
  append_count(s, kModeAlphanumeric, version, static_cast<int>(text.size()));
  auto index = [](char ch) {
    const size_t k = kAlphanumericSet.find(ch);
    if (k == std::string_view::npos) ADD_FAILURE() << "not alphanumeric: " << ch;
    return static_cast<uint32_t>(k == std::string_view::npos ? 0 : k);
  };
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) s.append(index(text[i]) * 45 + index(text[i + 1]), 11);
  if (i < text.size()) s.append(index(text[i]), 6);
}

void append_bytes(BitStream& s, int version, const std::vector<uint8_t>& bytes) {
  append_count(s, kModeByte, version, static_cast<int>(bytes.size()));
  for (uint8_t b : bytes) s.append(b, 8);
}

// Closes the gap between the two byte ranges, then packs lead and trail into 13 bits. 0x935F -
// 0x8140 = 0x121F, and 0x12 * 0xC0 + 0x1F = 3487. The largest pair, 0xEBBF, gives 8191, just
// filling the field. An odd last byte is left out of both count and data.
void append_kanji(BitStream& s, int version, const std::vector<uint8_t>& shift_jis) {
  append_count(s, kModeKanji, version, static_cast<int>(shift_jis.size() / 2));
  for (size_t i = 0; i + 1 < shift_jis.size(); i += 2) {
    uint32_t c = static_cast<uint32_t>(shift_jis[i] << 8 | shift_jis[i + 1]);
    if (c >= 0x8140 && c <= 0x9FFC) {
      c -= 0x8140;
    } else if (c >= 0xE040 && c <= 0xEBBF) {
      c -= 0xC140;
    } else {
      ADD_FAILURE() << "not a Kanji character: " << std::hex << c;
    }
    s.append((c >> 8) * 0xC0 + (c & 0xFF), 13);
  }
}

// Works as append_kanji does, with 0x60 trail values per lead byte: 0xD6D0 - 0xA6A1 = 0x302F, and
// 0x30 * 0x60 + 0x2F = 4655. The subset is written unchecked, so a test can ask for other values.
void append_hanzi(BitStream& s, int version, const std::vector<uint8_t>& gb2312, int subset) {
  s.append(kModeHanzi, 4);
  s.append(static_cast<uint32_t>(subset), 4);
  s.append(static_cast<uint32_t>(gb2312.size() / 2), count_bits(kModeHanzi, version));
  for (size_t i = 0; i + 1 < gb2312.size(); i += 2) {
    uint32_t c = static_cast<uint32_t>(gb2312[i] << 8 | gb2312[i + 1]);
    if (c >= 0xA1A1 && c <= 0xAAFE) {
      c -= 0xA1A1;
    } else if (c >= 0xB0A1 && c <= 0xFAFE) {
      c -= 0xA6A1;
    } else {
      ADD_FAILURE() << "not a GB 2312 character: " << std::hex << c;
    }
    s.append((c >> 8) * 0x60 + (c & 0xFF), 13);
  }
}

// The leading bits 0, 10 or 110 tell the length: 26 is 0x1A, 128 is 0x8080 and 20000 is 0xC04E20.
// The longest form leaves 21 bits for the designator.
void append_eci(BitStream& s, uint32_t designator) {
  s.append(7, 4);
  if (designator < 128) {
    s.append(designator, 8);
  } else if (designator < 16384) {
    s.append(0x8000 | designator, 16);
  } else {
    s.append(0xC00000 | designator, 24);
  }
}

// Position and total go in as given, with nothing subtracted, so the caller passes the raw field
// values.
void append_structured_append(BitStream& s, int position, int total, int parity) {
  s.append(3, 4);
  s.append(static_cast<uint32_t>(position), 4);
  s.append(static_cast<uint32_t>(total), 4);
  s.append(static_cast<uint32_t>(parity), 8);
}

void append_fnc1_first(BitStream& s) { s.append(5, 4); }

void append_fnc1_second(BitStream& s, int application) {
  s.append(9, 4);
  s.append(static_cast<uint32_t>(application), 8);
}

std::vector<uint8_t> make_data_codewords(const BitStream& s, int version, char level,
                                         const DataOptions& options) {
  const int capacity = data_capacity(version, level);
  const int capacity_bits = capacity * 8;
  if (s.size() > capacity_bits) {
    ADD_FAILURE() << s.size() << " bits do not fit " << capacity << " data codewords";
    // Still the right length, so the stages after a reported failure can run on.
    return std::vector<uint8_t>(static_cast<size_t>(capacity), 0);
  }
  BitStream full = s;
  if (options.terminator) full.append(0, std::min(4, capacity_bits - full.size()));
  // Must follow the terminator, since the test is on where the terminator ended.
  if (options.zero_byte_after_aligned_end && full.size() % 8 == 0 && full.size() < capacity_bits) {
    full.append(0, 8);
  }
  std::vector<uint8_t> out = full.to_bytes();
  for (size_t i = 0; out.size() < static_cast<size_t>(capacity); ++i) {
    // Counts from the first pad codeword, not from the start of the data, so padding begins with
    // 0xEC wherever the stream ends. A 20-bit stream plus terminator fills 3 bytes, and the fourth
    // is 0xEC.
    out.push_back(options.pad ? (i % 2 == 0 ? 0xEC : 0x11) : 0);
  }
  return out;
}

// Polynomial division as a shift register: each data byte is added to the leading remainder byte,
// and that factor times the generator is XORed in after the shift. The generator's leading 1 is
// skipped (g[j + 1]) because it only cancels the byte shifted out. Data {1} with n = 2 leaves {3,
// 2}. n must be at least 1.
std::vector<uint8_t> rs_parity(const std::vector<uint8_t>& data, int n) {
  const std::vector<uint8_t> g = generator(n);
  std::vector<uint8_t> rem(static_cast<size_t>(n), 0);
  for (uint8_t d : data) {
    const uint8_t factor = d ^ rem[0];
    std::rotate(rem.begin(), rem.begin() + 1, rem.end());
    rem.back() = 0;
    for (int j = 0; j < n; ++j) rem[static_cast<size_t>(j)] ^= gf_mul(g[j + 1], factor);
  }
  return rem;
}

std::vector<std::vector<int>> block_positions(int version, char level) {
  const QrBlockLayout b = qr_block_layout(version, level_index(level));
  const int blocks = b.short_blocks + b.long_blocks;
  std::vector<int> data_len;
  for (int i = 0; i < blocks; ++i)
    data_len.push_back(i < b.short_blocks ? b.short_data : b.long_data);
  std::vector<std::vector<int>> pos(static_cast<size_t>(blocks));
  int next = 0;
  const int longest = b.long_blocks > 0 ? b.long_data : b.short_data;
  for (int i = 0; i < longest; ++i) {
    for (int k = 0; k < blocks; ++k) {
      // Shorter blocks drop out of the last round. With data lengths 2, 2 and 3 the blocks get 0
      // 3, 1 4 and 2 5 6, and parity starts at 7.
      if (i < data_len[static_cast<size_t>(k)]) pos[static_cast<size_t>(k)].push_back(next++);
    }
  }
  for (int i = 0; i < b.ec_per_block; ++i) {
    for (int k = 0; k < blocks; ++k) pos[static_cast<size_t>(k)].push_back(next++);
  }
  return pos;
}

// Takes the data block after block while offset advances, computes each block's parity, then
// scatters both through block_positions. Missing data counts as zero and surplus data is ignored.
std::vector<uint8_t> interleave(int version, char level, const std::vector<uint8_t>& data) {
  const QrBlockLayout b = qr_block_layout(version, level_index(level));
  const std::vector<std::vector<int>> pos = block_positions(version, level);
  int total = 0;
  for (const auto& p : pos) total += static_cast<int>(p.size());
  std::vector<uint8_t> out(static_cast<size_t>(total), 0);
  size_t offset = 0;
  for (size_t k = 0; k < pos.size(); ++k) {
    const size_t len = pos[k].size() - static_cast<size_t>(b.ec_per_block);
    std::vector<uint8_t> block;
    for (size_t i = 0; i < len; ++i)
      block.push_back(offset + i < data.size() ? data[offset + i] : 0);
    offset += len;
    const std::vector<uint8_t> parity = rs_parity(block, b.ec_per_block);
    block.insert(block.end(), parity.begin(), parity.end());
    for (size_t i = 0; i < block.size(); ++i) out[static_cast<size_t>(pos[k][i])] = block[i];
  }
  return out;
}

std::vector<std::array<Module, 8>> codeword_modules(int version) {
  // Format 0 will do, as only the function marks decide the order, not the colours.
  const std::vector<Module> order = placement_order(function_canvas(version, 0));
  std::vector<std::array<Module, 8>> out(order.size() / 8);
  for (size_t i = 0; i < out.size() * 8; ++i) out[i / 8][i % 8] = order[i];
  return out;
}

TestMatrix encode_codewords(int version, char level, int mask, const std::vector<uint8_t>& data) {
  TestMatrix m;
  const int lvl = level_index(level);
  if (version < 1 || version > 40 || lvl < 0 || mask < 0 || mask > 7) {
    ADD_FAILURE() << "cannot encode version " << version << " level " << level << " mask " << mask;
    return m;
  }
  Canvas c = function_canvas(version, format_bits(lvl, mask));
  const std::vector<uint8_t> sequence = interleave(version, level, data);
  const std::vector<Module> order = placement_order(c);
  // Checks the block table against the modules actually free in the drawn symbol.
  EXPECT_EQ(static_cast<int>(sequence.size()), total_of(version));
  for (size_t i = 0; i < order.size(); ++i) {
    // Remainder bits past the last codeword stay light before masking.
    const bool bit = i / 8 < sequence.size() && ((sequence[i / 8] >> (7 - i % 8)) & 1) != 0;
    const Module& p = order[i];
    // Masks while writing: the module is dark when exactly one of bit and mask is set. Function
    // modules are not in order and so stay unmasked.
    c.dark[static_cast<size_t>(p.row) * c.size + p.col] =
        (bit != mask_applies(mask, p.row, p.col)) ? 1 : 0;
  }
  m.size = c.size;
  m.version = version;
  m.level = level;
  m.mask = mask;
  m.mode = "stream";
  m.data = data;
  m.dark = std::move(c.dark);
  m.name = "encoded";
  return m;
}

TestMatrix encode(int version, char level, int mask, const BitStream& s,
                  const DataOptions& options) {
  return encode_codewords(version, level, mask, make_data_codewords(s, version, level, options));
}

// Works on the masked symbol without unmasking, since inverting a module inverts its bit either
// way. The same call twice restores the symbol. A negative index turns into a huge size_t and
// fails the assertion.
void flip_codeword(TestMatrix& m, int index, uint8_t pattern) {
  const auto modules = codeword_modules(m.version);
  ASSERT_LT(static_cast<size_t>(index), modules.size());
  for (int b = 0; b < 8; ++b) {
    if ((pattern >> (7 - b)) & 1) {
      const Module& p = modules[static_cast<size_t>(index)][static_cast<size_t>(b)];
      uint8_t& d = m.dark[static_cast<size_t>(p.row) * m.size + p.col];
      d = d ? 0 : 1;
    }
  }
}

void SymbolModules::flip(int row, int col) {
  uint8_t& v = at(row, col);
  // An erased module (2) stays erased, so flips and erasures can be combined in either order.
  if (v < 2) v = v ? 0 : 1;
}

void SymbolModules::erase(int row, int col) { at(row, col) = 2; }

void SymbolModules::flip_codeword(int index, uint8_t pattern) {
  ASSERT_LT(static_cast<size_t>(index), walk.size());
  for (int b = 0; b < 8; ++b) {
    if ((pattern >> (7 - b)) & 1) {
      const Module& p = walk[static_cast<size_t>(index)][static_cast<size_t>(b)];
      flip(p.row, p.col);
    }
  }
}

void SymbolModules::erase_codeword(int index) {
  ASSERT_LT(static_cast<size_t>(index), walk.size());
  for (const Module& p : walk[static_cast<size_t>(index)]) erase(p.row, p.col);
}

// Turns the row-by-row picture into the column-by-column record: in size 21, row 2, column 5 moves
// from index 47 to 107. It also fills walk, without which the codeword methods fail their
// assertion.
SymbolModules symbol_modules(const TestMatrix& m) {
  SymbolModules s;
  s.version = m.version;
  s.size = m.size;
  s.modules.assign(static_cast<size_t>(m.size) * m.size, 0);
  s.walk = codeword_modules(m.version);
  for (int row = 0; row < m.size; ++row) {
    for (int col = 0; col < m.size; ++col) s.at(row, col) = m.at(row, col) ? 1 : 0;
  }
  return s;
}

bool load_symbol(QrModuleGrid* grid, const SymbolModules& m) {
  grid->modules.assign(m.modules.begin(), m.modules.end());
  grid->version = m.version;
  grid->size = m.size;
  // Columns lie end to end with no padding between them.
  grid->stride = m.size;
  return true;
}

}  // namespace qrtest
