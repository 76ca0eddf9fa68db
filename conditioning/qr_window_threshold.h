// Binarisation by a threshold that follows the light across the picture: the
// mid-range of small blocks, averaged over the blocks around each pixel.
#pragma once

#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

// Blocks across the shorter side of the picture; a block is at least
// kQrWindowMinBlock pixels wide.
inline constexpr int32_t kQrWindowBlocksAcross = 40;
inline constexpr int32_t kQrWindowMinBlock = 4;
// Blocks each way around a pixel's block whose thresholds are averaged.
inline constexpr int32_t kQrWindowReach = 2;
// The reach where none of those holds an edge.
inline constexpr int32_t kQrWindowWideReach = 8;
// A block whose grey values span less than this holds no edge: its
// mid-range would split the grain of flat paper or sensor noise.
inline constexpr int32_t kQrWindowMinContrast = 24;

// Side in pixels of the blocks for a picture of the given size.
int32_t qr_window_block(int32_t width, int32_t height);

// Writes the whole binary plane: each pixel dark when darker than the mean
// of the mid-ranges of the blocks within kQrWindowReach blocks of its own
// that hold an edge; where none does, of those within kQrWindowWideReach, and
// failing those of every block with an edge (all light where none has one).
// Tile thresholds are left as they are.
void qr_binarize_windowed(QrImage* image);

}  // namespace qrscan
