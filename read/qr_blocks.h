// De-interleaving of the codeword stream into error-correction blocks, with
// Reed-Solomon correction of every block.
#pragma once

#include "core/qr_records.h"

namespace qrscan {

// At most this many erasure positions are handed to the decoder per block.
inline constexpr int kQrMaxErasurePositions = 200;

// Corrects every block of the symbol's interleaved codewords (erasure flags
// as hints, one erasure per flagged codeword) and leaves the data codewords of
// all blocks, block after block, at the start of codewords. A block counts as
// read only when 2 x errors + erasures <= its error-correction codewords less
// the misdecode protection (qr_misdecode_protection), and its corrected
// syndromes are zero; a block with more erasures than that is refused however
// its syndromes look. With several blocks the bytes after the data
// codewords are zero; with one block the corrected parity follows the data.
// Returns non-zero on success (for a single block the number of corrected
// positions, or 1 when it was clean), 0 when a block cannot be corrected
// within that capacity (a QrOutcome::kReedSolomon failure), the
// symbol's version, level or codeword count are inconsistent, or memory is
// short.
int qr_correct_blocks(QrSymbol* symbol);

}  // namespace qrscan
