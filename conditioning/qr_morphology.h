// Median filter of the grey plane and binary morphology of the binary plane.
#pragma once

#include "core/qr_records.h"

// Direction flags of the morphology passes.
inline constexpr int kQrHorizontal = 1;
inline constexpr int kQrVertical = 0;

int qr_median3(QrImage* image);
int qr_erode(QrImage* image, int horizontal);
int qr_dilate(QrImage* image, int horizontal);
void qr_morph_open(QrImage* image);
void qr_morph_close(QrImage* image);
