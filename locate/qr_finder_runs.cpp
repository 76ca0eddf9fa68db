// Row and column scan for five runs in the proportion 1:1:3:1:1, with run ends
// refined from the grey value of the light pixel at each edge.
#include <cstddef>
#include <cstring>

#include "locate/qr_finder.h"

namespace {

constexpr float kExpectedMultiple[5] = {1.0f, 1.0f, 3.0f, 1.0f, 1.0f};

// Scan state that carries from one pixel to the next in scan order, across
// line ends; only the runs are cleared at the start of a line.
struct ScanState {
  uint8_t colour = 0;  // light
  float previous_grey = 255.0f;
};

float run_sum(const QrFinderSearch* search) {
  float sum = 0.0f;
  for (int k = 1; k <= 5; ++k) sum += search->runs[(search->run_index + k) % 5];
  return sum;
}

// One pixel of a line; t is its coordinate along the line, line the index of
// the row (row pass) or column (column pass).
void scan_pixel(QrFinderSearch* search, ScanState* state, uint8_t binary, uint8_t g, int t,
                bool row_pass, int line) {
  const uint8_t b = binary != 0 ? 1 : 0;
  const float grey = static_cast<float>(g);
  if (b == state->colour) {
    search->runs[search->run_index] += 1.0f;
  } else {
    // The light pixel beside the edge counts as dark in proportion to its
    // darkness, on whichever side of the edge it lies.
    const float f = b == 0 ? 1.0f - grey * kQrInv255 : -(1.0f - state->previous_grey * kQrInv255);
    search->runs[search->run_index] += f;
    if (qr_runs_match_finder(search)) {
      const float end_plus_one = static_cast<float>(t) + f;
      const float start = end_plus_one - run_sum(search);
      const float end = end_plus_one - 1.0f;
      const auto fixed = static_cast<float>(line);
      QrRunSegment s{};
      if (row_pass) {
        s = QrRunSegment{start, fixed, end, fixed, kQrMarkFree};
      } else {
        s = QrRunSegment{fixed, start, fixed, end, kQrMarkFree};
      }
      qr_add_run_segment(search, s);
    }
    search->run_index = (search->run_index + 1) % 5;
    search->runs[search->run_index] = 1.0f - f;
    state->colour = b;
  }
  state->previous_grey = grey;
}

void clear_runs(QrFinderSearch* search) {
  for (float& r : search->runs) r = 0.0f;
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
  const float sum = run_sum(search);
  const float unit = sum * kQrInv7;
  if (!(unit > 1.0f)) return 0;
  for (int k = 0; k < 5; ++k) {
    const float r = search->runs[(search->run_index + 1 + k) % 5];
    const float m = kExpectedMultiple[k];
    if (r < m * unit - unit / 2.0f) return 0;
    if (r > (m + 0.5f) * unit) return 0;
  }
  return 1;
}

void qr_scan_finder_runs(QrDecoder* decoder, QrFinderSearch* search) {
  const QrImage& image = decoder->image;
  if (image.width <= 0 || image.height <= 0 || image.grey == nullptr || image.binary == nullptr) {
    return;
  }
  const auto width = static_cast<size_t>(image.width);
  ScanState state;
  for (int y = 0; y < image.height; ++y) {
    clear_runs(search);
    const size_t row = static_cast<size_t>(y) * width;
    for (int x = 0; x < image.width; ++x) {
      scan_pixel(search, &state, image.binary[row + static_cast<size_t>(x)],
                 image.grey[row + static_cast<size_t>(x)], x, true, y);
    }
  }
  for (int x = 0; x < image.width; ++x) {
    clear_runs(search);
    for (int y = 0; y < image.height; ++y) {
      const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
      scan_pixel(search, &state, image.binary[at], image.grey[at], y, false, x);
    }
  }
}
