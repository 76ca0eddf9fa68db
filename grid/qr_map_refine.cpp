#include "grid/qr_map_refine.h"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "conditioning/qr_resample.h"
#include "core/qr_numeric.h"
#include "core/qr_tables.h"

namespace qrscan {

namespace {

// Modules each way around a module whose levels set its midpoint, as for the
// grey read's threshold.
constexpr int kMidpointReach = 3;

// Rounds of moves at one step size: each moves every point at most once.
constexpr int kRoundsPerStep = 2;

// Least share of the timing modules the map must read right before it is
// refined: through a map on a symbol most do even where the far modules land
// on their edges, while on a picture without one the format information
// reads by chance far more often than the timing patterns do.
constexpr float kMinTimingShare = 0.8f;

// Modules of more pixels than this are read well through centres located a
// few tenths of a pixel off.
constexpr float kMaxPitch = 3.0f;

// The grey levels at the module centres through `map`, row by row; false
// when a centre leaves the picture. Along a row the map's numerators and
// denominator grow by the same steps from module to module.
bool centre_levels(const QrImage* image, int size, const QrHomography& map,
                   std::vector<float>* level) {
  const double* h = map.h;
  size_t k = 0;
  for (int v = 0; v < size; ++v) {
    const auto dv = static_cast<double>(v);
    double nx = h[1] * dv + h[2];
    double ny = h[4] * dv + h[5];
    double w = h[7] * dv + h[8];
    for (int u = 0; u < size; ++u) {
      if (!(std::fabs(w) > 1e-12)) return false;
      const double r = 1.0 / w;
      // Not finite, or off the picture: the bilinear level is below 0.
      const float g =
          qr_grey_bilinear(image, static_cast<float>(nx * r), static_cast<float>(ny * r));
      if (g < 0.0f) return false;
      (*level)[k++] = g;
      nx += h[0];
      ny += h[3];
      w += h[6];
    }
  }
  return true;
}

// A module's midpoint between the darker and the lighter mean of the levels
// within kMidpointReach modules (split at their mean).
float midpoint(const std::vector<float>& level, int size, int u, int v) {
  const int y0 = v - kMidpointReach < 0 ? 0 : v - kMidpointReach;
  const int y1 = v + kMidpointReach >= size ? size - 1 : v + kMidpointReach;
  const int x0 = u - kMidpointReach < 0 ? 0 : u - kMidpointReach;
  const int x1 = u + kMidpointReach >= size ? size - 1 : u + kMidpointReach;
  float sum = 0.0f;
  int count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      sum += level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
      ++count;
    }
  }
  const float mean = sum / static_cast<float>(count);
  float light = 0.0f;
  float dark = 0.0f;
  int lights = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float g =
          level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
      if (g >= mean) {
        light += g;
        ++lights;
      } else {
        dark += g;
      }
    }
  }
  const int darks = count - lights;
  const float light_mean = lights > 0 ? light / static_cast<float>(lights) : mean;
  const float dark_mean = darks > 0 ? dark / static_cast<float>(darks) : mean;
  return (light_mean + dark_mean) / 2.0f;
}

// Every module's midpoint.
void midpoints(const std::vector<float>& level, int size, std::vector<float>* mid) {
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      (*mid)[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
          midpoint(level, size, u, v);
    }
  }
}

// The contrast of the map against the midpoints; negative when a module
// centre leaves the picture.
float contrast(const QrImage* image, int size, const QrHomography& map,
               const std::vector<float>& mid, std::vector<float>* level) {
  if (!centre_levels(image, size, map, level)) return -1.0f;
  float sum = 0.0f;
  for (size_t k = 0; k < level->size(); ++k) sum += std::fabs((*level)[k] - mid[k]);
  return sum;
}

// Share of the timing pattern modules between the finders' separators that
// read as they must against their midpoints: dark at even places. Each
// module's midpoint is taken on its own, so that a map refused here costs
// the midpoints of its timing modules alone.
float timing_share(const std::vector<float>& level, int size) {
  int right = 0;
  int count = 0;
  for (int k = 8; k <= size - 9; ++k) {
    const bool dark = k % 2 == 0;
    for (const auto& [u, v] : {std::pair{k, 6}, std::pair{6, k}}) {
      const size_t at = static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u);
      right += (level[at] < midpoint(level, size, u, v)) == dark ? 1 : 0;
      ++count;
    }
  }
  return count > 0 ? static_cast<float>(right) / static_cast<float>(count) : 0.0f;
}

}  // namespace

bool qr_refine_map_by_contrast(const QrImage* image, int version, const QrHomography& map,
                               QrHomography* out) {
  if (version < kQrMinVersion || version > kQrMaxVersion || image == nullptr) return false;
  const int size = qr_symbol_size(version);
  const auto far = static_cast<float>(size - 4);
  const auto corner = static_cast<float>(size - 7);
  const QrPoint module[4] = {{3.0f, 3.0f}, {far, 3.0f}, {3.0f, far}, {corner, corner}};
  QrPoint picture[4] = {};
  for (int k = 0; k < 4; ++k) {
    if (qr_homography_apply(map, module[k].x, module[k].y, &picture[k]) == 0) return false;
  }
  const float pitch = qr_point_distance(picture[0], picture[1]) / (far - 3.0f);
  if (!(pitch > 0.0f) || !std::isfinite(pitch)) return false;
  if (pitch > kMaxPitch) return false;
  return qr_no_throw([&]() -> int {
           const auto cells = static_cast<size_t>(size) * static_cast<size_t>(size);
           std::vector<float> level(cells);
           std::vector<float> mid(cells);
           QrHomography best = map;
           if (!centre_levels(image, size, best, &level)) return 0;
           if (timing_share(level, size) < kMinTimingShare) return 0;
           midpoints(level, size, &mid);
           // The midpoints of the map as given serve every step: a move of
           // a fraction of a module changes the levels of a neighbourhood
           // alike.
           float score = contrast(image, size, best, mid, &level);
           if (score < 0.0f) return 0;
           for (const float step : {0.25f, 0.125f}) {
             const float d = step * pitch;
             bool moved = true;
             for (int round = 0; round < kRoundsPerStep && moved; ++round) {
               moved = false;
               for (int k = 0; k < 8; ++k) {
                 for (const float delta : {d, -d}) {
                   QrPoint trial[4] = {picture[0], picture[1], picture[2], picture[3]};
                   (k % 2 == 0 ? trial[k / 2].x : trial[k / 2].y) += delta;
                   QrHomography candidate{};
                   if (qr_fit_homography(module, trial, 4, &candidate) == 0) continue;
                   const float s = contrast(image, size, candidate, mid, &level);
                   if (s > score) {
                     score = s;
                     picture[k / 2] = trial[k / 2];
                     best = candidate;
                     moved = true;
                     break;
                   }
                 }
               }
             }
           }
           *out = best;
           return 1;
         }) != 0;
}

}  // namespace qrscan
