// The function-module test and the removal of the data mask. Positions are
// those of the printed symbol: x the column, y the row, module (x, y) at
// matrix[x * stride + y].
#pragma once

#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

// 1 when (x, y) belongs to a finder (with separator and format modules), a
// timing pattern, a version information block or an alignment pattern of the
// grid (null: none), else 0, in a symbol of the version that is size modules
// wide.
int qr_is_function_module(int version, int size, int x, int y, const QrAlignmentGrid* grid);

// The function-module test worked out once for every module of a symbol, for
// the passes that visit them all. A symbol wider than version 40's 177 modules
// keeps its version, size and grid and is tested module by module.
struct QrFunctionMask {
  static constexpr int kMaxSize = 177;
  uint64_t bits[(kMaxSize * kMaxSize + 63) / 64];
  int32_t size;  // 0: every module is tested on its own
  int32_t version;
  int32_t symbol_size;
  const QrAlignmentGrid* grid;
};

void qr_function_mask_init(QrFunctionMask* mask, const QrModuleGrid& modules,
                           const QrAlignmentGrid* grid);
// qr_is_function_module of the symbol and grid given to the init.
inline int qr_function_mask_at(const QrFunctionMask& mask, int x, int y) {
  if (x < 0 || y < 0 || x >= mask.size || y >= mask.size) {
    return qr_is_function_module(mask.version, mask.symbol_size, x, y, mask.grid);
  }
  const auto bit = static_cast<uint32_t>(x * mask.size + y);
  return static_cast<int>((mask.bits[bit >> 6] >> (bit & 63)) & 1);
}

// Inverts every data module where mask pattern `mask` holds; erased modules
// (2) stay erased. Returns 1, or 0, inverting nothing, for a mask outside
// 0..7 or a grid without modules.
int qr_unmask(QrModuleGrid* modules, int mask, const QrAlignmentGrid* grid);
// The same with the function-module test of a mask already worked out for
// the grid.
int qr_unmask_with(QrModuleGrid* modules, int mask, const QrFunctionMask& function);

}  // namespace qrscan
