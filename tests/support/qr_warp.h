// Test helper: a symbol drawn through a projective map, as a photo taken
// from the side shows it, blurred and unevenly lit.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qr_geometry.h"
#include "support/qr_render.h"

namespace qrtest {

// x = (h0 u + h1 v + h2) / w, y = (h3 u + h4 v + h5) / w, w = h6 u + h7 v + h8.
struct Warp {
  double h[9];
};

QrPoint warp_apply(const Warp& m, double u, double v);

// Module (u, v), centred on whole u and v, shows the printed module in row u,
// column v (the frame of the decoder's planes, whose symbols are mirrored),
// drawn through the warp into width x height pixels with 3 x 3 samples per
// pixel. Dark modules take dark_grey, light ones and the surround
// light_grey, both plus light_slope per pixel along x; then blur_passes of a
// 3 x 3 box filter.
struct WarpedDrawing {
  Warp warp;
  int width = 200;
  int height = 200;
  float dark_grey = 20.0f;
  float light_grey = 230.0f;
  float light_slope = 0.0f;
  int blur_passes = 0;
};

// The grey plane, row 0 first as the decoder's planes store it.
std::vector<uint8_t> draw_warped(const TestMatrix& m, const WarpedDrawing& d);

}  // namespace qrtest
