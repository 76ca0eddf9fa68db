// Row and column scan for five runs in the proportion 1:1:3:1:1, with run ends
// refined from the grey value of the light pixel at each edge.
#include <cstddef>
#include <cstring>

#include "locate/qr_finder.h"

namespace {

constexpr float kExpectedMultiple[5] = {1.0f, 1.0f, 3.0f, 1.0f, 1.0f};

// The ratio test on five runs given oldest first. On a pass *sum holds their
// sum, added oldest first.
[[gnu::always_inline]] inline bool runs_match(const float* runs, float* sum_out) {
  float sum = 0.0f;
  for (int k = 0; k < 5; ++k) sum += runs[k];
  const float unit = sum * kQrInv7;
  if (!(unit > 1.0f)) return false;
  for (int k = 0; k < 5; ++k) {
    const float r = runs[k];
    const float m = kExpectedMultiple[k];
    if (r < m * unit - unit / 2.0f) return false;
    if (r > (m + 0.5f) * unit) return false;
  }
  *sum_out = sum;
  return true;
}

// Scan state that carries from one pixel to the next in scan order, across
// line ends; only the runs are cleared at the start of a line. The runs are
// kept oldest first, the last one being measured; run_index counts colour
// changes modulo 5 so that the record's circular slots can be restored.
struct ScanState {
  uint8_t colour = 0;  // light
  float previous_grey = 255.0f;
  int32_t run_index = 0;
  float runs[5] = {};
};

// One line of count pixels, step bytes apart in both planes; line is the index
// of the row (row pass) or column (column pass).
void scan_line(QrFinderSearch* search, ScanState* state, const uint8_t* binary, const uint8_t* grey,
               size_t step, int count, bool row_pass, int line) {
  float runs[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float current = 0.0f;  // the run being measured, runs[4] once it ends
  uint8_t colour = state->colour;
  int32_t run_index = state->run_index;
  const auto fixed = static_cast<float>(line);
  for (int t = 0; t < count; ++t) {
    const size_t at = static_cast<size_t>(t) * step;
    const uint8_t b = binary[at] != 0 ? 1 : 0;
    if (b == colour) {
      current += 1.0f;
      continue;
    }
    // The light pixel beside the edge counts as dark in proportion to its
    // darkness, on whichever side of the edge it lies.
    float f = 0.0f;
    if (b == 0) {
      f = 1.0f - static_cast<float>(grey[at]) * kQrInv255;
    } else {
      const float previous = t > 0 ? static_cast<float>(grey[at - step]) : state->previous_grey;
      f = -(1.0f - previous * kQrInv255);
    }
    current += f;
    runs[4] = current;
    float sum = 0.0f;
    if (runs_match(runs, &sum)) {
      const float end_plus_one = static_cast<float>(t) + f;
      const float start = end_plus_one - sum;
      const float end = end_plus_one - 1.0f;
      if (row_pass) {
        qr_add_run_segment(search, QrRunSegment{start, fixed, end, fixed, kQrMarkFree});
      } else {
        qr_add_run_segment(search, QrRunSegment{fixed, start, fixed, end, kQrMarkFree});
      }
    }
    runs[0] = runs[1];
    runs[1] = runs[2];
    runs[2] = runs[3];
    runs[3] = runs[4];
    current = 1.0f - f;
    run_index = run_index == 4 ? 0 : run_index + 1;
    colour = b;
  }
  if (count > 0) {
    runs[4] = current;
    state->previous_grey = static_cast<float>(grey[static_cast<size_t>(count - 1) * step]);
    for (int k = 0; k < 5; ++k) state->runs[k] = runs[k];
  }
  state->colour = colour;
  state->run_index = run_index;
}

}  // namespace

void qr_finder_search_init(QrFinderSearch* search) {
  std::memset(search, 0, sizeof(*search));
  search->profile = kQrSeedProfile;
}

int qr_add_run_segment(QrFinderSearch* search, const QrRunSegment& segment) {
  if (search->segment_count >= kQrSegmentCapacity) return 0;
  search->segments[search->segment_count++] = segment;
  return 1;
}

int qr_runs_match_finder(const QrFinderSearch* search) {
  float oldest_first[5];
  for (int k = 0; k < 5; ++k) oldest_first[k] = search->runs[(search->run_index + 1 + k) % 5];
  float sum = 0.0f;
  return runs_match(oldest_first, &sum) ? 1 : 0;
}

void qr_scan_finder_runs(QrDecoder* decoder, QrFinderSearch* search) {
  const QrImage& image = decoder->image;
  if (image.width <= 0 || image.height <= 0 || image.grey == nullptr || image.binary == nullptr) {
    return;
  }
  const auto width = static_cast<size_t>(image.width);
  ScanState state;
  state.run_index = search->run_index;
  for (int y = 0; y < image.height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    scan_line(search, &state, image.binary + row, image.grey + row, 1, image.width, true, y);
  }
  for (int x = 0; x < image.width; ++x) {
    const auto column = static_cast<size_t>(x);
    scan_line(search, &state, image.binary + column, image.grey + column, width, image.height,
              false, x);
  }
  // The record's circular slots as a pixel-by-pixel scan leaves them.
  search->run_index = state.run_index;
  for (int k = 0; k < 5; ++k) search->runs[(state.run_index + 1 + k) % 5] = state.runs[k];
}
