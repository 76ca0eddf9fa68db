/*
 * Builds test pictures whose symbol corners are known, by moving the corners through each step the
 * pixels go through. rendered makes an upright symbol from a matrix, turned and rotated change its
 * direction, and Scene::put copies it onto a canvas and records it with canvas coordinates. view
 * then presents the canvas to the library. Corners keep their meaning from the symbol's own
 * top-left onwards, whichever way the symbol is turned.
 */
#include "support/qr_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qrtest {

Placed rendered(const std::string& matrix, int module_px) {
  const TestMatrix m = load_matrix(matrix);
  Placed p;
  p.picture = render(m, {.module_px = module_px, .quiet_modules = 4});
  p.module = static_cast<float>(module_px);
  p.text.assign(m.data.begin(), m.data.end());
  // The symbol starts after 4 quiet modules, and its outer edge lies half a pixel before the first
  // pixel centre: 4 pixels per module give 15.5.
  const float lo = static_cast<float>(4 * module_px) - 0.5f;
  const float hi = lo + static_cast<float>(m.size * module_px);
  // Top-left, top-right, bottom-right, bottom-left of the upright symbol.
  const float xy[4][2] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
  std::memcpy(p.corners.xy, xy, sizeof xy);
  return p;
}

// Counter-clockwise quarter turns, the corners turned with the pixels.
Placed turned(Placed p, int quarter_turns) {
  // Zero or negative counts leave the picture as it is; they are not wrapped as in rotate_quarter.
  for (int t = 0; t < quarter_turns; ++t) {
    // The width before the turn is needed for the corners, so it is read before the picture is
    // replaced.
    const int width = p.picture.width;
    p.picture = rotate_quarter(p.picture, 1);
    for (auto& c : p.corners.xy) {
      const float x = c[0];
      c[0] = c[1];
      c[1] = static_cast<float>(width - 1) - x;
    }
  }
  return p;
}

// Rotated by `degrees` about its centre onto a white canvas large enough for
// all of it, sampled bilinearly.
Placed rotated(const Placed& p, float degrees) {
  const float a = degrees * 3.14159265f / 180.0f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float w = static_cast<float>(p.picture.width);
  const float h = static_cast<float>(p.picture.height);
  // For a square picture this bound covers both width and height. A side of 135 at 20 degrees
  // gives ceil(173.03) + 2 = 176.
  const int side = static_cast<int>(std::ceil(std::fabs(w * c) + std::fabs(h * s))) + 2;
  Placed out = p;
  out.picture.width = out.picture.height = side;
  out.picture.grey.assign(static_cast<size_t>(side) * side, 255);
  const float cx = (w - 1.0f) / 2.0f;
  const float cy = (h - 1.0f) / 2.0f;
  const float oc = (static_cast<float>(side) - 1.0f) / 2.0f;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float dx = static_cast<float>(x) - oc;
      const float dy = static_cast<float>(y) - oc;
      // Each canvas pixel is traced back to its source point, which leaves no holes. Rows grow
      // downwards, so positive degrees turn the picture clockwise as displayed.
      const float sx = dx * c + dy * s + cx;
      const float sy = -dx * s + dy * c + cy;
      if (sx < 0.0f || sy < 0.0f || sx > w - 1.0f || sy > h - 1.0f) continue;
      const int x0 = static_cast<int>(sx);
      const int y0 = static_cast<int>(sy);
      // On the last column fx is 0, so the clamped neighbour has no weight and merely keeps the
      // read in range.
      const int x1 = std::min(x0 + 1, p.picture.width - 1);
      const int y1 = std::min(y0 + 1, p.picture.height - 1);
      const float fx = sx - static_cast<float>(x0);
      const float fy = sy - static_cast<float>(y0);
      auto at = [&](int xx, int yy) {
        return static_cast<float>(p.picture.grey[static_cast<size_t>(yy) * p.picture.width + xx]);
      };
      const float v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                      (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
      out.picture.grey[static_cast<size_t>(y) * side + x] = static_cast<uint8_t>(v + 0.5f);
    }
  }
  // Corners take the forward rotation, the inverse of the one used for sampling. They are read
  // from p, since out is being overwritten.
  for (int k = 0; k < 4; ++k) {
    const float dx = p.corners.xy[k][0] - cx;
    const float dy = p.corners.xy[k][1] - cy;
    out.corners.xy[k][0] = dx * c - dy * s + oc;
    out.corners.xy[k][1] = dx * s + dy * c + oc;
  }
  return out;
}

Scene::Scene(int width, int height) {
  canvas.width = width;
  canvas.height = height;
  canvas.grey.assign(static_cast<size_t>(width) * height, 255);
}

// The whole picture must fit on the canvas at this place, as the copy is not clipped. It replaces
// what was there, quiet zone included.
void Scene::put(Placed p, int left, int top) {
  for (int y = 0; y < p.picture.height; ++y) {
    std::memcpy(&canvas.grey[static_cast<size_t>(top + y) * canvas.width + left],
                &p.picture.grey[static_cast<size_t>(y) * p.picture.width], p.picture.width);
  }
  for (auto& c : p.corners.xy) {
    c[0] += static_cast<float>(left);
    c[1] += static_cast<float>(top);
  }
  symbols.push_back(std::move(p));
}

// Points into canvas.grey, so the scene must outlive the view and its canvas must not be resized
// meanwhile.
QrImageView Scene::view() const {
  return QrImageView{canvas.grey.data(), canvas.width, canvas.height, canvas.width, QR_PIXEL_GREY};
}

// Four symbols of four versions, sizes and rotations, placed so that their
// reading order is known: top row left, top row right, bottom left, bottom
// right.
Scene four_symbols() {
  // In both rows the right picture starts higher than the left one (10 against 40, 400 against
  // 420), so sorting by top offset alone would not give the expected order.
  Scene scene(900, 760);
  scene.put(turned(rendered("v02_alnum_M1", 4), 1), 30, 40);
  scene.put(rotated(rendered("v05_byte_M5", 3), 20.0f), 470, 10);
  scene.put(rendered("v01_byte_M1", 6), 40, 420);
  scene.put(turned(rendered("v03_byte_H3", 5), 2), 480, 400);
  return scene;
}

}  // namespace qrtest
