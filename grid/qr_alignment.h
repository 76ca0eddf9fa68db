// Alignment-pattern location: the table of alignment nodes of a version, their
// predicted image positions, and the refinement of each prediction on the
// binary plane.
#pragma once

#include <cstddef>

#include "core/qr_geometry.h"
#include "core/qr_numeric.h"
#include "core/qr_records.h"

namespace qrscan {

// Binary-plane value at the pixel nearest to (x, y) (row trunc(y + 0.5), column
// trunc(x + 0.5)): 1 dark, 0 light, -1 when that pixel is outside the plane or
// the position is not finite. Inline: the alignment search reads it pixel by
// pixel.
inline int qr_binary_pixel(const QrImage* image, float x, float y) {
  int32_t col = 0;
  int32_t row = 0;
  if (image->binary == nullptr) return -1;
  if (!qr_pixel_index(x, &col) || !qr_pixel_index(y, &row)) return -1;
  if (col < 0 || row < 0 || col >= image->width || row >= image->height) return -1;
  return image->binary[static_cast<size_t>(row) * static_cast<size_t>(image->width) +
                       static_cast<size_t>(col)] != 0
             ? 1
             : 0;
}

// Writes module_pos[k][i] = (c[k], c[i]) for the version's coordinates and
// node_count; leaves the grid untouched for version 1.
void qr_fill_alignment_grid(int version, QrAlignmentGrid* grid);

// Fills image_pos from the symbol's module_to_image and sets alignment_ok.
// Always returns 1.
int qr_find_alignment_patterns(QrDecoder* decoder, QrSymbol* symbol, QrAlignmentGrid* grid);

// Moves a predicted alignment centre onto the pattern found around it; returns
// the prediction unchanged when no pattern is found before the image border.
QrPoint qr_refine_alignment(const QrImage* image, float x, float y, const QrSymbol* symbol);

// 1 when at most 4 of the 25 module positions of the 5x5 alignment template
// centred at (x, y) disagree with the binary plane. A position outside the
// plane disagrees.
int qr_alignment_template_ok(const QrImage* image, float x, float y, const QrSymbol* symbol);

// 1 when the pixel at (ax, ay) is light and the pixel at (bx, by) is dark; 0
// otherwise, also when either pixel is outside the plane.
int qr_light_then_dark(const QrImage* image, float ax, float ay, float bx, float by);

}  // namespace qrscan
