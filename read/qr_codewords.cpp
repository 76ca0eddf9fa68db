#include "read/qr_codewords.h"

#include <cstddef>
#include <cstdlib>

#include "read/qr_ec_tables.h"
#include "read/qr_unmask.h"

int qr_alloc_codewords(QrSymbol* symbol) {
  const int total = qr_total_codewords(symbol->version);
  if (total <= 0) return 0;
  symbol->total_codewords = total;
  symbol->data_capacity = 10 * total;
  const size_t slots = static_cast<size_t>(total) + 1;
  symbol->codewords = static_cast<uint8_t*>(std::calloc(slots, sizeof(uint8_t)));
  if (symbol->codewords == nullptr) return 0;
  symbol->erasures = static_cast<int32_t*>(std::calloc(slots, sizeof(int32_t)));
  if (symbol->erasures == nullptr) return 0;
  symbol->data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(symbol->data_capacity), 1));
  if (symbol->data == nullptr) return 0;
  return 1;
}

int qr_extract_codewords(QrSymbol* symbol, const QrAlignmentGrid* grid) {
  if (symbol == nullptr || symbol->matrix == nullptr || symbol->codewords == nullptr ||
      symbol->erasures == nullptr) {
    return 0;
  }
  const int size = symbol->size;
  const int total = symbol->total_codewords;
  if (size <= 0 || symbol->stride < size || total <= 0) return 0;

  QrFunctionMask function;
  qr_function_mask_init(&function, symbol, grid);
  return qr_extract_codewords_with(symbol, function);
}

int qr_extract_codewords_with(QrSymbol* symbol, const QrFunctionMask& function) {
  if (symbol == nullptr || symbol->matrix == nullptr || symbol->codewords == nullptr ||
      symbol->erasures == nullptr) {
    return 0;
  }
  const int size = symbol->size;
  const int total = symbol->total_codewords;
  if (size <= 0 || symbol->stride < size || total <= 0) return 0;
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
