// Error-correction structure of every version and level (ISO/IEC 18004),
// levels indexed 0..3 in the order L, M, Q, H.
#pragma once

namespace qrscan {

struct QrBlockLayout {
  int ec_per_block;  // error-correction codewords in every block
  int short_blocks;  // blocks with short_data data codewords
  int short_data;
  int long_blocks;  // blocks with short_data + 1 data codewords (may be 0)
  int long_data;
};

// Layout of a version 1..40 and level 0..3; all zero outside those ranges.
QrBlockLayout qr_block_layout(int version, int level);
// Data plus error-correction codewords of a version; 0 outside 1..40.
int qr_total_codewords(int version);
// Data codewords of a version and level; 0 outside the ranges.
int qr_data_codewords(int version, int level);
// Error-correction codewords per block kept for detecting a wrong correction
// rather than for correcting: 3, 2, 1, 1 for version 1 at L, M, Q, H, 2 for
// 2-L, 1 for 3-L, 0 elsewhere (and outside the ranges). Small blocks would
// otherwise turn many damaged or unrelated readings into some codeword.
int qr_misdecode_protection(int version, int level);

}  // namespace qrscan
