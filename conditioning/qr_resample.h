// Sub-pixel sampling of the grey plane and the deskew rotation.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

void qr_bicubic(float* out, const QrImage* image, float x, float y);
void qr_sample_binary(uint8_t* out, const QrImage* image, float x, float y);
int qr_deskew(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y);
