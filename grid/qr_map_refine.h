// Refining a symbol's projective map on the grey plane by module contrast.
//
// Where modules span two pixels or fewer, finder centres located a quarter
// module off put the map's far modules on the edges between modules, where
// the grey level lies near the threshold and reads either way. A map through
// the module centres puts every sample well inside its module, darker or
// lighter than its neighbourhood by as much as the picture's contrast allows:
// the sum of those differences peaks at the true map.
#pragma once

#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

// The map moved, point by point, to where the modules of `version` read with
// the most contrast: the map is carried by the centres of the three finders and
// the module (size - 7, size - 7), each moved along both picture axes in steps
// of a quarter and then an eighth of a module, in at most two rounds over the
// points per step, while the contrast grows. The contrast of a map is the sum
// over the modules of the distance of the bilinear grey at the module centre
// from the midpoint of the darker and the lighter mean within three modules of
// it (the midpoints taken once, through the map as given). Returns false,
// leaving *out alone, when the map's modules span more than three pixels, its
// timing patterns read fewer than four in five modules right against those
// midpoints, it does not place every module on the picture, the version is not
// 1 to 40 or memory is short.
bool qr_refine_map_by_contrast(const QrImage* image, int version, const QrHomography& map,
                               QrHomography* out);

}  // namespace qrscan
