// Median filter of the grey plane and binary morphology of the binary plane.
// Every operation is a separable 3-pixel filter: a horizontal, then a vertical
// pass. The border a pass does not compute keeps its previous values.
#pragma once

#include "core/qr_records.h"

namespace qrscan {

// Direction flags of the morphology passes.
inline constexpr int kQrHorizontal = 1;
inline constexpr int kQrVertical = 0;

// Each returns 1 when done, 0 when there is no plane or no scratch memory
// (the plane is then unchanged).
int qr_median3(QrImage* image);
int qr_erode(QrImage* image, int horizontal);
int qr_dilate(QrImage* image, int horizontal);
// Erode then dilate (open) or dilate then erode (close), both directions each,
// stopping at the first pass that fails.
void qr_morph_open(QrImage* image);
void qr_morph_close(QrImage* image);
// qr_morph_open, then qr_morph_close.
void qr_morph_open_close(QrImage* image);

}  // namespace qrscan
