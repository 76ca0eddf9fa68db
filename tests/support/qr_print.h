// A symbol printed through a projective map, as a photo taken at an angle
// shows it, under light that may change from the left edge to the right one.
#pragma once

#include <array>
#include <cstdint>

#include "support/qr_render.h"

namespace qrtest {

struct PrintOptions {
  // Picture points of the symbol's corners (module space (0, 0), (size, 0),
  // (size, size), (0, size), quiet zone excluded), top row first.
  std::array<std::array<double, 2>, 4> corners{};
  int width = 0;
  int height = 0;
  // Levels at the left and the right edge, linear between.
  uint8_t dark_left = 0;
  uint8_t light_left = 255;
  uint8_t dark_right = 0;
  uint8_t light_right = 255;
};

struct PrintedSymbol {
  Picture picture;  // each pixel the mean of four samples; light outside the symbol
  // Module centre (u, v) = (column, row) to the plane frame (bottom row
  // first): x = (h0 u + h1 v + h2) / w, y = (h3 u + h4 v + h5) / w,
  // w = h6 u + h7 v + h8.
  std::array<double, 9> module_to_plane{};
};

PrintedSymbol print_projective(const TestMatrix& m, const PrintOptions& options);

// The projective map taking from[k] to to[k] for the four points; false when
// three of them lie on a line.
bool map_four_points(const std::array<std::array<double, 2>, 4>& from,
                     const std::array<std::array<double, 2>, 4>& to, std::array<double, 9>* map);

}  // namespace qrtest
