#include "support/qr_print.h"

#include <cmath>
#include <utility>

namespace qrtest {

namespace {

std::array<double, 2> apply(const std::array<double, 9>& h, double u, double v) {
  const double w = h[6] * u + h[7] * v + h[8];
  return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

}  // namespace

bool map_four_points(const std::array<std::array<double, 2>, 4>& from,
                     const std::array<std::array<double, 2>, 4>& to, std::array<double, 9>* map) {
  // h8 = 1; two equations per point in h0..h7.
  double a[8][9] = {};
  for (int k = 0; k < 4; ++k) {
    const double u = from[k][0];
    const double v = from[k][1];
    const double x = to[k][0];
    const double y = to[k][1];
    const double rx[9] = {u, v, 1, 0, 0, 0, -u * x, -v * x, x};
    const double ry[9] = {0, 0, 0, u, v, 1, -u * y, -v * y, y};
    for (int c = 0; c < 9; ++c) {
      a[2 * k][c] = rx[c];
      a[2 * k + 1][c] = ry[c];
    }
  }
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
  for (int k = 0; k < 8; ++k) (*map)[k] = a[k][8] / a[k][k];
  (*map)[8] = 1.0;
  return true;
}

PrintedSymbol print_projective(const TestMatrix& m, const PrintOptions& o) {
  PrintedSymbol out;
  const double s = m.size;
  const std::array<std::array<double, 2>, 4> square = {{{0, 0}, {s, 0}, {s, s}, {0, s}}};
  std::array<double, 9> forward{};
  std::array<double, 9> back{};
  if (!map_four_points(square, o.corners, &forward) || !map_four_points(o.corners, square, &back)) {
    return out;
  }
  out.picture.width = o.width;
  out.picture.height = o.height;
  out.picture.grey.resize(static_cast<size_t>(o.width) * static_cast<size_t>(o.height));
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      const double f = o.width > 1 ? static_cast<double>(x) / (o.width - 1) : 0.0;
      const double dark = o.dark_left + f * (o.dark_right - o.dark_left);
      const double light = o.light_left + f * (o.light_right - o.light_left);
      double sum = 0.0;
      for (const double oy : {-0.25, 0.25}) {
        for (const double ox : {-0.25, 0.25}) {
          const auto q = apply(back, x + ox, y + oy);
          const bool inside = q[0] >= 0 && q[1] >= 0 && q[0] < s && q[1] < s;
          sum += inside && m.at(static_cast<int>(q[1]), static_cast<int>(q[0])) ? dark : light;
        }
      }
      out.picture
          .grey[static_cast<size_t>(y) * static_cast<size_t>(o.width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(sum / 4.0 + 0.5);
    }
  }
  // Module centres through the print, then turned into the plane frame.
  const double last = m.size - 1;
  const std::array<std::array<double, 2>, 4> centres = {
      {{0, 0}, {last, 0}, {last, last}, {0, last}}};
  std::array<std::array<double, 2>, 4> plane{};
  for (int k = 0; k < 4; ++k) {
    const auto p = apply(forward, centres[k][0] + 0.5, centres[k][1] + 0.5);
    plane[k] = {p[0], (o.height - 1) - p[1]};
  }
  map_four_points(centres, plane, &out.module_to_plane);
  return out;
}

}  // namespace qrtest
