#include "grid/qr_sampler.h"

#include <cstdlib>
#include <cstring>

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_grid.h"

namespace {

// Modules of region k along an axis of `count` regions.
int region_extent(int version, int lines, int count, int k) {
  if (version >= 14) return qr_region_modules(version, k);
  return k == 0 && count >= 2 ? lines - 1 : lines;
}

const QrGridLine* line_at(const QrDecoder* decoder, long slot) {
  if (slot < 0 || slot >= kQrGridCapacity) return nullptr;
  return &decoder->grid[slot];
}

// Rounded intersection of two infinite lines; false when they do not meet in
// one point whose pixel index fits an int.
bool intersect(const QrGridLine& a, const QrGridLine& b, int32_t* x, int32_t* y) {
  const float db_x = b.x0 - b.x1;
  const float da_y = a.y1 - a.y0;
  const float db_y = b.y1 - b.y0;
  const float da_x = a.x0 - a.x1;
  const float h = db_x * da_y - da_x * db_y;
  const float kb = b.x0 * b.y1 - b.x1 * b.y0;
  const double ka = static_cast<double>(a.x0) * a.y1 - static_cast<double>(a.x1) * a.y0;
  const double px = (ka * db_x - static_cast<double>(kb) * da_x) / h;
  const double py = (static_cast<double>(kb) * da_y - ka * db_y) / h;
  return qr_trunc_to_int(px + 0.5, x) && qr_trunc_to_int(py + 0.5, y);
}

}  // namespace

int qr_alloc_module_matrix(QrSymbol* symbol) {
  const int version = symbol->version;
  if (version < kQrMinVersion || version > kQrMaxVersion) return 0;
  const int size = qr_symbol_size(version);
  symbol->size = size;
  symbol->stride = size;
  const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
  symbol->matrix = static_cast<uint8_t*>(std::malloc(cells));
  if (symbol->matrix == nullptr) return 0;
  std::memset(symbol->matrix, kQrErasedModule, cells);
  return 1;
}

int qr_sample_modules(const QrImage* image, QrSymbol* symbol, QrDecoder* decoder) {
  // The regions tile the symbol, so every cell is written below; a grid table
  // that does not match the version leaves the rest erased, never undefined.
  if (qr_alloc_module_matrix(symbol) == 0) return 0;
  const int version = symbol->version;
  const int size = symbol->size;

  const int lines = decoder->grid_lines;
  const int cols = decoder->grid_cols;
  const int rows = decoder->grid_rows;
  const bool by_coordinate = version >= 14;
  long first_u = 0;
  for (int c = 0; c < cols && first_u < size; ++c) {
    const int width_c = region_extent(version, lines, cols, c);
    long first_v = 0;
    for (int r = 0; r < rows && first_v < size; ++r) {
      const int height_r = region_extent(version, lines, rows, r);
      const long base = 2L * (static_cast<long>(r) * cols + c) * lines;
      for (int i = 0; i < width_c && first_u + i < size; ++i) {
        const long u = first_u + i;
        for (int j = 0; j < height_r && first_v + j < size; ++j) {
          const long v = first_v + j;
          if (u < 0 || v < 0) continue;
          const QrGridLine* a =
              by_coordinate ? line_at(decoder, qr_grid_line_index(version, r, c, QR_FAMILY_A, j))
                            : line_at(decoder, base + j);
          const QrGridLine* b =
              by_coordinate ? line_at(decoder, qr_grid_line_index(version, r, c, QR_FAMILY_B, i))
                            : line_at(decoder, base + lines + i);
          uint8_t value = kQrErasedModule;
          int32_t x = 0;
          int32_t y = 0;
          if (a != nullptr && b != nullptr && image->binary != nullptr &&
              intersect(*a, *b, &x, &y) && x >= 0 && x < image->width && y >= 0 &&
              y < image->height) {
            value = image->binary[static_cast<size_t>(y) * static_cast<size_t>(image->width) +
                                  static_cast<size_t>(x)];
            if (decoder->sample_hook != nullptr) {
              decoder->sample_hook(decoder, symbol, x, y, value);
            }
          }
          symbol->matrix[static_cast<size_t>(v) * static_cast<size_t>(size) +
                         static_cast<size_t>(u)] = value;
        }
      }
      first_v += height_r;
    }
    first_u += width_c;
  }
  return 1;
}
