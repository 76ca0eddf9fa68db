// A plane projective map from module coordinates (u, v) to image points,
// fitted to the finder centres and the located alignment patterns.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/qr_geometry.h"
#include "core/qr_records.h"

namespace qrscan {

// x = (h0 u + h1 v + h2) / w, y = (h3 u + h4 v + h5) / w, w = h6 u + h7 v + h8.
struct QrHomography {
  double h[9];
};

// How the fit's normal equations are summed: only the terms that can be other
// than zero, one triangle of the symmetric matrix mirrored (where every point
// is finite), or every term of every entry; the same sums either way.
enum class QrNormalSums : uint8_t { kSparse, kFull };

// Least-squares fit of the map taking module[k] to image[k], k < count: exact
// for four points in general position, affine (h6 = h7 = 0) for three.
// Returns 0 for fewer than three points or a degenerate set.
int qr_fit_homography(const QrPoint* module, const QrPoint* image, int count, QrHomography* out,
                      QrNormalSums sums = QrNormalSums::kSparse);

// The image point of (u, v); 0 when it lies at infinity or is not finite.
// Inline: the samplers map every point they read.
inline int qr_homography_apply(const QrHomography& m, float u, float v, QrPoint* out) {
  const double w = m.h[6] * u + m.h[7] * v + m.h[8];
  if (!(std::fabs(w) > 1e-12)) return 0;
  const double x = (m.h[0] * u + m.h[1] * v + m.h[2]) / w;
  const double y = (m.h[3] * u + m.h[4] * v + m.h[5]) / w;
  if (!std::isfinite(x) || !std::isfinite(y)) return 0;
  out->x = static_cast<float>(x);
  out->y = static_cast<float>(y);
  return 1;
}

// Fits the map to the symbol's three finder centres and every alignment
// pattern the search located (the three anchor nodes beside the finders
// excepted). Returns 0 when no map fits.
int qr_fit_symbol_homography(const QrSymbol* symbol, const QrAlignmentGrid* grid,
                             QrHomography* out);

}  // namespace qrscan
