#include "conditioning/qr_threshold.h"

#include <cstddef>
#include <cstdlib>

namespace {

// The record holds 16 thresholds: a tile grid of at most 4 x 4.
constexpr int kMaxTilesPerSide = 4;

bool usable_tile_count(int n) { return n >= 1 && n <= kMaxTilesPerSide; }

size_t plane_offset(int32_t x, int32_t y, int32_t width) {
  return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

}  // namespace

void qr_tile_thresholds(const QrImage* image, int tile_count, uint8_t* thresholds) {
  if (tile_count <= 0) return;
  const int32_t tw = image->width / tile_count;
  const int32_t th = image->height / tile_count;
  for (int r = 0; r < tile_count; ++r) {
    for (int c = 0; c < tile_count; ++c) {
      int min = 255;
      int max = 0;
      for (int32_t y = r * th; y < r * th + th; ++y) {
        for (int32_t x = c * tw; x < c * tw + tw; ++x) {
          uint8_t v = 0;
          qr_grey_at(&v, image, x, y);
          // A pixel that lowers the minimum is deliberately not looked at for
          // the maximum: the thresholds of the whole decoder are tuned to it.
          if (v < min) {
            min = v;
          } else if (v > max) {
            max = v;
          }
        }
      }
      thresholds[r * tile_count + c] = static_cast<uint8_t>((min + max) / 2);
    }
  }
}

void qr_local_threshold(const uint8_t* grey, uint8_t* binary, int32_t height, int32_t width,
                        int32_t x, int32_t y, int32_t window_h, int32_t window_w,
                        uint8_t threshold) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const int32_t half_rows = window_h / 2;
  const int32_t half_cols = window_w / 2;
  // Wider than the 7 x 7 window needs, so that no window size can overflow them.
  uint64_t dark_sum = 0;
  uint64_t dark_count = 0;
  uint64_t bright_sum = 0;
  uint64_t bright_count = 0;
  for (int64_t wy = int64_t{y} - half_rows; wy <= int64_t{y} + half_rows; ++wy) {
    if (wy < 0 || wy > height - 1) continue;
    for (int64_t wx = int64_t{x} - half_cols; wx <= int64_t{x} + half_cols; ++wx) {
      if (wx < 0 || wx > width - 1) continue;
      const uint8_t g =
          grey[plane_offset(static_cast<int32_t>(wx), static_cast<int32_t>(wy), width)];
      if (g < threshold) {
        dark_sum += g;
        ++dark_count;
      } else {
        bright_sum += g;
        ++bright_count;
      }
    }
  }
  uint64_t local = threshold;
  if (dark_count != 0 && bright_count != 0) {
    local = (dark_sum / dark_count + bright_sum / bright_count) / 2;
  }
  const size_t at = plane_offset(x, y, width);
  binary[at] = grey[at] < local ? 1 : 0;
}

void qr_binarize(QrImage* image) {
  const int n = image->tile_count;
  if (!usable_tile_count(n) || image->grey == nullptr || image->binary == nullptr) return;
  const int32_t tw = image->width / n;
  const int32_t th = image->height / n;
  if (image->rotated == 0) qr_tile_thresholds(image, n, image->tile_threshold);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      const uint8_t t = image->tile_threshold[r * n + c];
      for (int32_t y = r * th; y < r * th + th; ++y) {
        for (int32_t x = c * tw; x < c * tw + tw; ++x) {
          const size_t at = plane_offset(x, y, image->width);
          const uint8_t v = image->grey[at];
          if (std::abs(v - t) <= 10) {
            qr_local_threshold(image->grey, image->binary, image->height, image->width, x, y, 6, 6,
                               t);
          } else {
            image->binary[at] = v < t ? 1 : 0;
          }
        }
      }
    }
  }
}
