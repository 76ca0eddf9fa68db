#include "grid/qr_homography.h"

#include <cmath>
#include <cstdlib>

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_grid.h"

namespace qrscan {

namespace {

// Solves a x = b for an n x n system (n <= 8) by elimination with partial
// pivoting; false when a pivot vanishes.
bool solve(double a[8][8], double b[8], int n, double x[8]) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (std::fabs(a[pivot][col]) < 1e-12) return false;
    if (pivot != col) {
      for (int k = 0; k < n; ++k) std::swap(a[col][k], a[pivot][k]);
      std::swap(b[col], b[pivot]);
    }
    for (int r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < n; ++k) a[r][k] -= f * a[col][k];
      b[r] -= f * b[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return true;
}

}  // namespace

int qr_fit_homography(const QrPoint* module, const QrPoint* image, int count, QrHomography* out) {
  if (count < 3 || module == nullptr || image == nullptr || out == nullptr) return 0;
  // Both point sets centred and scaled to unit spread, so that the normal
  // equations stay well conditioned for symbols of any size in any picture.
  double mu = 0, mv = 0, mx = 0, my = 0;
  for (int k = 0; k < count; ++k) {
    mu += module[k].x;
    mv += module[k].y;
    mx += image[k].x;
    my += image[k].y;
  }
  mu /= count;
  mv /= count;
  mx /= count;
  my /= count;
  double sm = 0, si = 0;
  for (int k = 0; k < count; ++k) {
    sm += std::hypot(module[k].x - mu, module[k].y - mv);
    si += std::hypot(image[k].x - mx, image[k].y - my);
  }
  if (!(sm > 0) || !(si > 0)) return 0;
  sm = count / sm;
  si = count / si;
  // Unknowns h0..h7 with h8 = 1 (h6 = h7 = 0 for the affine fit of three).
  const int n = count >= 4 ? 8 : 6;
  double a[8][8] = {};
  double b[8] = {};
  for (int k = 0; k < count; ++k) {
    const double u = (module[k].x - mu) * sm;
    const double v = (module[k].y - mv) * sm;
    const double x = (image[k].x - mx) * si;
    const double y = (image[k].y - my) * si;
    const double rx[8] = {u, v, 1, 0, 0, 0, -u * x, -v * x};
    const double ry[8] = {0, 0, 0, u, v, 1, -u * y, -v * y};
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) a[i][j] += rx[i] * rx[j] + ry[i] * ry[j];
      b[i] += rx[i] * x + ry[i] * y;
    }
  }
  double p[8] = {};
  if (!solve(a, b, n, p)) return 0;
  // Undo the normalisation: H = Ti^-1 * P * Tm.
  const double pm[9] = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 1.0};
  const double tm[9] = {sm, 0, -mu * sm, 0, sm, -mv * sm, 0, 0, 1};
  const double ti_inv[9] = {1 / si, 0, mx, 0, 1 / si, my, 0, 0, 1};
  double t[9] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) t[3 * i + j] += pm[3 * i + k] * tm[3 * k + j];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += ti_inv[3 * i + k] * t[3 * k + j];
      out->h[3 * i + j] = s;
    }
  }
  for (double h : out->h) {
    if (!std::isfinite(h)) return 0;
  }
  return 1;
}

int qr_fit_symbol_homography(const QrSymbol* symbol, const QrAlignmentGrid* grid,
                             QrHomography* out) {
  const int version = symbol->version;
  if (version < kQrMinVersion || version > kQrMaxVersion) return 0;
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  QrPoint module[3 + 49];
  QrPoint image[3 + 49];
  module[0] = {3.0f, 3.0f};
  image[0] = {symbol->finder_tl[0], symbol->finder_tl[1]};
  module[1] = {far, 3.0f};
  image[1] = {symbol->finder_tr[0], symbol->finder_tr[1]};
  module[2] = {3.0f, far};
  image[2] = {symbol->finder_bl[0], symbol->finder_bl[1]};
  int count = 3;
  const int n = grid != nullptr ? grid->node_count : 0;
  for (int k = 0; k < n && k < 7; ++k) {
    for (int i = 0; i < n && i < 7; ++i) {
      const bool anchor = (k == 0 && i == 0) || (k == 0 && i == n - 1) || (k == n - 1 && i == 0);
      if (anchor) continue;
      module[count] = {grid->module_pos[k][i][1], grid->module_pos[k][i][0]};
      image[count] = {grid->image_pos[k][i][0], grid->image_pos[k][i][1]};
      ++count;
    }
  }
  return qr_fit_homography(module, image, count, out);
}

}  // namespace qrscan
