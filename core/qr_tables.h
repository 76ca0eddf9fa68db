// Tables of the QR Code symbology shared by several stages.
#pragma once

#include <cstdint>

namespace qrscan {

inline constexpr int kQrMinVersion = 1;
inline constexpr int kQrMaxVersion = 40;

inline constexpr int qr_symbol_size(int version) { return 4 * version + 17; }

// Alignment-pattern centre coordinates of a version: writes n values (c[0] = 6)
// into out and returns n; 0 for version 1 or a version outside 1..40.
int qr_alignment_coords(int version, int out[7]);

// Alignment coordinate k of the version: 6 for k = 0, the standard table for
// the others, 0 where the version has no such coordinate.
int qr_alignment_coord(int version, int k);

// The 18-bit version information codeword (6 data bits, 12 BCH bits) of a
// version from 7 to 40; 0 for any other version.
uint32_t qr_version_info_codeword(int version);

}  // namespace qrscan
