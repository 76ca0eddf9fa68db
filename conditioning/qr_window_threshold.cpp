#include "conditioning/qr_window_threshold.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace qrscan {

int32_t qr_window_block(int32_t width, int32_t height) {
  const int32_t shorter = std::min(width, height);
  return std::max(kQrWindowMinBlock, shorter / kQrWindowBlocksAcross);
}

void qr_binarize_windowed(QrImage* image) {
  if (image->grey == nullptr || image->binary == nullptr || image->width < 1 || image->height < 1) {
    return;
  }
  const int32_t w = image->width;
  const int32_t h = image->height;
  const int32_t b = qr_window_block(w, h);
  const int32_t cols = (w + b - 1) / b;
  const int32_t rows = (h + b - 1) / b;
  const auto cells = static_cast<size_t>(cols) * static_cast<size_t>(rows);
  // Per block: the mid-range where the block holds an edge, with a count of
  // one; nothing where it does not. Summed over rectangles below.
  std::vector<uint32_t> mid(cells, 0);
  std::vector<uint32_t> edge(cells, 0);
  // Each block's range takes in one pixel beyond it each way: a block that
  // falls exactly on one module of a rendered symbol still sees the edges
  // around it. The darkest and lightest pixel of each column over a row of
  // blocks first, a whole row at a time, then of each block's columns.
  std::vector<uint8_t> column_lo(static_cast<size_t>(w));
  std::vector<uint8_t> column_hi(static_cast<size_t>(w));
  for (int32_t by = 0; by < rows; ++by) {
    const int32_t y0 = std::max(0, by * b - 1);
    const int32_t y1 = std::min(h, (by + 1) * b + 1);
    std::fill(column_lo.begin(), column_lo.end(), uint8_t{255});
    std::fill(column_hi.begin(), column_hi.end(), uint8_t{0});
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* row = image->grey + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (size_t x = 0; x < column_lo.size(); ++x) {
        column_lo[x] = std::min(column_lo[x], row[x]);
        column_hi[x] = std::max(column_hi[x], row[x]);
      }
    }
    for (int32_t bx = 0; bx < cols; ++bx) {
      const int32_t x0 = std::max(0, bx * b - 1);
      const int32_t x1 = std::min(w, (bx + 1) * b + 1);
      uint8_t lo = 255;
      uint8_t hi = 0;
      for (int32_t x = x0; x < x1; ++x) {
        lo = std::min(lo, column_lo[static_cast<size_t>(x)]);
        hi = std::max(hi, column_hi[static_cast<size_t>(x)]);
      }
      if (hi - lo >= kQrWindowMinContrast) {
        const size_t at =
            static_cast<size_t>(by) * static_cast<size_t>(cols) + static_cast<size_t>(bx);
        mid[at] = (uint32_t{lo} + uint32_t{hi}) / 2;
        edge[at] = 1;
      }
    }
  }
  // Summed-area tables, one row and column of zeros in front.
  const auto stride = static_cast<size_t>(cols) + 1;
  std::vector<uint32_t> mid_sum(stride * (static_cast<size_t>(rows) + 1), 0);
  std::vector<uint32_t> edge_sum(mid_sum.size(), 0);
  for (int32_t by = 0; by < rows; ++by) {
    for (int32_t bx = 0; bx < cols; ++bx) {
      const size_t at =
          static_cast<size_t>(by) * static_cast<size_t>(cols) + static_cast<size_t>(bx);
      const size_t s = (static_cast<size_t>(by) + 1) * stride + static_cast<size_t>(bx) + 1;
      mid_sum[s] = mid[at] + mid_sum[s - 1] + mid_sum[s - stride] - mid_sum[s - stride - 1];
      edge_sum[s] = edge[at] + edge_sum[s - 1] + edge_sum[s - stride] - edge_sum[s - stride - 1];
    }
  }
  auto rect = [&](const std::vector<uint32_t>& t, int32_t c0, int32_t r0, int32_t c1, int32_t r1) {
    const auto top = static_cast<size_t>(r0) * stride;
    const auto bottom = static_cast<size_t>(r1 + 1) * stride;
    const auto left = static_cast<size_t>(c0);
    const auto right = static_cast<size_t>(c1 + 1);
    return t[bottom + right] - t[bottom + left] - t[top + right] + t[top + left];
  };
  // Where no block within the reach holds an edge (the inside of a module
  // or a finder larger than the window, or flat paper), the blocks within
  // the wider reach, and failing those every block, decide.
  const uint32_t all_edges = rect(edge_sum, 0, 0, cols - 1, rows - 1);
  const uint32_t overall = all_edges == 0 ? 0 : rect(mid_sum, 0, 0, cols - 1, rows - 1) / all_edges;
  std::vector<int32_t> threshold(static_cast<size_t>(cols));
  // The threshold of each pixel of a row of blocks, one column at a time:
  // every mid-range lies within 0..255.
  std::vector<uint8_t> pixel_threshold(static_cast<size_t>(w));
  for (int32_t by = 0; by < rows; ++by) {
    for (int32_t bx = 0; bx < cols; ++bx) {
      uint32_t t = overall;
      for (const int32_t reach : {kQrWindowReach, kQrWindowWideReach}) {
        const int32_t r0 = std::max(0, by - reach);
        const int32_t r1 = std::min(rows - 1, by + reach);
        const int32_t c0 = std::max(0, bx - reach);
        const int32_t c1 = std::min(cols - 1, bx + reach);
        const uint32_t n = rect(edge_sum, c0, r0, c1, r1);
        if (n > 0) {
          t = rect(mid_sum, c0, r0, c1, r1) / n;
          break;
        }
      }
      threshold[static_cast<size_t>(bx)] = static_cast<int32_t>(t);
    }
    for (int32_t bx = 0; bx < cols; ++bx) {
      const auto t = static_cast<uint8_t>(threshold[static_cast<size_t>(bx)]);
      const int32_t x1 = std::min(w, (bx + 1) * b);
      for (int32_t x = bx * b; x < x1; ++x) pixel_threshold[static_cast<size_t>(x)] = t;
    }
    const uint8_t* const t = pixel_threshold.data();
    const int32_t y1 = std::min(h, (by + 1) * b);
    for (int32_t y = by * b; y < y1; ++y) {
      const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(w);
      const uint8_t* grey = image->grey + offset;
      uint8_t* binary = image->binary + offset;
      for (int32_t x = 0; x < w; ++x) binary[x] = grey[x] < t[x] ? 1 : 0;
    }
  }
}

}  // namespace qrscan
