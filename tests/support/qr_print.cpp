/*
 * Prints a test symbol by going backwards: each pixel of the plane is split into samples, and the
 * inverse map tells which module each sample falls in. The resulting levels are blurred as floats,
 * and only then clamped, rounded and turned from plane order into displayed order. The map itself
 * can come from four picture corners, through an 8 x 8 linear system, and a second map can be
 * scored against it in module units.
 */
#include "support/qr_print.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace qrtest {

namespace {

using Points = std::array<std::array<double, 2>, 4>;

std::array<double, 2> apply(const QrHomography& m, double u, double v) {
  const double w = m.h[6] * u + m.h[7] * v + m.h[8];
  return {(m.h[0] * u + m.h[1] * v + m.h[2]) / w, (m.h[3] * u + m.h[4] * v + m.h[5]) / w};
}

// Adjugate over determinant. Any common scale of the nine entries would do, as apply divides by w.
QrHomography inverse(const QrHomography& map) {
  const double* m = map.h;
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  return QrHomography{{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                       (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                       (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                       (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                       (m[0] * m[4] - m[1] * m[3]) / det}};
}

// The projective map taking from[k] to to[k]; false when three of the points
// lie on a line.
bool map_four_points(const Points& from, const Points& to, QrHomography* map) {
  // h8 = 1; two equations per point in h0..h7.
  double a[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const double u = from[k][0];
    const double v = from[k][1];
    const double x = to[k][0];
    const double y = to[k][1];
    // x (h6 u + h7 v + 1) = h0 u + h1 v + h2, multiplied out with the unknowns on the left; the
    // ninth column is the right side.
    const double rx[9] = {u, v, 1, 0, 0, 0, -u * x, -v * x, x};
    const double ry[9] = {0, 0, 0, u, v, 1, -u * y, -v * y, y};
    for (int c = 0; c < 9; ++c) {
      a[2 * k][c] = rx[c];
      a[2 * k + 1][c] = ry[c];
    }
  }
  // Gauss-Jordan elimination. The row swaps are needed even for good corners: row 1 is a y
  // equation, which starts with three zeros, so column 1 has no pivot there.
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (std::fabs(a[pivot][col]) < 1e-12) return false;
    for (int c = 0; c < 9; ++c) std::swap(a[col][c], a[pivot][c]);
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < 9; ++c) a[r][c] -= f * a[col][c];
    }
  }
  // Each row now holds only its diagonal term and the right side.
  for (int k = 0; k < 8; ++k) map->h[k] = a[k][8] / a[k][k];
  map->h[8] = 1.0;
  return true;
}

}  // namespace

QrPoint map_point(const QrHomography& map, double u, double v) {
  const auto p = apply(map, u, v);
  return {static_cast<float>(p[0]), static_cast<float>(p[1])};
}

float worst_module_error(const QrHomography& map, const QrHomography& truth, int size) {
  float worst = 0.0f;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      QrPoint p{};
      if (qr_homography_apply(map, static_cast<float>(u), static_cast<float>(v), &p) == 0) {
        return 1e9f;
      }
      const QrPoint want = map_point(truth, u, v);
      // The pitch is taken at each module, since perspective changes it across the symbol: 1 pixel
      // off where modules are 4 pixels apart counts as 0.25.
      const QrPoint next = map_point(truth, u + 1, v);
      const float pitch = std::hypot(next.x - want.x, next.y - want.y);
      worst = std::fmax(worst, std::hypot(p.x - want.x, p.y - want.y) / pitch);
    }
  }
  return worst;
}

QrHomography map_to_corners(int size, const Points& corners, int height) {
  // The printed corners in module coordinates: (row, column) less half a
  // module, since module centres are whole.
  const double lo = -0.5;
  const double hi = size - 0.5;
  // Pairs are (row, column), so the second one, low row and high column, is the top-right corner.
  // Size 21 spans -0.5 to 20.5.
  const Points module = {{{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}}};
  Points plane{};
  // Displayed rows become plane rows: at height 200, y = 0 becomes 199.
  for (size_t k = 0; k < 4; ++k) plane[k] = {corners[k][0], (height - 1) - corners[k][1]};
  QrHomography map{};
  if (!map_four_points(module, plane, &map)) return QrHomography{};
  return map;
}

Picture print_projective(const TestMatrix& m, const PrintOptions& o) {
  const QrHomography back = inverse(o.module_to_plane);
  const auto w = static_cast<size_t>(o.width);
  const int n = o.samples < 1 ? 1 : o.samples;
  const int count = n * n;
  std::vector<float> level(w * static_cast<size_t>(o.height));
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      int dark = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          // Samples sit evenly about the pixel centre, which is a whole number: three per axis lie
          // at -1/3, 0 and +1/3.
          const auto uv = apply(back, x + (sx + 0.5) / n - 0.5, y + (sy + 0.5) / n - 0.5);
          const double u = std::floor(uv[0] + 0.5);
          const double v = std::floor(uv[1] + 0.5);
          // Tested while still double, so values outside the symbol are never cast to int or used
          // as an index.
          const bool inside = u >= 0 && v >= 0 && u < m.size && v < m.size;
          if (inside && m.at(static_cast<int>(u), static_cast<int>(v))) ++dark;
        }
      }
      // A picture one pixel wide takes the left levels instead of dividing by zero.
      const float f = o.width > 1 ? static_cast<float>(x) / static_cast<float>(o.width - 1) : 0.0f;
      const float dark_level = o.dark_left + f * (o.dark_right - o.dark_left);
      const float light_level = o.light_left + f * (o.light_right - o.light_left);
      level[static_cast<size_t>(y) * w + static_cast<size_t>(x)] =
          (dark_level * static_cast<float>(dark) + light_level * static_cast<float>(count - dark)) /
          static_cast<float>(count);
    }
  }
  for (int pass = 0; pass < o.blur_passes; ++pass) {
    // A separate buffer keeps blurred values out of their neighbours' sums within the same pass.
    std::vector<float> out(level.size());
    for (int y = 0; y < o.height; ++y) {
      for (int x = 0; x < o.width; ++x) {
        float sum = 0.0f;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            const int yy = y + dy;
            // Cells outside the picture are left out of the count too, so borders don't darken: a
            // corner pixel averages four cells.
            if (xx < 0 || yy < 0 || xx >= o.width || yy >= o.height) continue;
            sum += level[static_cast<size_t>(yy) * w + static_cast<size_t>(xx)];
            ++n;
          }
        }
        out[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = sum / static_cast<float>(n);
      }
    }
    level.swap(out);
  }
  // The levels are plane rows, bottom row of the picture first.
  Picture picture;
  picture.width = o.width;
  picture.height = o.height;
  picture.grey.resize(level.size());
  for (size_t y = 0; y < static_cast<size_t>(o.height); ++y) {
    const size_t row = static_cast<size_t>(o.height) - 1 - y;
    for (size_t x = 0; x < w; ++x) {
      const float g = level[y * w + x];
      // Clamping comes first so that adding 0.5 rounds to nearest and still fits a byte: 255.5
      // truncates to 255.
      const float clamped = g < 0.0f ? 0.0f : (g > 255.0f ? 255.0f : g);
      picture.grey[row * w + x] = static_cast<uint8_t>(clamped + 0.5f);
    }
  }
  return picture;
}

}  // namespace qrtest
