#include "read/qr_codewords.h"

#include <cstddef>
#include <cstdlib>

#include "core/qr_numeric.h"
#include "read/qr_ec_tables.h"
#include "read/qr_unmask.h"

namespace qrscan {

namespace {

// The walk one step at a time, for any matrix size.
int walk_stepwise(const QrModuleGrid& modules, QrCodewords* out, const QrFunctionMask& function) {
  const int size = modules.size;
  const int total = out->total_codewords;
  int x = size - 1;
  int y = size - 1;
  bool up = true;
  int t = 0;  // 1 once the timing column has shifted the pairing
  int bit = 7;
  int byte = 0;
  int index = 0;

  for (;;) {
    const uint8_t m = modules.at(x, y);
    if (m == 1) {
      byte |= 1 << bit;
    } else if (m == 2) {
      // The slot after the last codeword takes the remainder bits' flag.
      if (index <= total) out->erasures[index] = 1;
      ++out->erasure_count;
    }
    if (--bit < 0) {
      // A matrix whose size disagrees with its version may hold more data
      // modules than the buffer has room for; the surplus is dropped.
      if (index < total) out->codewords[index] = static_cast<uint8_t>(byte);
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
int walk_by_pairs(const QrModuleGrid& modules, QrCodewords* out, const QrFunctionMask& function) {
  const int size = modules.size;
  const size_t stride = static_cast<size_t>(modules.stride);
  const uint8_t* const matrix = modules.modules.data();
  uint8_t* const codewords = out->codewords.data();
  int32_t* const erasures = out->erasures.data();
  const int total = out->total_codewords;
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
  out->erasure_count += erased;
  return 1;
}

// A matrix and codeword buffers to walk.
bool extractable(const QrModuleGrid& modules, const QrCodewords* out) {
  return out != nullptr && !modules.modules.empty() && !out->codewords.empty() &&
         !out->erasures.empty() && modules.size > 0 && modules.stride >= modules.size &&
         modules.modules.size() >=
             static_cast<size_t>(modules.size) * static_cast<size_t>(modules.stride) &&
         out->total_codewords > 0 &&
         out->codewords.size() > static_cast<size_t>(out->total_codewords) &&
         out->erasures.size() > static_cast<size_t>(out->total_codewords);
}

}  // namespace

bool qr_alloc_codewords(int version, QrCodewords* out) {
  *out = QrCodewords{};
  const int total = qr_total_codewords(version);
  if (total <= 0) return false;
  return qr_no_throw([&]() -> int {
           const size_t slots = static_cast<size_t>(total) + 1;
           out->codewords.assign(slots, 0);
           out->erasures.assign(slots, 0);
           out->total_codewords = total;
           return 1;
         }) != 0;
}

int qr_extract_codewords(const QrModuleGrid& modules, QrCodewords* out,
                         const QrAlignmentGrid* grid) {
  if (!extractable(modules, out)) return 0;
  QrFunctionMask function;
  qr_function_mask_init(&function, modules, grid);
  return qr_extract_codewords_with(modules, out, function);
}

int qr_extract_codewords_with(const QrModuleGrid& modules, QrCodewords* out,
                              const QrFunctionMask& function) {
  if (!extractable(modules, out)) return 0;
  const int size = modules.size;
  if (size % 2 == 1 && size >= 9 && function.size == size) {
    return walk_by_pairs(modules, out, function);
  }
  return walk_stepwise(modules, out, function);
}

QrStaged<QrCodewords> qr_read_codewords(QrModuleGrid modules, const QrFormat& format,
                                        const QrAlignmentGrid* grid) {
  QrStaged<QrCodewords> read;
  if (!qr_alloc_codewords(format.version, &read.value)) {
    read.outcome = QrOutcome::kVersion;
    return read;
  }
  // Both passes test the same modules: the test is worked out once.
  QrFunctionMask function;
  qr_function_mask_init(&function, modules, grid);
  qr_unmask_with(&modules, format.mask, function);
  qr_extract_codewords_with(modules, &read.value, function);
  return read;
}

}  // namespace qrscan
