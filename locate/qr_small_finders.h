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

// Whether at least three rows and three columns of the binary plane cross a
// small finder pattern after a light run of at least a module, each run
// within a pixel or half its own pattern width of the proportion, whichever is
// more, and at most half of the rows and half of the columns do: a symbol
// shows such crossings through its three finder patterns and, by chance, in
// its data, while noise of that scale shows them on nearly every line.
// Counts the rows first and stops early: the columns only when the rows
// pass.
bool qr_crosses_small_finders(const QrImage& image);

}  // namespace qrscan
