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
    // An absolute limit, which suits the matrix only because the caller has scaled its points to
    // unit spread.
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
  // Last unknown first, since each row needs the x values to its right.
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
    x[r] = s / a[r][r];
  }
  return true;
}

// Rows of the normal equations for x and y, unknowns h0..h7 (h8 = 1):
// rx = (u, v, 1, 0, 0, 0, -u x, -v x), ry = (0, 0, 0, u, v, 1, -u y, -v y).
// Adds one point's terms rx[i] rx[j] + ry[i] ry[j] to the upper triangle of
// a and rx[i] x + ry[i] y to b, the terms with a zero factor left out: for
// finite values such a term is a zero, which leaves a sum that is never -0
// (it starts at +0) as it is, and an entry of two zero terms stays +0.
void add_sparse(double u, double v, double x, double y, int n, double a[8][8], double b[8]) {
  const double r[3] = {u, v, 1};
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      a[i][j] += r[i] * r[j];
      a[3 + i][3 + j] += r[i] * r[j];
    }
    b[i] += r[i] * x;
    b[3 + i] += r[i] * y;
  }
  if (n < 8) return;
  const double rx[2] = {-u * x, -v * x};
  const double ry[2] = {-u * y, -v * y};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      a[i][6 + j] += r[i] * rx[j];
      a[3 + i][6 + j] += r[i] * ry[j];
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = i; j < 2; ++j) a[6 + i][6 + j] += rx[i] * rx[j] + ry[i] * ry[j];
    b[6 + i] += rx[i] * x + ry[i] * y;
  }
}

}  // namespace

int qr_fit_homography(const QrPoint* module, const QrPoint* image, int count, QrHomography* out,
                      QrNormalSums sums) {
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
  const auto normalised = [&](int k, double* u, double* v, double* x, double* y) {
    *u = (module[k].x - mu) * sm;
    *v = (module[k].y - mv) * sm;
    *x = (image[k].x - mx) * si;
    *y = (image[k].y - my) * si;
  };
  // A zero factor leaves a term zero only against finite values. Scaled to
  // unit spread, finite coordinates are at most about `count` in size, and
  // their products stay finite too.
  bool sparse = sums == QrNormalSums::kSparse;
  for (int k = 0; k < count && sparse; ++k) {
    double u, v, x, y;
    normalised(k, &u, &v, &x, &y);
    sparse = std::isfinite(u) && std::isfinite(v) && std::isfinite(x) && std::isfinite(y);
  }
  if (sparse) {
    for (int k = 0; k < count; ++k) {
      double u, v, x, y;
      normalised(k, &u, &v, &x, &y);
      add_sparse(u, v, x, y, n, a, b);
    }
    // The products commute: the lower triangle's sums are the upper one's.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < i; ++j) a[i][j] = a[j][i];
    }
  } else {
    for (int k = 0; k < count; ++k) {
      double u, v, x, y;
      normalised(k, &u, &v, &x, &y);
      const double rx[8] = {u, v, 1, 0, 0, 0, -u * x, -v * x};
      const double ry[8] = {0, 0, 0, u, v, 1, -u * y, -v * y};
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) a[i][j] += rx[i] * rx[j] + ry[i] * ry[j];
        b[i] += rx[i] * x + ry[i] * y;
      }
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
  // Room for three finders and a full 7 x 7 lattice; with the anchors skipped at most 49 entries
  // are used.
  QrPoint module[3 + 49];
  QrPoint image[3 + 49];
  module[0] = {3.0f, 3.0f};
  image[0] = {symbol->finder_tl[0], symbol->finder_tl[1]};
  module[1] = {far, 3.0f};
  image[1] = {symbol->finder_tr[0], symbol->finder_tr[1]};
  module[2] = {3.0f, far};
  image[2] = {symbol->finder_bl[0], symbol->finder_bl[1]};
  int count = 3;
  // Without a grid only the finders remain and the fit is affine; a node_count of 2 adds one node,
  // enough for a projective fit.
  const int n = grid != nullptr ? grid->node_count : 0;
  for (int k = 0; k < n && k < 7; ++k) {
    for (int i = 0; i < n && i < 7; ++i) {
      const bool anchor = (k == 0 && i == 0) || (k == 0 && i == n - 1) || (k == n - 1 && i == 0);
      if (anchor) continue;
      // module_pos holds (v, u) and is swapped to (u, v) here, while image_pos is already (x, y).
      module[count] = {grid->module_pos[k][i][1], grid->module_pos[k][i][0]};
      image[count] = {grid->image_pos[k][i][0], grid->image_pos[k][i][1]};
      ++count;
    }
  }
  return qr_fit_homography(module, image, count, out);
}

}  // namespace qrscan
