#include "locate/qr_small_finders.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrscan {

namespace {

// Five runs whose sum lies outside these bounds cannot hold a module of
// kQrSmallFinderMinModule to kQrSmallFinderMaxModule pixels.
constexpr int32_t kMinTotal = static_cast<int32_t>(7.0f * kQrSmallFinderMinModule);
constexpr int32_t kMaxTotal = static_cast<int32_t>(7.0f * kQrSmallFinderMaxModule) + 1;

// Whether runs[1..5], dark first, follow a light run runs[0] of at least a
// module in the proportions of a small finder pattern.
bool is_small_finder(const int32_t runs[6]) {
  const int32_t total = runs[1] + runs[2] + runs[3] + runs[4] + runs[5];
  if (total < kMinTotal || total > kMaxTotal) return false;
  const float module = static_cast<float>(total) / 7.0f;
  if (module < kQrSmallFinderMinModule || module > kQrSmallFinderMaxModule ||
      static_cast<float>(runs[0]) < module) {
    return false;
  }
  constexpr float kPattern[5] = {1.0f, 1.0f, 3.0f, 1.0f, 1.0f};
  for (int j = 0; j < 5; ++j) {
    const float expected = kPattern[j] * module;
    if (std::fabs(static_cast<float>(runs[1 + j]) - expected) > std::max(1.0f, 0.5f * expected)) {
      return false;
    }
  }
  return true;
}

// Whether the line of `count` binary pixels crosses a small finder pattern.
bool line_crosses(const uint8_t* line, int32_t count) {
  // The last six runs, the newest last, and the sum of the newest five.
  int32_t runs[6] = {};
  int32_t total = 0;
  int held = 0;
  for (int32_t k = 0; k < count;) {
    const uint8_t colour = line[k];
    int32_t end = k + 1;
    while (end < count && line[end] == colour) ++end;
    total += end - k - runs[1];
    for (int j = 0; j < 5; ++j) runs[j] = runs[j + 1];
    runs[5] = end - k;
    ++held;
    // With six runs held and the newest dark, the oldest is light.
    if (colour != 0 && held >= 6 && total >= kMinTotal && total <= kMaxTotal &&
        is_small_finder(runs)) {
      return true;
    }
    k = end;
  }
  return false;
}

// The lines of a plane of `width` x `height` binary pixels that cross a small
// finder pattern, or more than `most` once that many do.
int32_t crossing_lines(const uint8_t* plane, int32_t width, int32_t height, int32_t most) {
  int32_t lines = 0;
  for (int32_t y = 0; y < height && lines <= most; ++y) {
    lines += line_crosses(plane + static_cast<size_t>(y) * static_cast<size_t>(width), width);
  }
  return lines;
}

}  // namespace

bool qr_crosses_small_finders(const QrImage& image) {
  if (image.binary == nullptr || image.width < 7 || image.height < 7) return false;
  const int32_t w = image.width;
  const int32_t h = image.height;
  const int32_t rows = crossing_lines(image.binary, w, h, h / 2);
  if (rows < 3 || rows > h / 2) return false;
  // The columns as rows of the transposed plane, read along memory.
  std::vector<uint8_t> transposed(static_cast<size_t>(w) * static_cast<size_t>(h));
  constexpr int32_t kBlock = 32;
  for (int32_t y0 = 0; y0 < h; y0 += kBlock) {
    for (int32_t x0 = 0; x0 < w; x0 += kBlock) {
      for (int32_t y = y0; y < std::min(h, y0 + kBlock); ++y) {
        for (int32_t x = x0; x < std::min(w, x0 + kBlock); ++x) {
          transposed[static_cast<size_t>(x) * static_cast<size_t>(h) + static_cast<size_t>(y)] =
              image
                  .binary[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        }
      }
    }
  }
  const int32_t columns = crossing_lines(transposed.data(), h, w, w / 2);
  return columns >= 3 && columns <= w / 2;
}

}  // namespace qrscan
