// The codeword buffers of a version and the zig-zag walk that fills them from
// the unmasked module matrix.
#pragma once

#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "read/qr_unmask.h"

namespace qrscan {

// Buffers for the codewords of a version: total_codewords from the version
// and both buffers of total_codewords + 1 slots, zero-filled. Returns false,
// leaving *out empty, when the version is outside 1..40 or memory is short.
bool qr_alloc_codewords(int version, QrCodewords* out);

// Walks the data modules from the bottom-right corner in column pairs,
// alternately up and down, eight modules to a codeword, most significant bit
// first. A codeword holding an erased module is flagged in erasures, and
// erasure_count counts the erased modules. Stores at most total_codewords
// codewords. Returns 1, or 0, walking nothing, when the grid has no modules or
// the buffers are not those of qr_alloc_codewords.
int qr_extract_codewords(const QrModuleGrid& modules, QrCodewords* out,
                         const QrAlignmentGrid* grid);
// The same with the function-module test of a mask already worked out for
// the grid.
int qr_extract_codewords_with(const QrModuleGrid& modules, QrCodewords* out,
                              const QrFunctionMask& function);

// The codewords of a sampled grid under its format: the data mask removed,
// then the walk; both passes test the function modules of the grid's version
// and the alignment grid (null: none). kVersion when the format's version is
// outside 1..40 or memory is short.
QrStaged<QrCodewords> qr_read_codewords(QrModuleGrid modules, const QrFormat& format,
                                        const QrAlignmentGrid* grid);

}  // namespace qrscan
