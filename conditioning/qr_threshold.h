// Tile thresholds and local-threshold binarisation of the grey plane.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

// Recomputes the tile thresholds unless the image was deskewed, then writes the
// binary plane over the tile area.
void qr_binarize(QrImage* image);
void qr_tile_thresholds(const QrImage* image, int tile_count, uint8_t* thresholds);
void qr_local_threshold(const uint8_t* grey, uint8_t* binary, int32_t height, int32_t width,
                        int32_t x, int32_t y, int32_t window_h, int32_t window_w,
                        uint8_t threshold);
