// Module sampling from the grey plane, each module against a threshold of its
// own neighbourhood, for symbols whose light changes faster across them than
// the tile thresholds of the binary plane follow.
#pragma once

#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

// Allocates and fills symbol->matrix as qr_sample_modules_mapped does (0
// light, 1 dark, 2 erased). Each module's grey level is the bilinear grey at
// its mapped centre averaged with four points a quarter module away along
// both axes; a module is dark when its level lies below the level midway
// between the mean of the darker and the mean of the lighter modules within
// `window` modules of it (the darker and lighter split at their mean). A
// module whose points leave the picture is erased and takes no part in the
// thresholds. Returns 0 when the version is not 1 to 40 or memory is short.
// Modules each way around a module whose grey levels set its threshold: 7 x 7
// modules hold both colours almost everywhere in a symbol, and light changes
// little across them.
inline constexpr int kQrGreyThresholdWindow = 3;

int qr_sample_modules_grey(const QrImage* image, QrSymbol* symbol, const QrHomography& map,
                           int window);

}  // namespace qrscan
