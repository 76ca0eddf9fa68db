// Alignment-pattern location: the table of alignment nodes of a version, their
// predicted image positions, and the refinement of each prediction on the
// binary plane.
#pragma once

#include "conditioning/qr_resample.h"
#include "core/qr_geometry.h"
#include "core/qr_numeric.h"
#include "core/qr_records.h"

namespace qrscan {

// Writes module_pos[k][i] = (c[k], c[i]) for the version's coordinates and
// node_count; leaves the grid untouched for version 1.
void qr_fill_alignment_grid(int version, QrAlignmentGrid* grid);

// Fits the symbol's frame (qr_fit_frame), then locates the alignment patterns
// of its version estimate into grid and sets alignment_ok: 1 when every
// pattern lies within two pixels of where the frame puts it and the frame
// puts the far finder centres within a pixel of where they were found.
// Returns whether alignment_ok is 1.
bool qr_locate_alignment(const QrImage* image, QrSymbol* symbol, QrAlignmentGrid* grid);

// Fills image_pos from the symbol's module_to_image and sets alignment_ok (1
// when every refined pattern lies within two pixels of its prediction).
// Returns whether alignment_ok is 1.
bool qr_find_alignment_patterns(const QrImage* image, QrSymbol* symbol, QrAlignmentGrid* grid);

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
