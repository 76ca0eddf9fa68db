// The codeword buffers of a symbol and the zig-zag walk that fills them from
// the unmasked module matrix.
#pragma once

#include "core/qr_records.h"
#include "read/qr_unmask.h"

namespace qrscan {

// Sets total_codewords and data_capacity (10 per codeword) from the version
// and allocates, zero-filled and in this order, codewords (total + 1 bytes),
// erasures (total + 1 flags) and data. Returns 1, or 0 when the version is
// outside 1..40 or an allocation fails (buffers already allocated stay in the
// record, which releases them with malloc's free).
int qr_alloc_codewords(QrSymbol* symbol);

// Walks the data modules from the bottom-right corner in column pairs,
// alternately up and down, eight modules to a codeword, most significant bit
// first. A codeword holding an erased module is flagged in erasures, and
// erasure_count counts the erased modules. Stores at most total_codewords
// codewords. The return value carries no meaning.
int qr_extract_codewords(QrSymbol* symbol, const QrAlignmentGrid* grid);
// The same with the function-module test of a mask already worked out for
// the symbol.
int qr_extract_codewords_with(QrSymbol* symbol, const QrFunctionMask& function);

}  // namespace qrscan
