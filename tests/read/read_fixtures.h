// Fixtures shared by the symbol-reading tests: the stage values of a symbol
// built from a printed matrix, the alignment grid of a version, and a Reed-Solomon encoder
// written apart from the decoder (bitwise field arithmetic, generator
// polynomial division).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "core/qr_tables.h"
#include "read/qr_blocks.h"
#include "read/qr_codewords.h"
#include "read/qr_format.h"
#include "read/qr_segments.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace readtest {

// Product in GF(256) modulo x^8 + x^4 + x^3 + x^2 + 1, shift and add.
inline int field_mul(int a, int b) {
  int r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x100) a ^= 0x11D;
  }
  return r;
}

inline int field_pow2(int e) {
  int r = 1;
  for (int i = 0; i < e; ++i) r = field_mul(r, 2);
  return r;
}

// Generator with roots 2^0 .. 2^(n-1), highest power first (g[0] = 1).
inline std::vector<int> generator(int n) {
  std::vector<int> g{1};
  for (int i = 0; i < n; ++i) {
    const int root = field_pow2(i);
    std::vector<int> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j] ^= g[j];
      next[j + 1] ^= field_mul(g[j], root);
    }
    g = next;
  }
  return g;
}

// The data followed by its n parity bytes: the remainder of data(x) x^n / g(x).
inline std::vector<uint8_t> rs_encode(const std::vector<uint8_t>& data, int n) {
  const std::vector<int> g = generator(n);
  std::vector<int> rem(static_cast<size_t>(n), 0);
  for (uint8_t d : data) {
    const int factor = d ^ rem[0];
    for (int i = 0; i < n - 1; ++i) rem[i] = rem[i + 1] ^ field_mul(factor, g[i + 1]);
    rem[n - 1] = field_mul(factor, g[n]);
  }
  std::vector<uint8_t> out = data;
  for (int r : rem) out.push_back(static_cast<uint8_t>(r));
  return out;
}

// The values the reading stages hand on for one symbol under test: the
// sampled modules (whose version is the symbol's), the format, the codewords
// of the walk and the decoded data.
struct ScopedSymbol {
  QrModuleGrid grid;
  QrFormat format;
  QrCodewords words;
  QrDecodedData data;

  // Module (x, y) of the printed symbol: x the column, y the row.
  uint8_t& at(int x, int y) { return grid.at(x, y); }
  QrFormat full_format() const {
    return {.version = grid.version, .ec_level = format.ec_level, .mask = format.mask};
  }
};

// The stages on the values of a ScopedSymbol, with the results of the stage
// written back: 1 (or the correction's count) on success, 0 otherwise.
inline int read_format(ScopedSymbol& sym) {
  const QrStaged<QrFormat> read = qr_read_format_info(sym.grid);
  if (!read.ok()) return 0;
  EXPECT_EQ(read.value.version, sym.grid.version);
  sym.format = read.value;
  return 1;
}

inline int alloc_codewords(ScopedSymbol& sym) {
  return qr_alloc_codewords(sym.grid.version, &sym.words) ? 1 : 0;
}

inline int correct(ScopedSymbol& sym) {
  const QrStaged<QrCorrectedBlocks> corrected = qr_correct_blocks(sym.words, sym.full_format());
  if (!corrected.ok()) return 0;
  sym.words.codewords = corrected.value.codewords;
  return corrected.value.corrected;
}

inline QrCorrectedBlocks corrected_blocks(const ScopedSymbol& sym) {
  return {.version = sym.grid.version,
          .ec_level = sym.format.ec_level,
          .total_codewords = sym.words.total_codewords,
          .corrected = 1,
          .codewords = sym.words.codewords};
}

inline QrOutcome decode(ScopedSymbol& sym) {
  QrStaged<QrDecodedData> decoded = qr_decode_segments(corrected_blocks(sym));
  sym.data = std::move(decoded.value);
  return decoded.outcome;
}

// An all-light matrix of a version.
inline void make_blank(ScopedSymbol& sym, int version) {
  const int size = qr_symbol_size(version);
  sym.grid.version = version;
  sym.grid.size = size;
  sym.grid.stride = size;
  sym.grid.modules.assign(static_cast<size_t>(size) * size, 0);
}

// The matrix of a printed symbol, laid out as the sampler leaves it.
inline void load_symbol(ScopedSymbol& sym, const qrtest::TestMatrix& m) {
  make_blank(sym, m.version);
  for (int y = 0; y < m.size; ++y) {
    for (int x = 0; x < m.size; ++x) sym.at(x, y) = m.at(y, x) ? 1 : 0;
  }
}

// Alignment centres as the grid stage reports them: module_pos[k][i] is the
// (x, y) = (c[k], c[i]) of node [k][i].
inline QrAlignmentGrid alignment_grid(int version) {
  QrAlignmentGrid grid{};
  int c[7] = {};
  const int n = qr_alignment_coords(version, c);
  grid.node_count = n;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      grid.module_pos[k][i][0] = static_cast<float>(c[k]);
      grid.module_pos[k][i][1] = static_cast<float>(c[i]);
    }
  }
  return grid;
}

inline int level_index(char level) {
  switch (level) {
    case 'L':
      return 0;
    case 'M':
      return 1;
    case 'Q':
      return 2;
    default:
      return 3;
  }
}

}  // namespace readtest
