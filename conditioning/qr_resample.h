// Sub-pixel sampling of the grey plane and the deskew rotation.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

// Cubic convolution of the grey plane at (x, y), pixel centres at integer
// coordinates: 0.0 to 255.0, not rounded; 0.0 outside the picture.
void qr_bicubic(float* out, const QrImage* image, float x, float y);
// 1 (dark) when the interpolated value is below the threshold of the point's
// tile (the nearest edge tile for points in the margins or outside), else 0.
void qr_sample_binary(uint8_t* out, const QrImage* image, float x, float y);
// The same classification for many points of one picture: the tile geometry
// is worked out once, and the last cell read is kept for the next point, which
// in a trace of small steps often falls in it. The picture must outlive the
// sampler and stay unchanged while it is used.
struct QrBinarySampler {
  const QrImage* image;
  int32_t tile_count;  // 0 when the picture has no usable tile grid
  int32_t tile_width;
  int32_t tile_height;
  uint64_t reciprocal_width;  // 2^40 / tile_width rounded down; 0 for tiles of width 0
  uint64_t reciprocal_height;
  int32_t has_cell;  // 1 once a cell inside the picture has been read
  int32_t cell_x;    // the last such cell
  int32_t cell_y;
  int32_t cell_threshold;
  int32_t cell_grey;  // the common value of its 4 x 4 neighbourhood, or -1
  float cell_pixels[16];
};
void qr_binary_sampler_init(QrBinarySampler* sampler, const QrImage* image);
uint8_t qr_binary_sample(QrBinarySampler* sampler, float x, float y);
// Rotates the picture about the pivot so that the direction (cos_a, sin_a)
// becomes horizontal, onto a white canvas, and computes the tile thresholds
// from the picture's own pixels. The binary plane is replaced by a light one;
// binarise next. Returns 1, or 0 with size and planes unchanged when the canvas
// would be empty, too large or of no finite size, or memory is short.
int qr_deskew(QrImage* image, float sin_a, float cos_a, float pivot_x, float pivot_y);
