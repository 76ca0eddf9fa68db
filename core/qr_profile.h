// Tolerances, bounds and capacities of the stages that a decode may adjust.
// The strict profile holds the values every stage was built with; a decoder
// context without a profile runs the strict profile.
#pragma once

#include <cstdint>

namespace qrscan {

// Largest centre list any profile may ask for; the finder search reserves
// this many slots and the profile sets how many are live.
inline constexpr int kQrCentreSlots = 120;

struct QrProfile {
  // Choice of three finders. The strict profile accepts only an isosceles right
  // triangle: legs within leg_bound of each other (relative to the longer
  // leg), hypotenuse within hypotenuse_bound of sqrt(2) legs.
  // Double, as the test forms its quotients in double.
  double leg_bound;
  double hypotenuse_bound;
  // When set, the triangle test admits perspective instead: the corner angle
  // within [min_corner_deg, max_corner_deg], the shorter leg at least
  // min_leg_ratio of the longer, the finder sizes within max_size_ratio.
  int32_t perspective_triangle;
  float min_corner_deg;
  float max_corner_deg;
  float min_leg_ratio;
  float max_size_ratio;
  // Live length of the centre list (at most kQrCentreSlots).
  int32_t centre_capacity;
  // Triples tried through the whole read, in the order of the choice, before
  // the attempt gives up (the strict profile reads only the first triple it accepts).
  int32_t triple_attempts;
  // When a finder location fails, repair the picture (deskew, or opening and
  // closing) and locate once more; without it the run ends there.
  int32_t locate_repair;
  // When the symbol read from the line grid fails, read it once more through
  // a projective map fitted to the finder and alignment centres, each module
  // the majority of the binary pixels within mapped_sample_radius.
  int32_t mapped_grid;
  int32_t mapped_sample_radius;
  // Versions within this distance of an estimate below 7 read too, when every
  // triple failed at its estimate (the strict profile reads the estimate alone).
  int32_t version_spread;
  // Tiles per side of the threshold grid (at most kQrMaxTilesPerSide): finer
  // tiles follow light that changes across the picture more closely.
  int32_t tile_count;
  // When every read of every triple failed, read the triples once more from
  // the grey plane through a map refitted on the alignment patterns a
  // template search finds, at the estimated version and, with a version
  // spread, its neighbours (version 7 and above included).
  int32_t grey_read;
  // When both reads above fail, search the grey plane within this many
  // modules of the finders' affine prediction for the alignment pattern
  // nearest the far corner, and read once more through the projective map
  // the three finders and that pattern fix: from the binary plane, then from
  // the grey plane with a threshold per module (0: no search).
  int32_t alignment_search_reach;
  // An estimate of 7 up to 6 + this many whose version information reads as
  // no version is taken as version 6: blur makes the finder widths, and so
  // the module, too small, and a symbol below 7 has no version information.
  int32_t version_info_fallback;
};

inline constexpr QrProfile kQrStrictProfile{
    0.1,     // leg_bound
    0.1,     // hypotenuse_bound
    0,       // perspective_triangle
    0.0f,    // min_corner_deg
    180.0f,  // max_corner_deg
    0.0f,    // min_leg_ratio
    0.0f,    // max_size_ratio (unused by the isosceles test)
    40,      // centre_capacity
    1,       // triple_attempts
    1,       // locate_repair
    0,       // mapped_grid
    0,       // mapped_sample_radius
    0,       // version_spread
    4,       // tile_count
    0,       // grey_read
    0,       // alignment_search_reach
    0,       // version_info_fallback
};

// The profile of a context: its own, or the strict profile's when it has none.
inline const QrProfile& qr_profile_or_strict(const QrProfile* profile) {
  return profile != nullptr ? *profile : kQrStrictProfile;
}

}  // namespace qrscan
