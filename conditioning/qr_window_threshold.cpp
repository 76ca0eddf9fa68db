#include "conditioning/qr_window_threshold.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace qrscan {

int32_t qr_window_block(int32_t width, int32_t height) {
  const int32_t shorter = std::min(width, height);
  return std::max(kQrWindowMinBlock, shorter / kQrWindowBlocksAcross);
}

namespace {

// Minimum (or, with kMax, maximum) of each run of `n` bytes of `in`, written
// at the run's start: out[x] for x of 0 to count - 1 takes in[x .. x + n - 1].
// Runs of doubling length, each from two of the last, then the two that
// cover n: whole lines at a time, which the compiler works out side by side.
// `scratch` holds count + n bytes.
template <bool kMax>
void run_extremes(const uint8_t* in, int32_t n, size_t count, uint8_t* out, uint8_t* scratch) {
  const auto pick = [](uint8_t a, uint8_t b) { return kMax ? std::max(a, b) : std::min(a, b); };
  const auto span = static_cast<size_t>(n);
  size_t reach = 1;
  const uint8_t* from = in;
  uint8_t* buffers[2] = {out, scratch};
  int next = 0;
  // The runs of length `reach` are known at count + span - reach starts.
  while (2 * reach <= span) {
    uint8_t* to = buffers[next];
    const size_t valid = count + span - 2 * reach;
    for (size_t x = 0; x < valid; ++x) to[x] = pick(from[x], from[x + reach]);
    from = to;
    next ^= 1;
    reach *= 2;
  }
  const size_t shift = span - reach;
  if (from == out) {
    for (size_t x = 0; x < count; ++x) out[x] = pick(out[x], out[x + shift]);
  } else {
    for (size_t x = 0; x < count; ++x) out[x] = pick(from[x], from[x + shift]);
  }
}

}  // namespace

void qr_binarize_windowed(QrImage* image) {
  if (image->grey == nullptr || image->binary == nullptr || image->width < 1 || image->height < 1) {
    return;
  }
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t b = qr_window_block(w, h);
  const int32_t cols = (w + b - 1) / b;
  const int32_t rows = (h + b - 1) / b;
  const auto width = static_cast<size_t>(w);
  // Each block's range takes in one pixel beyond it each way: a block that
  // falls exactly on one module of a rendered symbol still sees the edges
  // around it. The darkest and lightest pixel of each column over a row of
  // blocks first, a whole row at a time, then of each run of b + 2 columns
  // starting one before a block. The column extremes sit one byte in, with
  // a neutral byte before them and after them up to the end of the last
  // block's run, so that the runs at the edges take in the picture alone.
  const int32_t run = b + 2;
  const size_t padded = static_cast<size_t>(cols) * static_cast<size_t>(b) + 2;
  const size_t starts = padded - static_cast<size_t>(run) + 1;
  // Column extremes and run extremes, the darkest and the lightest; the
  // scratch of the runs; then a row of pixel thresholds.
  std::unique_ptr<uint8_t[]> bytes =
      std::make_unique_for_overwrite<uint8_t[]>(5 * padded + 1 + width);
  uint8_t* const column_lo = bytes.get();
  uint8_t* const column_hi = column_lo + padded;
  uint8_t* const run_lo = column_hi + padded;
  uint8_t* const run_hi = run_lo + padded;
  uint8_t* const scratch = run_hi + padded;
  uint8_t* const pixel_threshold = scratch + padded + 1;
  // Summed-area tables of the blocks' mid-ranges, where a block holds an
  // edge, and of the count of such blocks, interleaved, with one row and
  // column of zeros in front; built a row of blocks at a time.
  const auto stride = static_cast<size_t>(cols) + 1;
  std::unique_ptr<uint32_t[]> sums =
      std::make_unique_for_overwrite<uint32_t[]>(2 * stride * (static_cast<size_t>(rows) + 1));
  std::fill_n(sums.get(), 2 * stride, uint32_t{0});
  // The tables wrap on a picture of millions of blocks; the sums over a
  // reach, differences of four entries, are exact all the same, being small.
  // The totals over the whole picture are not small, and are kept apart.
  uint64_t mid_total = 0;
  uint64_t edge_total = 0;
  for (int32_t by = 0; by < rows; ++by) {
    const int32_t y0 = std::max(0, by * b - 1);
    const int32_t y1 = std::min(h, (by + 1) * b + 1);
    std::fill(column_lo, column_lo + padded, uint8_t{255});
    std::fill(column_hi, column_hi + padded, uint8_t{0});
    uint8_t* const lo = column_lo + 1;
    uint8_t* const hi = column_hi + 1;
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* row = image->grey + static_cast<size_t>(y) * width;
      for (size_t x = 0; x < width; ++x) {
        lo[x] = std::min(lo[x], row[x]);
        hi[x] = std::max(hi[x], row[x]);
      }
    }
    run_extremes<false>(column_lo, run, starts, run_lo, scratch);
    run_extremes<true>(column_hi, run, starts, run_hi, scratch);
    uint32_t* const line = sums.get() + 2 * (static_cast<size_t>(by) + 1) * stride;
    const uint32_t* const above = line - 2 * stride;
    line[0] = 0;
    line[1] = 0;
    uint32_t mid_along = 0;
    uint32_t edge_along = 0;
    for (int32_t bx = 0; bx < cols; ++bx) {
      const auto at = static_cast<size_t>(bx) * static_cast<size_t>(b);
      const uint8_t block_lo = run_lo[at];
      const uint8_t block_hi = run_hi[at];
      if (block_hi - block_lo >= kQrWindowMinContrast) {
        const uint32_t mid = (uint32_t{block_lo} + uint32_t{block_hi}) / 2;
        mid_along += mid;
        edge_along += 1;
        mid_total += mid;
        edge_total += 1;
      }
      const size_t s = 2 * (static_cast<size_t>(bx) + 1);
      line[s] = above[s] + mid_along;
      line[s + 1] = above[s + 1] + edge_along;
    }
  }
  // The sums over blocks c0..c1 of rows r0..r1: the mid-ranges, then the
  // count of blocks with an edge.
  auto rect = [&](int32_t c0, int32_t r0, int32_t c1, int32_t r1, size_t which) {
    const uint32_t* t = sums.get() + which;
    const auto top = 2 * static_cast<size_t>(r0) * stride;
    const auto bottom = 2 * static_cast<size_t>(r1 + 1) * stride;
    const auto left = 2 * static_cast<size_t>(c0);
    const auto right = 2 * static_cast<size_t>(c1 + 1);
    return t[bottom + right] - t[bottom + left] - t[top + right] + t[top + left];
  };
  // Where no block within the reach holds an edge (the inside of a module
  // or a finder larger than the window, or flat paper), the blocks within
  // the wider reach, and failing those every block, decide.
  const auto overall = static_cast<uint32_t>(edge_total == 0 ? 0 : mid_total / edge_total);
  // The threshold of each pixel of a row of blocks, one block at a time:
  // every mid-range lies within 0..255.
  for (int32_t by = 0; by < rows; ++by) {
    for (int32_t bx = 0; bx < cols; ++bx) {
      uint32_t t = overall;
      for (const int32_t reach : {kQrWindowReach, kQrWindowWideReach}) {
        const int32_t r0 = std::max(0, by - reach);
        const int32_t r1 = std::min(rows - 1, by + reach);
        const int32_t c0 = std::max(0, bx - reach);
        const int32_t c1 = std::min(cols - 1, bx + reach);
        const uint32_t n = rect(c0, r0, c1, r1, 1);
        if (n > 0) {
          t = rect(c0, r0, c1, r1, 0) / n;
          break;
        }
      }
      const int32_t x0 = bx * b;
      const int32_t x1 = std::min(w, x0 + b);
      std::memset(pixel_threshold + x0, static_cast<uint8_t>(t), static_cast<size_t>(x1 - x0));
    }
    const uint8_t* const t = pixel_threshold;
    const int32_t y1 = std::min(h, (by + 1) * b);
    for (int32_t y = by * b; y < y1; ++y) {
      const size_t offset = static_cast<size_t>(y) * width;
      const uint8_t* grey = image->grey + offset;
      uint8_t* binary = image->binary + offset;
      for (size_t x = 0; x < width; ++x) binary[x] = grey[x] < t[x] ? 1 : 0;
    }
  }
}

}  // namespace qrscan
