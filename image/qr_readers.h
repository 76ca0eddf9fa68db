// The three picture readers. Each fills the image's size, grey plane and binary
// plane, storing the picture's bottom row as row 0, and returns 1; on any
// failure it returns 0 and leaves no plane behind.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

// Largest picture any reader accepts, in pixels: 256 megapixels.
inline constexpr int64_t kQrMaxPixels = int64_t{1} << 28;

int qr_load_bmp(QrImage* image, const char* path);
int qr_load_png(QrImage* image, const char* path);
int qr_load_jpeg(QrImage* image, const char* path);

}  // namespace qrscan
