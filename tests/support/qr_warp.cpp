/*
 * Draws a symbol through a projective map by working backwards: the warp is inverted once, the
 * nine sample points of a pixel are carried back to module coordinates, and the number that land
 * on dark modules sets its grey. Slope and box filter work on a float plane, and clamping and
 * rounding to bytes come last, so values outside 0..255 still count in full while blurring.
 */
#include "support/qr_warp.h"

#include <cmath>

namespace qrtest {

namespace {

// The adjugate divided by the determinant, so the warp must have a determinant other than 0.
Warp inverse(const Warp& w) {
  const double* m = w.h;
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  return Warp{{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
               (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
               (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
               (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
               (m[0] * m[4] - m[1] * m[3]) / det}};
}

}  // namespace

QrPoint warp_apply(const Warp& m, double u, double v) {
  const double w = m.h[6] * u + m.h[7] * v + m.h[8];
  return {static_cast<float>((m.h[0] * u + m.h[1] * v + m.h[2]) / w),
          static_cast<float>((m.h[3] * u + m.h[4] * v + m.h[5]) / w)};
}

std::vector<uint8_t> draw_warped(const TestMatrix& m, const WarpedDrawing& d) {
  const Warp back = inverse(d.warp);
  const auto w = static_cast<size_t>(d.width);
  std::vector<float> level(w * static_cast<size_t>(d.height));
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      int dark = 0;
      for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
          const QrPoint uv = warp_apply(back, x + sx / 3.0, y + sy / 3.0);
          // Floor, not a plain cast: -0.7 + 0.5 = -0.2 must give -1 and fall outside, where
          // truncation would give module 0.
          const int u = static_cast<int>(std::floor(uv.x + 0.5f));
          const int v = static_cast<int>(std::floor(uv.y + 0.5f));
          if (u >= 0 && v >= 0 && u < m.size && v < m.size && m.at(u, v)) ++dark;
        }
      }
      const float shift = d.light_slope * static_cast<float>(x);
      const float dark_level = d.dark_grey + shift;
      const float light_level = d.light_grey + shift;
      // With greys 20 and 230, no slope and 6 dark samples: (120 + 690) / 9 = 90.
      level[static_cast<size_t>(y) * w + static_cast<size_t>(x)] =
          (dark_level * static_cast<float>(dark) + light_level * static_cast<float>(9 - dark)) /
          9.0f;
    }
  }
  for (int pass = 0; pass < d.blur_passes; ++pass) {
    std::vector<float> out(level.size());
    for (int y = 0; y < d.height; ++y) {
      for (int x = 0; x < d.width; ++x) {
        float sum = 0.0f;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            const int yy = y + dy;
            // Border pixels average the neighbours they have (4 in a corner), so the edges do not
            // darken.
            if (xx < 0 || yy < 0 || xx >= d.width || yy >= d.height) continue;
            sum += level[static_cast<size_t>(yy) * w + static_cast<size_t>(xx)];
            ++n;
          }
        }
        out[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = sum / static_cast<float>(n);
      }
    }
    level.swap(out);
  }
  std::vector<uint8_t> grey(level.size());
  for (size_t k = 0; k < level.size(); ++k) {
    // Converting a float outside the byte range is undefined, and the slope can push a level
    // there.
    const float g = level[k] < 0.0f ? 0.0f : (level[k] > 255.0f ? 255.0f : level[k]);
    grey[k] = static_cast<uint8_t>(g + 0.5f);
  }
  return grey;
}

}  // namespace qrtest
