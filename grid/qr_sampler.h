// Module sampling: the three ways a symbol's module matrix is read from the
// picture. The line-grid sampler reads every module at the intersection of its
// row line and its column line from the grid table; the mapped samplers read
// it through a projective map, from the binary plane by a vote of the pixels
// around each module centre or from the grey plane against a threshold of each
// module's own neighbourhood. All three fill the same matrix: size * size
// bytes from the version, module (u, v) at v * stride + u (QrModuleGrid::at
// with x = v, y = u), 0 light, 1 dark or 2 erased.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

// A grid of the version's size * size modules, every one erased, for a
// sampler to fill. Returns 1, or 0 when the version is not 1 to 40 or memory
// is short (*grid is then empty).
int qr_alloc_module_matrix(int version, QrModuleGrid* grid);

// Each sampler hands on the grid of `version` it read, or
// kNoFormatInformation (the read stops before the format information) when
// the version is not 1 to 40 or memory is short.

// Line grid: a module is erased when its centre is outside the picture, or its
// two lines do not meet in one finite point.
QrStaged<QrModuleGrid> qr_sample_modules(const QrImage* image, int version,
                                         const QrGridTable* table);

// Binary plane through the map: each module is decided by the majority of the
// binary pixels within radius of its mapped centre (radius 0: the one pixel;
// pixels outside the picture do not vote; a tie is dark). A centre outside the
// picture is erased.
QrStaged<QrModuleGrid> qr_sample_modules_mapped(const QrImage* image, int version,
                                                const QrHomography& map, int radius);

// The same, for a read that takes no erased module: kNoFormatInformation
// as soon as a module would be erased, the others then left unread.
QrStaged<QrModuleGrid> qr_sample_modules_mapped_whole(const QrImage* image, int version,
                                                      const QrHomography& map, int radius);

// Modules each way around a module whose grey levels set its threshold: 7 x 7
// modules hold both colours almost everywhere in a symbol, and light changes
// little across them.
inline constexpr int kQrGreyThresholdWindow = 3;

// Grey plane through the map, for symbols whose light changes faster across
// them than the tile thresholds of the binary plane follow. Each module's grey
// level is the bilinear grey at its mapped centre averaged with four points a
// quarter module away along both axes; a module is dark when its level lies
// below the level midway between the mean of the darker and the mean of the
// lighter modules within `window` modules of it (the darker and lighter split
// at their mean). A module whose points leave the picture is erased and takes
// no part in the thresholds.
QrStaged<QrModuleGrid> qr_sample_modules_grey(const QrImage* image, int version,
                                              const QrHomography& map, int window);

// The module levels of qr_sample_modules_grey, size x size row by row, for a
// read that takes no erased module: empty as soon as a module's points leave
// the picture, and when the version is not 1 to 40 or memory is short. One
// map's levels serve the reads of every window.
std::vector<float> qr_grey_module_levels(const QrImage* image, int version,
                                         const QrHomography& map);

// Rows and columns along the top and left edges that hold the format and
// version information and every module whose level takes part in their
// thresholds at kQrGreyThresholdWindow: the running sums those thresholds
// take reach no further.
inline constexpr int kQrGreyFormatBand = 9 + kQrGreyThresholdWindow;

// The levels of qr_grey_module_levels within kQrGreyFormatBand rows or
// columns of the top and left edges, -1 elsewhere: their thresholds at
// kQrGreyThresholdWindow are those of the whole levels, so the format
// information reads from them as from the whole. Empty as
// qr_grey_module_levels is when a module of the band leaves the picture.
std::vector<float> qr_grey_band_levels(const QrImage* image, int version, const QrHomography& map);

// The band levels completed to those of qr_grey_module_levels; false, and
// *level cleared, when a module leaves the picture.
bool qr_complete_grey_levels(const QrImage* image, int version, const QrHomography& map,
                             std::vector<float>* level);

// The modules qr_sample_modules_grey reads from levels of
// qr_grey_module_levels at the version: kNoFormatInformation when they are
// not of its size or memory is short.
// With `band` above 0, only the modules within `band` rows or columns of the
// top and left edges are read, each as without it.
QrStaged<QrModuleGrid> qr_modules_from_levels(std::span<const float> level, int version, int window,
                                              int band = 0);

// The grey levels at `count` module points (u[i], v[i]) through the map, each
// as qr_homography_apply and qr_grey_bilinear give it, -1 where the map gives
// no point or the point lies outside the picture; the picture has a grey
// plane. The points are read in batches the compiler works on several at a
// time, with the same operations as one at a time.
void qr_grey_at_points(const QrImage* image, const QrHomography& map, const float* u,
                       const float* v, size_t count, float* out);

// A module's grey level: the mean of five samples, at (u, v) and a quarter of
// the module's steps `su` and `sv` to either side along each axis; -1 when a
// sample falls outside the picture, where `sample(u, v)` gives a level below 0.
template <typename Sample>
float qr_module_level(const Sample& sample, float u, float v, float su, float sv) {
  const float offsets[5][2] = {{0.0f, 0.0f},
                               {-0.25f * su, 0.0f},
                               {0.25f * su, 0.0f},
                               {0.0f, -0.25f * sv},
                               {0.0f, 0.25f * sv}};
  float sum = 0.0f;
  for (const auto& o : offsets) {
    const float g = sample(u + o[0], v + o[1]);
    if (g < 0.0f) return -1.0f;
    sum += g;
  }
  return sum / 5.0f;
}

// The threshold step of the grey read on its own: `level` holds size x size
// module levels, row by row, -1 for an erased module; each module with a level
// is set in `matrix` (size x size, same layout), the erased ones are left as
// they are. With `band` above 0, only the modules within `band` rows or
// columns of the top and left edges are set, each as without it.
void qr_threshold_module_levels(std::span<const float> level, int size, int window, uint8_t* matrix,
                                int band = 0);

}  // namespace qrscan
