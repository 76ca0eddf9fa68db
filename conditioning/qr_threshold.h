// Tile thresholds and local-threshold binarisation of the grey plane.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

// Recomputes the tile thresholds unless the image was deskewed (the deskew's
// thresholds stay), then writes the binary plane over the tile area. The
// right and bottom margins of fewer than tile_count pixels are left unwritten.
void qr_binarize(QrImage* image);
// Writes tile_count x tile_count mid-range thresholds, row-major, into an array
// of at least that many bytes; nothing when tile_count is not positive.
void qr_tile_thresholds(const QrImage* image, int tile_count, uint8_t* thresholds);
// Decides pixel (x, y) by splitting its window (window_h / 2 rows and
// window_w / 2 columns each way, clipped to the plane) into a dark and a bright
// class around the tile threshold and comparing with the mean of their means.
void qr_local_threshold(const uint8_t* grey, uint8_t* binary, int32_t height, int32_t width,
                        int32_t x, int32_t y, int32_t window_h, int32_t window_w,
                        uint8_t threshold);
// sum / count for the sums of a 7 x 7 window's pixels (sum at most 49 * 255,
// count 1 to 49), by a multiplication instead of a division: the same value.
uint32_t qr_window_quotient(uint32_t sum, uint32_t count);

}  // namespace qrscan
