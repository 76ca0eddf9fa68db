// Finder patterns as nested regions of the binary plane, traced to the four
// outer corners of their dark rings, and symbols fitted to those corners.
//
// A finder pattern is a dark core inside a light ring inside a dark ring. That
// nesting survives any rotation, mirror, shear and perspective, where the
// 1:1:3:1:1 run proportion along the rows and columns of the plane does not.
// The outer ring is a quadrilateral under any projective view, so its corners
// are twelve points of the symbol's projective map whose module coordinates
// are known once the version is: three centres alone fix only an affine map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/qr_geometry.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

struct QrFinderQuad {
  QrPoint centre;     // centroid of the core
  QrPoint corner[4];  // outer corners of the dark ring, in order around it
  float module = 0;   // pixels per module: the pattern's area is 7 x 7 modules
  // A light ring around a dark ring around a light core: a symbol printed
  // light on dark (reflectance reversal).
  bool light_on_dark = false;
};

// The quadrilateral of largest area with its corners among the convex hull of
// the points, in order around it. Returns false for fewer than four points or
// a hull of no area.
bool qr_fit_quadrilateral(std::vector<QrPoint> points, QrPoint corners[4]);

// Every component of the binary plane (dark ones 8-connected, light ones
// 4-connected) that encloses one component of the other colour enclosing a
// core of its own colour, their areas and extents in finder proportion
// (9 : 16 : 24 modules), and no smaller than about a pixel per module. At
// most max_quads of each polarity, largest first.
std::vector<QrFinderQuad> qr_find_finder_quads(const QrImage& image, int max_quads);

// Where the timing patterns put the module centres along each axis: module
// (u, v) sits at map(col[u], row[v]). On a curved surface, a cylinder's, the
// modules narrow toward the edges the surface turns away from, which no
// projective map follows; the timing patterns show every module's place along
// both axes, and the finders' corners fix both ends.
struct QrTimingWarp {
  std::vector<float> col;
  std::vector<float> row;
};

// A symbol as three labelled finder quads fix it: the map from module
// coordinates (module centres at whole numbers) to the plane, at a version.
struct QrCornerFit {
  int version = 0;
  QrHomography map{};
  // The affine map nearest the twelve corners, which the timing patterns
  // warp for a symbol on a curved surface: a projective map bends off its
  // rows and columns there.
  QrHomography corner_map{};
  // Share of the timing-pattern modules the map reads as they must be.
  float timing = 0;
  // How many alignment patterns joined the fit.
  int alignments = 0;
  // The module places the timing patterns showed through the corner map,
  // when the map alone read them too poorly; empty when they were not
  // measured.
  QrTimingWarp warp;
};

// The symbols the quads make: triples whose centre-to-centre lines run along
// the edges of the quads at their ends, labelled so that the top-right finder
// lies clockwise from the bottom-left one as the strict labelling takes it;
// for each, the versions near the spacing of the quads in their own modules
// whose map through the twelve corners reads the timing patterns best (and,
// from version 7, the version information when it reads), each map refined
// on the alignment patterns a search finds near where it puts them. The
// quads are of one polarity, the picture that of dark-on-light quads (for
// light-on-dark ones, the picture inverted). Best first, at most max_fits.
std::vector<QrCornerFit> qr_fit_finder_corners(const QrImage& image,
                                               const std::vector<QrFinderQuad>& quads,
                                               int max_fits);

// Takes a fit and tells whether the search ends with it.
using QrCornerFitTaker = std::function<bool(const QrCornerFit&)>;

// The fits of qr_fit_finder_corners, in its order, handed to `take` one at a
// time, each made only once `take` refused those before it: a symbol read
// through the first fit costs none of the others. True when `take` accepted
// one.
bool qr_each_corner_fit(const QrImage& image, const std::vector<QrFinderQuad>& quads, int max_fits,
                        const QrCornerFitTaker& take);

// Patterns the plane shows where a symbol's third finder pattern lies, for
// pairs of quads of one polarity whose module sizes are within 1.5 of each
// other (at most max_pairs pairs, in the order of the quads): a finder whose
// rings touch the modules beside it, or are broken by a speck, is no nested
// region, while two found patterns fix the symbol's axes and its size. The
// two lie along a side of the symbol, or across its diagonal beside the
// top-left pattern; for the versions nearest their spacing, each place the
// third may take (on either side of them) is searched on the grey plane
// within a module and a half of where the affine map through the pair's
// eight corners puts it, and a pattern is kept where its 9 x 9 modules with
// the separator read as a finder's: nine in ten of them on their side of the
// midpoint, at half the pair's own contrast or more. Its corners and centre
// are those of the map at the place found.
std::vector<QrFinderQuad> qr_predict_missing_finders(const QrImage& image,
                                                     const std::vector<QrFinderQuad>& quads,
                                                     int max_pairs);

// Measures the module edges along the two timing patterns through the fit's
// corner map, from the finder edge before them to the one after. False unless each
// pattern crosses exactly as many edges as it has, in order.
bool qr_measure_timing_warp(const QrImage& image, const QrCornerFit& fit, QrTimingWarp* out);

// How the grey levels of many map points are read: several side by side
// (qr_grey_at_points), or one at a time; the same levels either way.
enum class QrGreyLanes : uint8_t { kSeveral, kOne };

// The grey levels at the `count` module points (u[k], v[k]) through the map,
// each as qr_homography_apply and qr_grey_bilinear give it; false when one of
// them leaves the map or the picture, `level` then unspecified.
bool qr_map_grey_levels(const QrImage& image, const QrHomography& map, const float* u,
                        const float* v, size_t count, float* level,
                        QrGreyLanes lanes = QrGreyLanes::kSeveral);

// The levels the timing edges of a symbol of n modules a side are found in:
// every twentieth of a module from 4 to n - 5 (the positions accumulated step
// by step in single precision) along u at v = `across`, or along v at u =
// `across`; false when one leaves the map or the picture.
bool qr_timing_line_levels(const QrImage& image, const QrHomography& map, int n, bool along_u,
                           float across, std::vector<float>* level,
                           QrGreyLanes lanes = QrGreyLanes::kSeveral);

// The grey read of qr_sample_modules_grey (five points a module, each module
// against the darker and lighter means within `window` modules), each module
// at its warped place; kNoFormatInformation when the version is not 1 to 40,
// the warp is not of its size, a module's points leave the picture (a read
// takes no erased module) or memory is short.
QrStaged<QrModuleGrid> qr_sample_warped_grey(const QrImage& image, int version,
                                             const QrHomography& map, const QrTimingWarp& warp,
                                             int window);

}  // namespace qrscan
