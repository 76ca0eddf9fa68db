#include "read/qr_unmask.h"

#include <cstddef>

#include "core/qr_numeric.h"

namespace {

// i is the row, j the column.
bool mask_holds(int mask, int i, int j) {
  switch (mask) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      return ((i / 2) + (j / 3)) % 2 == 0;
    case 5:
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return false;
  }
}

bool within_two(float centre, int at) {
  int32_t d = 0;
  if (!qr_trunc_to_int(centre - static_cast<float>(at), &d)) return false;
  return d > -3 && d < 3;
}

}  // namespace

int qr_is_function_module(const QrSymbol* symbol, int x, int y, const QrAlignmentGrid* grid) {
  const int size = symbol->size;
  if (x <= 8 && y <= 8) return 1;
  if (x >= size - 8 && y <= 8) return 1;
  if (x <= 8 && y >= size - 8) return 1;
  if (symbol->version >= 7) {
    if (x >= size - 11 && y <= 5) return 1;
    if (x <= 5 && y >= size - 11) return 1;
  }
  if (x == 6 || y == 6) return 1;
  if (grid == nullptr) return 0;
  const int n = grid->node_count < 0 ? 0 : (grid->node_count > 7 ? 7 : grid->node_count);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      // The three corners hold finder patterns, not alignment patterns.
      if ((k == 0 && i == 0) || (k == 0 && i == n - 1) || (k == n - 1 && i == 0)) continue;
      if (within_two(grid->module_pos[k][i][0], x) && within_two(grid->module_pos[k][i][1], y)) {
        return 1;
      }
    }
  }
  return 0;
}

int qr_unmask(QrSymbol* symbol, const QrAlignmentGrid* grid) {
  if (symbol == nullptr || symbol->matrix == nullptr) return 0;
  if (symbol->mask < 0 || symbol->mask > 7) return 0;
  const int size = symbol->size;
  if (size <= 0 || symbol->stride < size) return 0;
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) {
      if (qr_is_function_module(symbol, x, y, grid)) continue;
      if (!mask_holds(symbol->mask, y, x)) continue;
      uint8_t& m = symbol->matrix[static_cast<size_t>(x) * static_cast<size_t>(symbol->stride) +
                                  static_cast<size_t>(y)];
      if (m == 0) {
        m = 1;
      } else if (m == 1) {
        m = 0;
      }
    }
  }
  return 1;
}
