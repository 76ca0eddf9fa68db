// De-interleaving of the codeword stream into error-correction blocks, with
// Reed-Solomon correction of every block.
#pragma once

#include "core/qr_outcome.h"
#include "core/qr_records.h"

namespace qrscan {

// At most this many erasure positions are handed to the decoder per block.
inline constexpr int kQrMaxErasurePositions = 200;

// Corrects every block of the interleaved codewords of a symbol of the
// format's version and level (erasure flags as hints, one erasure per flagged
// codeword) and hands on the data codewords of all blocks, block after block,
// at the start of the corrected codewords. A block counts as read only when
// 2 x errors + erasures <= its error-correction codewords less the misdecode
// protection (qr_misdecode_protection), and its corrected syndromes are zero;
// a block with more erasures than that is refused however its syndromes look.
// With several blocks the bytes after the data codewords are zero; with one
// block the corrected parity follows the data. `corrected` is, for a single
// block, the number of corrected positions (1 when it was clean), else 1.
// kReedSolomon when a block cannot be corrected within that capacity, the
// version, level or codeword count are inconsistent, or memory is short.
QrStaged<QrCorrectedBlocks> qr_correct_blocks(QrCodewords codewords, const QrFormat& format);

}  // namespace qrscan
