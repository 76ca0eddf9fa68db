#include "locate/qr_small_finders.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qrscan {

namespace {

// Five runs whose sum lies outside these bounds cannot hold a module of
// kQrSmallFinderMinModule to kQrSmallFinderMaxModule pixels.
constexpr int32_t kMinTotal = static_cast<int32_t>(7.0f * kQrSmallFinderMinModule);
constexpr int32_t kMaxTotal = static_cast<int32_t>(7.0f * kQrSmallFinderMaxModule) + 1;

// Whether runs[1..5] follow runs[0] of at least a module in the proportions
// of a small finder pattern; `total` is the sum of runs[1..5].
bool is_small_finder(const int32_t runs[6], int32_t total) {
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

// A crossing: the line and, along it, the middle of the five runs.
struct Crossing {
  int32_t line;
  int32_t at;
};

// The crossings of each polarity (0: ending on a dark run) of the line of
// `count` binary pixels; returns which polarities it crossed (bit 0, bit 1).
int line_crossings(const uint8_t* line, int32_t count, int32_t index,
                   std::vector<Crossing> found[2]) {
  // The last six runs, the newest last, and the sum of the newest five.
  int32_t runs[6] = {};
  int32_t total = 0;
  int held = 0;
  int crossed = 0;
  for (int32_t k = 0; k < count;) {
    const uint8_t colour = line[k];
    int32_t end = k + 1;
    while (end < count && line[end] == colour) ++end;
    total += end - k - runs[1];
    for (int j = 0; j < 5; ++j) runs[j] = runs[j + 1];
    runs[5] = end - k;
    ++held;
    if (held >= 6 && total >= kMinTotal && total <= kMaxTotal && is_small_finder(runs, total)) {
      const int polarity = colour != 0 ? 0 : 1;
      found[polarity].push_back({index, end - total / 2});
      crossed |= 1 << polarity;
    }
    k = end;
  }
  return crossed;
}

// The lines of a plane of `width` x `height` binary pixels that cross a
// small finder pattern of each polarity, and the crossings.
void scan_lines(const uint8_t* plane, int32_t width, int32_t height, int32_t lines[2],
                std::vector<Crossing> found[2]) {
  for (int32_t y = 0; y < height; ++y) {
    const int crossed = line_crossings(plane + static_cast<size_t>(y) * static_cast<size_t>(width),
                                       width, y, found);
    lines[0] += crossed & 1;
    lines[1] += crossed >> 1;
  }
}

bool few_enough(int32_t lines, int32_t of) { return lines >= 3 && lines <= of / 2; }

// Whether a row crossing and a column crossing meet within this many pixels
// each way: at the centre of a finder pattern, which both cross through its
// core. The grain of a texture crosses the proportions along rows and along
// columns, but rarely at one place.
constexpr int32_t kMeet = 2;

// `columns` in the order of their lines, as the scan finds them.
bool rows_meet_columns(const std::vector<Crossing>& rows, const std::vector<Crossing>& columns) {
  for (const Crossing& r : rows) {
    // A row crossing at x = r.at on row y = r.line; a column crossing at
    // y = c.at on column x = c.line.
    auto c = std::lower_bound(columns.begin(), columns.end(), r.at - kMeet,
                              [](const Crossing& a, int32_t line) { return a.line < line; });
    for (; c != columns.end() && c->line <= r.at + kMeet; ++c) {
      if (std::abs(c->at - r.line) <= kMeet) return true;
    }
  }
  return false;
}

}  // namespace

QrSmallFinders qr_find_small_finders(const QrImage& image) {
  if (image.binary == nullptr || image.width < 7 || image.height < 7) return {};
  const int32_t w = image.width;
  const int32_t h = image.height;
  int32_t rows[2] = {0, 0};
  std::vector<Crossing> row_crossings[2];
  scan_lines(image.binary, w, h, rows, row_crossings);
  const bool row_polarity[2] = {few_enough(rows[0], h), few_enough(rows[1], h)};
  if (!row_polarity[0] && !row_polarity[1]) return {};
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
  int32_t columns[2] = {0, 0};
  std::vector<Crossing> column_crossings[2];
  scan_lines(transposed.data(), h, w, columns, column_crossings);
  bool shown[2] = {false, false};
  for (int p = 0; p < 2; ++p) {
    shown[p] = row_polarity[p] && few_enough(columns[p], w) &&
               rows_meet_columns(row_crossings[p], column_crossings[p]);
  }
  return {.dark_on_light = shown[0], .light_on_dark = shown[1]};
}

}  // namespace qrscan
