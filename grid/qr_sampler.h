// Module sampling: every module is read at the intersection of its row line
// and its column line from the grid table.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

// Allocates symbol->matrix (size * size bytes, released with free) and fills
// module (u, v) at v * stride + u with 0 light, 1 dark or 2 erased (its centre
// is outside the picture, or its two lines do not meet in one finite point).
// Returns 1, or 0 when the matrix cannot be allocated or the version is not
// 1 to 40.
int qr_sample_modules(const QrImage* image, QrSymbol* symbol, QrDecoder* decoder);

// The module value of a centre outside the picture.
inline constexpr uint8_t kQrErasedModule = 2;

// Sets size and stride from the version and allocates symbol->matrix with
// every module erased, for a sampler to fill. Returns 1, or 0 when the version
// is not 1 to 40 or memory is short (size and stride are set either way once
// the version is valid).
int qr_alloc_module_matrix(QrSymbol* symbol);

}  // namespace qrscan
