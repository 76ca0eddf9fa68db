// Evidence of finder patterns too small for the run scan: lines of the binary
// plane that cross dark, light, dark, light and dark runs in the proportions
// 1 : 1 : 3 : 1 : 1 of a module of a few pixels, counted with an allowance of
// a pixel per run, which the rounding of so few pixels needs.
#pragma once

#include "core/qr_records.h"

namespace qrscan {

// The module widths, in pixels along a row or column, whose crossings count:
// a module of 2 pixels turned by 45 degrees spans 2.8 along a row.
inline constexpr float kQrSmallFinderMinModule = 0.8f;
inline constexpr float kQrSmallFinderMaxModule = 2.8f;

// Whether the binary plane shows small finder patterns printed dark on light
// and printed light on dark (the same runs with light and dark swapped).
struct QrSmallFinders {
  bool dark_on_light = false;
  bool light_on_dark = false;
};

// For each polarity: whether at least three rows and three columns of the
// binary plane cross a small finder pattern after a run of the other colour
// of at least a module, each run within a pixel or half its own pattern width
// of the proportion, whichever is more; at most half of the rows and half of
// the columns do, as noise of that scale crosses the proportions on nearly
// every line; and a row crossing and a column crossing meet within two pixels
// each way, as they do at the core of a finder pattern.
QrSmallFinders qr_find_small_finders(const QrImage& image);

}  // namespace qrscan
