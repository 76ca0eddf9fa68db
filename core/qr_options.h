// The options of one decode run: what each stage may adjust, grouped by the
// stage that reads it. A default-constructed record is the strict profile,
// the values every stage was built with; the tolerant attempts set their own
// with designated initialisers. Each stage takes only its own group.
#pragma once

#include <cstdint>

namespace qrscan {

// Largest centre list any options may ask for; the finder search reserves
// this many slots and the options set how many are live.
inline constexpr int kQrCentreSlots = 120;

// Which triangles of finder centres the choice of three accepts.
enum class QrTriangleTest : uint8_t {
  // An isosceles right triangle: legs within leg_bound of each other
  // (relative to the longer leg), hypotenuse within hypotenuse_bound of
  // sqrt(2) legs.
  kIsosceles,
  // Perspective: the corner angle within [min_corner_deg, max_corner_deg],
  // the shorter leg at least min_leg_ratio of the longer, the finder sizes
  // within max_size_ratio.
  kPerspective,
};

// Which triples finder location hands on.
enum class QrFinderChoice : uint8_t {
  // The first accepted triangle of the choice; when it yields no version,
  // none.
  kFirstTriangle,
  // Every accepted triangle that yields a version, in the order of the
  // choice, up to max_triples; centres and chains are found once for all.
  kEveryTriangle,
};

// Finder location.
struct QrLocateOptions {
  QrTriangleTest triangle = QrTriangleTest::kIsosceles;
  // Double, as the isosceles test forms its quotients in double.
  double leg_bound = 0.1;
  double hypotenuse_bound = 0.1;
  float min_corner_deg = 0.0f;
  float max_corner_deg = 180.0f;
  float min_leg_ratio = 0.0f;
  float max_size_ratio = 0.0f;
  // Live length of the centre list (at most kQrCentreSlots).
  int32_t centre_capacity = 40;
  QrFinderChoice choice = QrFinderChoice::kFirstTriangle;
  int32_t max_triples = 1;
  // An estimate of 7 up to 6 + this many whose version information reads as
  // no version is taken as version 6: blur makes the finder widths, and so
  // the module, too small, and a symbol below 7 has no version information.
  int32_t version_info_fallback = 0;
  // A chain of run segments is kept when its last segment is at most this
  // many times as long as the chain has lines (at most 5/7 of it for a chain
  // that runs to the end of the list). Near 45 degrees a line through a
  // finder shows the 1:1:3:1:1 proportion only within about half a module of
  // its centre while it spans ten modules: a thinner chain than 7 admits.
  float chain_aspect = 7.0f;
  // With the choice of every triangle: when the chains at chain_aspect give
  // no set and no labelled triple failed at its version, the same run
  // segments grouped once more at this aspect (0: not), handing on only sets
  // turned off the axes, where such thin chains arise. Symbols turned near
  // 45 degrees find their finders so, while the chains and centres of every
  // other picture stay as they were.
  float wide_chain_aspect = 0.0f;

  bool operator==(const QrLocateOptions&) const = default;
};

// The reads of one triple after the line grid has failed.
struct QrReadOptions {
  // Read once more through a projective map fitted to the finder and
  // alignment centres, each module the majority of the binary pixels within
  // mapped_sample_radius.
  bool mapped_grid = false;
  int32_t mapped_sample_radius = 0;
  // When both reads fail, search the grey plane within this many modules of
  // the finders' affine prediction for the alignment pattern nearest the far
  // corner, and read once more through the projective map the three finders
  // and that pattern fix: from the binary plane, then from the grey plane
  // with a threshold per module (0: no search).
  int32_t alignment_search_reach = 0;
  // When the format information or the error correction fails on a sampled
  // matrix, read its transpose as well: a symbol seen in a mirror keeps its
  // finders, and the labelling, which takes the turn from top-right to
  // bottom-left as clockwise, swaps those two, so its matrix is sampled
  // transposed.
  bool mirrored = false;

  bool operator==(const QrReadOptions&) const = default;
};

// How the grey plane becomes the binary plane.
enum class QrThreshold : uint8_t {
  // The mid-range of each tile of the grid, ambiguous pixels decided again
  // within their 7 x 7 window.
  kTiles,
  // The mid-ranges of small blocks averaged around each pixel, blocks
  // without an edge left out: follows uneven light and shadows, and leaves
  // flat grainy stretches light.
  kWindowed,
};

struct QrDecodeOptions {
  // Tiles per side of the threshold grid (at most kQrMaxTilesPerSide): finer
  // tiles follow light that changes across the picture more closely.
  int32_t tile_count = 4;
  // The tile thresholds are worked out either way: the deskew and the
  // samplers use them.
  QrThreshold threshold = QrThreshold::kTiles;
  QrLocateOptions locate;
  // When a finder location fails, repair the picture (deskew, or opening and
  // closing) and locate once more; without it the run ends there.
  bool locate_repair = true;
  QrReadOptions read;
  // Versions within this distance of an estimate below 7 read too, when every
  // triple failed at its estimate.
  int32_t version_spread = 0;
  // When every read of every triple failed, read the triples once more from
  // the grey plane through a map refitted on the alignment patterns a
  // template search finds, at the estimated version and, with a version
  // spread, its neighbours (version 7 and above included).
  bool grey_read = false;
  // With the grey read: where the read through a map fails, the same map read
  // once more with each module's threshold from this many modules each way
  // (0: not). A shadow edge across a symbol puts the lit modules darker than
  // the shaded ones; 7 x 7 modules that straddle it set thresholds that fit
  // neither side, a narrower window fits each.
  int32_t grey_narrow_window = 0;
  // With the grey read and the finder corners: where a read through a map
  // reads the format information but fails at the error correction, the map
  // refined on the grey plane by module contrast (qr_refine_map_by_contrast)
  // read once more. Centres a fraction of a module off put the far modules of
  // a symbol of small modules on their edges; the format information, read
  // beside the finders, passes all the same.
  bool refine_by_contrast = false;
  // When the first run finds nothing, median-filter the grey plane and run
  // once more.
  bool median_retry = true;
  // Instead of the run scan: finder patterns found as a dark ring around a
  // light ring around a dark core, at any turn, shear or perspective, each
  // traced to the corners of its outer ring, and read through the projective
  // map fitted to those twelve corners and the alignment patterns.
  bool finder_corners = false;
  // With the finder corners: where the nesting found two patterns of a
  // polarity and no more, the third predicted from them and confirmed on the
  // grey plane (qr_predict_missing_finders) joins them. A finder whose rings
  // touch the modules beside it, or hold a speck, is no nested region.
  bool predict_finder = false;

  bool operator==(const QrDecodeOptions&) const = default;
};

// The strict profile: every stage as it was built.
inline constexpr QrDecodeOptions kQrStrictOptions{};

}  // namespace qrscan
