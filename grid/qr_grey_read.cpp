#include "grid/qr_grey_read.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_grid.h"
#include "grid/qr_sampler.h"

namespace {

// Search of one alignment pattern around its predicted module position: a
// coarse pass over a square of candidates half a module apart, then the
// quarter modules around the best. The square reaches 2.5 modules; where
// nothing matches there while the map is still the finders' alone, 5
// modules: under perspective that map misjudges where a pattern far from the
// finders lies, and the first pattern found corrects it. Offsets from the
// prediction pay a small penalty, so that of two equal matches the nearer
// wins.
constexpr int kNearReach = 5;   // half modules
constexpr int kWideReach = 10;  // half modules
constexpr float kFineStep = 0.25f;
constexpr float kOffsetPenalty = 0.01f;

struct NodeOrder {
  int u;
  int v;
};

// Nearer the finders first: by the larger coordinate, then by the sum, then
// by u.
bool before(const NodeOrder& a, const NodeOrder& b) {
  const int ma = a.u > a.v ? a.u : a.v;
  const int mb = b.u > b.v ? b.u : b.v;
  if (ma != mb) return ma < mb;
  if (a.u + a.v != b.u + b.v) return a.u + a.v < b.u + b.v;
  return a.u < b.u;
}

// The map in single precision for the many samples of one read: the same
// point as qr_homography_apply up to rounding; false where that refuses.
struct FastMap {
  float h[9];
};

FastMap fast_map(const QrHomography& map) {
  FastMap f{};
  for (int k = 0; k < 9; ++k) f.h[k] = static_cast<float>(map.h[k]);
  return f;
}

bool apply(const FastMap& m, float u, float v, QrPoint* out) {
  const float w = m.h[6] * u + m.h[7] * v + m.h[8];
  if (!(std::fabs(w) > 1e-12f)) return false;
  const float x = (m.h[0] * u + m.h[1] * v + m.h[2]) / w;
  const float y = (m.h[3] * u + m.h[4] * v + m.h[5]) / w;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  *out = QrPoint{x, y};
  return true;
}

// Grey level at module position (u, v) through the map; -1 outside.
float grey_through(const QrImage* image, const FastMap& m, float u, float v) {
  QrPoint p{};
  if (!apply(m, u, v, &p)) return -1.0f;
  return qr_grey_bilinear(image, p.x, p.y);
}

// Correlation of 25 grey levels, row by row, with the alignment template.
float correlation_of(const float* samples) {
  float mean = 0.0f;
  for (int k = 0; k < 25; ++k) {
    if (samples[k] < 0.0f) return -2.0f;
    mean += samples[k];
  }
  mean /= 25.0f;
  // Template +1 on the light ring (8 modules), -1 on the dark centre and
  // outer ring (17), taken about its mean of -9/25.
  constexpr float kTemplateMean = -9.0f / 25.0f;
  float cross = 0.0f;
  float sample_energy = 0.0f;
  float template_energy = 0.0f;
  int k = 0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      const int ring = std::abs(i) > std::abs(j) ? std::abs(i) : std::abs(j);
      const float t = (ring == 1 ? 1.0f : -1.0f) - kTemplateMean;
      const float d = samples[k++] - mean;
      cross += d * t;
      sample_energy += d * d;
      template_energy += t * t;
    }
  }
  if (!(sample_energy > 0.0f)) return -2.0f;
  return cross / std::sqrt(sample_energy * template_energy);
}

float penalty(float du, float dv) { return kOffsetPenalty * (du * du + dv * dv); }

// Largest half-module lattice: the widest search plus two modules of
// template on each side.
constexpr int kMaxLatticeSide = 2 * (kWideReach + 4) + 1;

struct Match {
  float score = -2.0f;  // correlation less the offset penalty
  float du = 0.0f;
  float dv = 0.0f;
};

void consider(Match* best, float correlation, float du, float dv) {
  if (correlation < -1.5f) return;
  const float score = correlation - penalty(du, dv);
  if (score > best->score) *best = Match{score, du, dv};
}

// Best match within reach half modules of module (u, v). The coarse
// candidates share the grey levels of one half-module lattice.
Match search_alignment(const QrImage* image, const FastMap& m, float u, float v, int reach) {
  const int side = 2 * (reach + 4) + 1;
  float lattice[kMaxLatticeSide * kMaxLatticeSide];
  for (int b = 0; b < side; ++b) {
    for (int a = 0; a < side; ++a) {
      lattice[b * side + a] = grey_through(image, m, u + 0.5f * static_cast<float>(a - reach - 4),
                                           v + 0.5f * static_cast<float>(b - reach - 4));
    }
  }
  Match best;
  float samples[25];
  for (int b = 0; b <= 2 * reach; ++b) {
    for (int a = 0; a <= 2 * reach; ++a) {
      // Candidate centre at lattice column a + 4, row b + 4; its template
      // reaches two modules, four lattice steps, each way.
      int n = 0;
      for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i)
          samples[n++] = lattice[(b + 4 + 2 * j) * side + (a + 4 + 2 * i)];
      }
      consider(&best, correlation_of(samples), 0.5f * static_cast<float>(a - reach),
               0.5f * static_cast<float>(b - reach));
    }
  }
  const Match coarse = best;
  for (int b = -1; b <= 1; ++b) {
    for (int a = -1; a <= 1; ++a) {
      if (a == 0 && b == 0) continue;
      const float du = coarse.du + kFineStep * static_cast<float>(a);
      const float dv = coarse.dv + kFineStep * static_cast<float>(b);
      int n = 0;
      for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
          samples[n++] = grey_through(image, m, u + du + static_cast<float>(i),
                                      v + dv + static_cast<float>(j));
        }
      }
      consider(&best, correlation_of(samples), du, dv);
    }
  }
  return best;
}

}  // namespace

float qr_grey_bilinear(const QrImage* image, float x, float y) {
  if (image->grey == nullptr || image->width < 1 || image->height < 1) return -1.0f;
  const auto last_x = static_cast<float>(image->width - 1);
  const auto last_y = static_cast<float>(image->height - 1);
  if (!(x >= 0.0f && y >= 0.0f && x <= last_x && y <= last_y)) return -1.0f;
  int32_t x0 = 0;
  int32_t y0 = 0;
  if (!qr_trunc_to_int(x, &x0) || !qr_trunc_to_int(y, &y0)) return -1.0f;
  const int32_t x1 = x0 + 1 < image->width ? x0 + 1 : x0;
  const int32_t y1 = y0 + 1 < image->height ? y0 + 1 : y0;
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const auto w = static_cast<size_t>(image->width);
  const uint8_t* r0 = image->grey + static_cast<size_t>(y0) * w;
  const uint8_t* r1 = image->grey + static_cast<size_t>(y1) * w;
  const float top = static_cast<float>(r0[x0]) * (1.0f - fx) + static_cast<float>(r0[x1]) * fx;
  const float bottom = static_cast<float>(r1[x0]) * (1.0f - fx) + static_cast<float>(r1[x1]) * fx;
  return top * (1.0f - fy) + bottom * fy;
}

float qr_alignment_correlation(const QrImage* image, const QrHomography& map, float u, float v) {
  const FastMap m = fast_map(map);
  float samples[25];
  int k = 0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      samples[k++] = grey_through(image, m, u + static_cast<float>(i), v + static_cast<float>(j));
    }
  }
  return correlation_of(samples);
}

int qr_fit_refined_homography(const QrImage* image, const QrSymbol* symbol, QrHomography* out) {
  const int version = symbol->version;
  if (version < kQrMinVersion || version > kQrMaxVersion) return -1;
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  QrPoint module[3 + 49];
  QrPoint picture[3 + 49];
  module[0] = {3.0f, 3.0f};
  picture[0] = {symbol->finder_tl[0], symbol->finder_tl[1]};
  module[1] = {far, 3.0f};
  picture[1] = {symbol->finder_tr[0], symbol->finder_tr[1]};
  module[2] = {3.0f, far};
  picture[2] = {symbol->finder_bl[0], symbol->finder_bl[1]};
  int count = 3;
  QrHomography map{};
  if (qr_fit_homography(module, picture, count, &map) == 0) return -1;

  int coords[7];
  int n = 0;
  if (version > 1) {
    for (int k = 0; k < 7; ++k) {
      const int c = qr_alignment_coord(version, k);
      if (k > 0 && c == 0) break;
      coords[n++] = c;
    }
  }
  NodeOrder nodes[49];
  int node_count = 0;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      const bool beside_finder =
          (a == 0 && b == 0) || (a == 0 && b == n - 1) || (a == n - 1 && b == 0);
      if (beside_finder) continue;
      NodeOrder node{coords[b], coords[a]};
      int at = node_count++;
      while (at > 0 && before(node, nodes[at - 1])) {
        nodes[at] = nodes[at - 1];
        --at;
      }
      nodes[at] = node;
    }
  }

  int joined = 0;
  for (int k = 0; k < node_count; ++k) {
    const auto u = static_cast<float>(nodes[k].u);
    const auto v = static_cast<float>(nodes[k].v);
    const FastMap m = fast_map(map);
    Match best = search_alignment(image, m, u, v, kNearReach);
    if (best.score < kQrAlignmentMinCorrelation && joined == 0) {
      best = search_alignment(image, m, u, v, kWideReach);
    }
    if (best.score < kQrAlignmentMinCorrelation) continue;
    QrPoint p{};
    if (!qr_homography_apply(map, u + best.du, v + best.dv, &p)) continue;
    module[count] = {u, v};
    picture[count] = p;
    ++count;
    QrHomography refitted{};
    if (qr_fit_homography(module, picture, count, &refitted) == 0) {
      --count;
      continue;
    }
    map = refitted;
    ++joined;
  }
  *out = map;
  return joined;
}
