// A symbol printed through a projective map, as a photo taken from the side
// shows it: blurred, and under light that may change from the left edge of
// the picture to the right one.
#pragma once

#include <array>

#include "core/qr_geometry.h"
#include "grid/qr_homography.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace qrtest {

// Maps use the frame of the decoder's planes: module (u, v), centred on whole
// u and v, is the printed module in row u, column v (the planes store the
// picture bottom row first, so they see the symbol mirrored), and it goes to
// plane point x = (h0 u + h1 v + h2) / w, y = (h3 u + h4 v + h5) / w,
// w = h6 u + h7 v + h8.
QrPoint map_point(const QrHomography& map, double u, double v);

// Largest distance, in modules of the true map, between where map and truth
// put the centres of a size x size symbol's modules; 1e9 when map leaves a
// centre at infinity.
float worst_module_error(const QrHomography& map, const QrHomography& truth, int size);

// The map that puts the printed symbol's outer corners (quiet zone excluded)
// at corners: points of the picture as displayed, top row first, for the
// symbol's top-left, top-right, bottom-right and bottom-left corner as
// printed, in a picture height pixels high. All zero when three of the
// corners lie on a line.
QrHomography map_to_corners(int size, const std::array<std::array<double, 2>, 4>& corners,
                            int height);

struct PrintOptions {
  QrHomography module_to_plane{};
  int width = 200;
  int height = 200;
  // Levels at the left and the right edge, linear between; a level may lie
  // beyond 0 to 255, the picture is clamped to them after the blur.
  float dark_left = 0.0f;
  float light_left = 255.0f;
  float dark_right = 0.0f;
  float light_right = 255.0f;
  int samples = 3;      // per pixel and axis, evenly spread
  int blur_passes = 0;  // of a 3 x 3 box filter
};

// The picture as displayed, top row first: each pixel the mean of its
// samples, light outside the symbol.
Picture print_projective(const TestMatrix& m, const PrintOptions& options);

}  // namespace qrtest
