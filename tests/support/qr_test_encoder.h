// A test-only QR Code encoder: data bit streams of any content (including
// streams no conforming encoder writes), its own Reed-Solomon parity,
// interleaving, placement, masking, format and version information, and
// chosen errors and erasures on the result.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/qr_records.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace qrtest {

// 0..3 for 'L', 'M', 'Q', 'H'; -1 for anything else.
int level_index(char level);

// Data codewords of a version and level.
int data_capacity(int version, char level);

// A data bit stream, written most significant bit first.
class BitStream {
 public:
  // Appends the low `bits` bits of value (0..32 bits).
  void append(uint32_t value, int bits);
  int size() const { return static_cast<int>(bits_.size()); }
  int bit(int i) const { return bits_[static_cast<size_t>(i)]; }
  // The bits packed into bytes; the last byte is filled with zero bits.
  std::vector<uint8_t> to_bytes() const;

 private:
  std::vector<uint8_t> bits_;
};

// Character count indicator length of a mode (1, 2, 4, 8 or 13) in a version.
int count_bits(int mode, int version);

// Mode indicator, character count and characters of one segment.
void append_numeric(BitStream& s, int version, std::string_view digits);
void append_alphanumeric(BitStream& s, int version, std::string_view text);
void append_bytes(BitStream& s, int version, const std::vector<uint8_t>& bytes);
// Shift JIS byte pairs in 0x8140..0x9FFC or 0xE040..0xEBBF.
void append_kanji(BitStream& s, int version, const std::vector<uint8_t>& shift_jis);
// GB 2312 byte pairs in 0xA1A1..0xAAFE or 0xB0A1..0xFAFE; mode 1101 and the
// subset indicator (1 = GB 2312) before the count.
void append_hanzi(BitStream& s, int version, const std::vector<uint8_t>& gb2312, int subset = 1);

// Headers that carry no characters.
void append_eci(BitStream& s, uint32_t designator);  // 1, 2 or 3 bytes by its size
void append_structured_append(BitStream& s, int position, int total, int parity);
void append_fnc1_first(BitStream& s);
void append_fnc1_second(BitStream& s, int application);

struct DataOptions {
  bool terminator = true;  // up to four 0 bits, fewer when the symbol is full
  bool pad = true;         // 0xEC, 0x11, ... after the byte boundary; else zero bytes
  // One whole zero byte more when stream and terminator end on a byte
  // boundary with room left, as the independent encoder writes its symbols.
  bool zero_byte_after_aligned_end = false;
};

// The data codewords of a version and level made from the stream: the
// stream, the terminator, zero bits to the byte boundary and the pad
// codewords. Fails the current test when the stream does not fit.
std::vector<uint8_t> make_data_codewords(const BitStream& s, int version, char level,
                                         const DataOptions& options = {});

// The n parity codewords of a block: the remainder of data(x) * x^n divided
// by the generator polynomial (x - 1)(x - a)...(x - a^(n-1)) over GF(256).
std::vector<uint8_t> rs_parity(const std::vector<uint8_t>& data, int n);

// positions[b][i]: where codeword i (data first, then parity) of block b
// stands in the symbol's codeword sequence.
std::vector<std::vector<int>> block_positions(int version, char level);

// The whole codeword sequence of the symbol: data split into blocks, parity
// appended per block, then interleaved.
std::vector<uint8_t> interleave(int version, char level, const std::vector<uint8_t>& data);

// Printed-symbol positions (row from the top, column from the left).
struct Module {
  int row = 0;
  int col = 0;
};
// For every codeword of the sequence, its eight modules, most significant bit
// first, in the placement order.
std::vector<std::array<Module, 8>> codeword_modules(int version);

// Whether data-mask pattern `mask` inverts the module in row i, column j.
bool mask_applies(int mask, int i, int j);

// The printed symbol of the given data codewords (parity computed here).
TestMatrix encode_codewords(int version, char level, int mask, const std::vector<uint8_t>& data);
// The printed symbol of a data bit stream.
TestMatrix encode(int version, char level, int mask, const BitStream& s,
                  const DataOptions& options = {});

// Inverts the modules of codeword `index` of the sequence where `pattern`
// has a 1 bit (bit 7 = the codeword's most significant bit).
void flip_codeword(TestMatrix& m, int index, uint8_t pattern);

// The module matrix as the symbol record holds it: module (x = column,
// y = row) at x * size + y; 0 light, 1 dark, 2 erased.
struct SymbolModules {
  int version = 0;
  int size = 0;
  std::vector<uint8_t> modules;
  std::vector<std::array<Module, 8>> walk;  // codeword_modules(version)

  uint8_t& at(int row, int col) { return modules[static_cast<size_t>(col) * size + row]; }
  void flip(int row, int col);
  void erase(int row, int col);
  void flip_codeword(int index, uint8_t pattern);
  void erase_codeword(int index);  // all eight modules
};
SymbolModules symbol_modules(const TestMatrix& m);

// Fills version, size, stride and the modules of the grid. Returns true.
bool load_symbol(QrModuleGrid* grid, const SymbolModules& m);

}  // namespace qrtest
