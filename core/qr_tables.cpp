/*
 * Answers lookups by version for alignment coordinates and version information codewords. The
 * coordinates come from a literal table without the shared leading 6, which the lookups put back.
 * The codewords are computed by the compiler, so nothing is built at run time and the tables are
 * read-only.
 */
#include "core/qr_tables.h"

#include <array>
#include <cstddef>

namespace qrscan {

namespace {

// Per version 2..40, the coordinates after the leading 6.
constexpr uint8_t kAlignment[39][6] = {
    {18},
    {22},
    {26},
    {30},
    {34},
    {22, 38},
    {24, 42},
    {26, 46},
    {28, 50},
    {30, 54},
    {32, 58},
    {34, 62},
    {26, 46, 66},
    {26, 48, 70},
    {26, 50, 74},
    {30, 54, 78},
    {30, 56, 82},
    {30, 58, 86},
    {34, 62, 90},
    {28, 50, 72, 94},
    {26, 50, 74, 98},
    {30, 54, 78, 102},
    {28, 54, 80, 106},
    {32, 58, 84, 110},
    {30, 58, 86, 114},
    {34, 62, 90, 118},
    {26, 50, 74, 98, 122},
    {30, 54, 78, 102, 126},
    {26, 52, 78, 104, 130},
    {30, 56, 82, 108, 134},
    {34, 60, 86, 112, 138},
    {30, 58, 86, 114, 142},
    {34, 62, 90, 118, 146},
    {30, 54, 78, 102, 126, 150},
    {24, 50, 76, 102, 128, 154},
    {28, 54, 80, 106, 132, 158},
    {32, 58, 84, 110, 136, 162},
    {26, 54, 82, 110, 138, 166},
    {30, 58, 86, 114, 142, 170},
};

// Counts the leading 6 as well: version 7 gives 7 / 7 + 2 = 3, version 40 gives 7, the length of
// the callers' arrays.
constexpr int alignment_count(int version) {
  if (version < 2) return 0;
  return version / 7 + 2;
}

// BCH(18, 6) with generator x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1.
constexpr uint32_t version_codeword(uint32_t version) {
  // Polynomial division over GF(2): each set bit from 17 down to 12 is cancelled by the generator
  // shifted under it, leaving a remainder of 12 bits. Version 7 starts as 0x7000, leaves 0xC94 and
  // yields 0x7C94.
  uint32_t rem = version << 12;
  for (int bit = 17; bit >= 12; --bit) {
    if (rem & (1u << bit)) rem ^= 0x1F25u << (bit - 12);
  }
  return (version << 12) | rem;
}

constexpr std::array<uint32_t, 41> make_version_table() {
  std::array<uint32_t, 41> table{};
  // Entries below 7 stay 0.
  for (uint32_t v = 7; v <= 40; ++v) table[v] = version_codeword(v);
  return table;
}

constexpr std::array<uint32_t, 41> kVersionInfo = make_version_table();
static_assert(kVersionInfo[7] == 0x07C94, "version 7 information codeword");
static_assert(kVersionInfo[40] == 0x28C69, "version 40 information codeword");

}  // namespace

int qr_alignment_coords(int version, int out[7]) {
  if (version < 2 || version > kQrMaxVersion) return 0;
  const int n = alignment_count(version);
  out[0] = 6;
  // Version 7 reads row 5, {22, 38}, and so writes 6, 22, 38; entries of out from n on are not
  // written.
  for (int i = 1; i < n; ++i) out[i] = kAlignment[version - 2][i - 1];
  return n;
}

int qr_alignment_coord(int version, int k) {
  // Answered before the version is looked at, so k = 0 gives 6 even for version 1.
  if (k == 0) return 6;
  int coords[7] = {};
  const int n = qr_alignment_coords(version, coords);
  if (k < 0 || k >= n) return 0;
  return coords[k];
}

uint32_t qr_version_info_codeword(int version) {
  if (version < 7 || version > kQrMaxVersion) return 0;
  return kVersionInfo[static_cast<std::size_t>(version)];
}

}  // namespace qrscan
