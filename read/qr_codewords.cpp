#include "read/qr_codewords.h"

#include <cstddef>
#include <cstdlib>

#include "read/qr_ec_tables.h"
#include "read/qr_unmask.h"

namespace qrscan {

namespace {

// The walk one step at a time, for any matrix size.
int walk_stepwise(QrSymbol* symbol, const QrFunctionMask& function) {
  const int size = symbol->size;
  const int total = symbol->total_codewords;
  int x = size - 1;
  int y = size - 1;
  bool up = true;
  int t = 0;  // 1 once the timing column has shifted the pairing
  int bit = 7;
  int byte = 0;
  int index = 0;

  for (;;) {
    const uint8_t m = symbol->matrix[static_cast<size_t>(x) * static_cast<size_t>(symbol->stride) +
                                     static_cast<size_t>(y)];
    if (m == 1) {
      byte |= 1 << bit;
    } else if (m == 2) {
      // The slot after the last codeword takes the remainder bits' flag.
      if (index <= total) symbol->erasures[index] = 1;
      ++symbol->erasure_count;
    }
    if (--bit < 0) {
      // A matrix whose size disagrees with its version may hold more data
      // modules than the buffer has room for; the surplus is dropped.
      if (index < total) symbol->codewords[index] = static_cast<uint8_t>(byte);
      ++index;
      byte = 0;
      bit = 7;
    }

    do {
      if ((x + t) % 2 == 0) {
        --x;
      } else if (up && y > 0) {
        ++x;
        --y;
      } else if (!up && y < size - 1) {
        ++x;
        ++y;
      } else {
        --x;
        if (x == 6) {
          x = 5;
          t = 1;
        }
        up = !up;
      }
      if (x < 0) return 1;
    } while (qr_function_mask_at(function, x, y));
  }
}

// The walk of walk_stepwise for an odd size of at least 9 whose function
// test is worked out, column pair by column pair: right columns size - 1,
// size - 3, .., 8, then 5, 3, 1 (the timing column 6 is stepped over), the
// first pair upward and each next one the other way, right module before
// left in every row. Like the stepwise walk it reads the first module without
// the function test.
int walk_by_pairs(QrSymbol* symbol, const QrFunctionMask& function) {
  const int size = symbol->size;
  const size_t stride = static_cast<size_t>(symbol->stride);
  const uint8_t* const matrix = symbol->matrix.data();
  uint8_t* const codewords = symbol->codewords.data();
  int32_t* const erasures = symbol->erasures.data();
  const int total = symbol->total_codewords;
  const uint64_t* const bits = function.bits;
  int byte = 0;
  int count = 0;
  int index = 0;
  int erased = 0;
  auto take = [&](uint8_t m) {
    // 1 exactly for m == 1, in arithmetic: a comparison here becomes a branch
    // on the module value, which no predictor follows.
    const uint32_t dark = ((m ^ 1u) - 1u) >> 31;
    byte = (byte << 1) | static_cast<int>(dark);
    if (m == 2) {
      // The slot after the last codeword takes the remainder bits' flag.
      if (index <= total) erasures[index] = 1;
      ++erased;
    }
    if (++count == 8) {
      // A matrix whose size disagrees with its version may hold more data
      // modules than the buffer has room for; the surplus is dropped.
      if (index < total) codewords[index] = static_cast<uint8_t>(byte);
      ++index;
      byte = 0;
      count = 0;
    }
  };
  auto data_module = [bits](uint32_t bit) { return ((bits[bit >> 6] >> (bit & 63)) & 1) == 0; };

  take(matrix[static_cast<size_t>(size - 1) * stride + static_cast<size_t>(size - 1)]);
  bool up = true;
  for (int right = size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    const int left = right - 1;
    const uint8_t* right_column = matrix + static_cast<size_t>(right) * stride;
    const uint8_t* left_column = matrix + static_cast<size_t>(left) * stride;
    const auto right_bits = static_cast<uint32_t>(right * size);
    const auto left_bits = static_cast<uint32_t>(left * size);
    const int skip = right == size - 1 ? 1 : 0;  // the first module, read above
    for (int k = 0; k < size; ++k) {
      const auto y = static_cast<uint32_t>(up ? size - 1 - k : k);
      if (k >= skip && data_module(right_bits + y)) take(right_column[y]);
      if (data_module(left_bits + y)) take(left_column[y]);
    }
    up = !up;
  }
  symbol->erasure_count += erased;
  return 1;
}

// A matrix and codeword buffers to walk.
bool extractable(const QrSymbol* symbol) {
  return symbol != nullptr && !symbol->matrix.empty() && !symbol->codewords.empty() &&
         !symbol->erasures.empty() && symbol->size > 0 && symbol->stride >= symbol->size &&
         symbol->total_codewords > 0;
}

}  // namespace

int qr_alloc_codewords(QrSymbol* symbol) {
  const int total = qr_total_codewords(symbol->version);
  if (total <= 0) return 0;
  symbol->total_codewords = total;
  symbol->data_capacity = 10 * total;
  const size_t slots = static_cast<size_t>(total) + 1;
  symbol->codewords.assign(slots, 0);
  symbol->erasures.assign(slots, 0);
  symbol->data.assign(static_cast<size_t>(symbol->data_capacity), 0);
  return 1;
}

int qr_extract_codewords(QrSymbol* symbol, const QrAlignmentGrid* grid) {
  if (!extractable(symbol)) return 0;
  QrFunctionMask function;
  qr_function_mask_init(&function, symbol, grid);
  return qr_extract_codewords_with(symbol, function);
}

int qr_extract_codewords_with(QrSymbol* symbol, const QrFunctionMask& function) {
  if (!extractable(symbol)) return 0;
  const int size = symbol->size;
  if (size % 2 == 1 && size >= 9 && function.size == size) return walk_by_pairs(symbol, function);
  return walk_stepwise(symbol, function);
}

}  // namespace qrscan
