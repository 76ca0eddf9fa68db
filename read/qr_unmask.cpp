#include "read/qr_unmask.h"

#include <cstddef>

#include "core/qr_numeric.h"

namespace qrscan {

namespace {

// i is the row, j the column.
[[gnu::always_inline]] inline bool mask_holds(int mask, int i, int j) {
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

// The positions 0..size-1 that within_two(centre, at) accepts, in rising
// order; returns their count. fl(centre - at) never rises as at does (the
// subtraction rounds monotonically), and within_two(centre, at) holds exactly
// when that difference lies in (-3, 3). So the accepted positions are the run
// that starts at the first position whose difference is below 3 and goes on
// while within_two holds; the first one is found by bisection. A centre that
// is not a number has no difference below 3 and accepts nothing.
int near_positions(float centre, int size, int* out) {
  int lo = 0;
  int hi = size;  // first position with centre - at < 3 lies in [lo, hi]
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (centre - static_cast<float>(mid) < 3.0f) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  int count = 0;
  for (int at = lo; at < size && within_two(centre, at); ++at) out[count++] = at;
  return count;
}

// The alignment nodes the function-module test counts: every node but the
// three corners, which hold finder patterns.
int alignment_nodes(const QrAlignmentGrid* grid) {
  if (grid == nullptr) return 0;
  return grid->node_count < 0 ? 0 : (grid->node_count > 7 ? 7 : grid->node_count);
}

bool corner_node(int k, int i, int n) {
  return (k == 0 && i == 0) || (k == 0 && i == n - 1) || (k == n - 1 && i == 0);
}

// Rules of the function-module test other than the alignment patterns.
bool fixed_function_module(int size, int version, int x, int y) {
  if (x <= 8 && y <= 8) return true;
  if (x >= size - 8 && y <= 8) return true;
  if (x <= 8 && y >= size - 8) return true;
  if (version >= 7) {
    if (x >= size - 11 && y <= 5) return true;
    if (x <= 5 && y >= size - 11) return true;
  }
  return x == 6 || y == 6;
}

// Every pattern's test repeats along a column with a period dividing 12: the
// row enters it only through i % 2, i % 3 and (i / 2) % 2, and 12 is a
// multiple of 2, 3 and 4. So the test of row i equals that of row i % 12 for
// every i >= 0.
constexpr int kPatternPeriod = 12;

// Inverts the data modules where holds(row, column) is true; erased modules
// (and any value but 0 and 1) stay as they are.
template <class Holds>
int unmask_where(QrModuleGrid* modules, const QrFunctionMask& function, Holds holds) {
  const int size = modules->size;
  for (int x = 0; x < size; ++x) {
    uint8_t* column =
        modules->modules.data() + static_cast<size_t>(x) * static_cast<size_t>(modules->stride);
    if (function.size != size) {
      for (int y = 0; y < size; ++y) {
        if (!holds(y, x) || qr_function_mask_at(function, x, y)) continue;
        uint8_t& m = column[y];
        if (m == 0) {
          m = 1;
        } else if (m == 1) {
          m = 0;
        }
      }
      continue;
    }
    uint8_t pattern[kPatternPeriod];
    for (int i = 0; i < kPatternPeriod; ++i) pattern[i] = holds(i, x) ? 1 : 0;
    const auto first_bit = static_cast<uint32_t>(x * size);
    int phase = 0;
    for (int y = 0; y < size; ++y) {
      const uint32_t bit = first_bit + static_cast<uint32_t>(y);
      const auto data = static_cast<uint8_t>(((function.bits[bit >> 6] >> (bit & 63)) & 1) ^ 1);
      const uint8_t m = column[y];
      column[y] = static_cast<uint8_t>(m ^ (pattern[phase] & data & (m < 2 ? 1 : 0)));
      if (++phase == kPatternPeriod) phase = 0;
    }
  }
  return 1;
}

}  // namespace

int qr_is_function_module(int version, int size, int x, int y, const QrAlignmentGrid* grid) {
  if (fixed_function_module(size, version, x, y)) return 1;
  const int n = alignment_nodes(grid);
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      if (corner_node(k, i, n)) continue;
      if (within_two(grid->module_pos[k][i][0], x) && within_two(grid->module_pos[k][i][1], y)) {
        return 1;
      }
    }
  }
  return 0;
}

void qr_function_mask_init(QrFunctionMask* mask, const QrModuleGrid& modules,
                           const QrAlignmentGrid* grid) {
  mask->version = modules.version;
  mask->symbol_size = modules.size;
  mask->grid = grid;
  const int size = modules.size;
  if (size <= 0 || size > QrFunctionMask::kMaxSize) {
    mask->size = 0;
    return;
  }
  mask->size = size;
  // Only the words of size * size bits are ever read.
  const size_t words = (static_cast<size_t>(size) * static_cast<size_t>(size) + 63) / 64;
  for (size_t w = 0; w < words; ++w) mask->bits[w] = 0;
  auto set = [mask, size](int x, int y) {
    const auto bit = static_cast<uint32_t>(x * size + y);
    mask->bits[bit >> 6] |= uint64_t{1} << (bit & 63);
  };
  // The modules fixed_function_module names, as the rectangles it tests.
  auto fill = [&set, size](int x0, int x1, int y0, int y1) {
    for (int x = x0 < 0 ? 0 : x0; x <= x1 && x < size; ++x) {
      for (int y = y0 < 0 ? 0 : y0; y <= y1 && y < size; ++y) set(x, y);
    }
  };
  fill(0, 8, 0, 8);
  fill(size - 8, size - 1, 0, 8);
  fill(0, 8, size - 8, size - 1);
  if (modules.version >= 7) {
    fill(size - 11, size - 1, 0, 5);
    fill(0, 5, size - 11, size - 1);
  }
  fill(6, 6, 0, size - 1);
  fill(0, size - 1, 6, 6);
  // Each alignment pattern marks the cross product of the columns and the rows
  // its node is near, decided by the same test as the per-module form.
  const int n = alignment_nodes(grid);
  int columns[QrFunctionMask::kMaxSize];
  int rows[QrFunctionMask::kMaxSize];
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      if (corner_node(k, i, n)) continue;
      const int column_count = near_positions(grid->module_pos[k][i][0], size, columns);
      const int row_count = near_positions(grid->module_pos[k][i][1], size, rows);
      for (int c = 0; c < column_count; ++c) {
        for (int r = 0; r < row_count; ++r) set(columns[c], rows[r]);
      }
    }
  }
}

namespace {

bool unmaskable(const QrModuleGrid* modules, int mask) {
  if (modules == nullptr || modules->modules.empty()) return false;
  if (mask < 0 || mask > 7) return false;
  return modules->size > 0 && modules->stride >= modules->size;
}

}  // namespace

int qr_unmask(QrModuleGrid* modules, int mask, const QrAlignmentGrid* grid) {
  if (!unmaskable(modules, mask)) return 0;
  QrFunctionMask function;
  qr_function_mask_init(&function, *modules, grid);
  return qr_unmask_with(modules, mask, function);
}

int qr_unmask_with(QrModuleGrid* modules, int mask, const QrFunctionMask& function) {
  if (!unmaskable(modules, mask)) return 0;
  // One loop per pattern, so that the pattern's test is not chosen again at
  // every module.
  switch (mask) {
    case 0:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(0, i, j); });
    case 1:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(1, i, j); });
    case 2:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(2, i, j); });
    case 3:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(3, i, j); });
    case 4:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(4, i, j); });
    case 5:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(5, i, j); });
    case 6:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(6, i, j); });
    default:
      return unmask_where(modules, function, [](int i, int j) { return mask_holds(7, i, j); });
  }
}

}  // namespace qrscan
