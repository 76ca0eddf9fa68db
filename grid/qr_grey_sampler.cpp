/*
 * Turns the grey plane into module colours in three passes. The first gives each module one
 * averaged level through the map, or -1 where a point falls outside. The second builds running
 * sums of levels and of valid modules, so that the mean of any window costs four reads. The third
 * splits each window at that mean and compares the module with the level midway between the two
 * halves.
 */
#include "grid/qr_grey_sampler.h"

#include <vector>

#include "core/qr_numeric.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_sampler.h"

namespace qrscan {

int qr_sample_modules_grey(const QrImage* image, QrSymbol* symbol, const QrHomography& map,
                           int window) {
  if (qr_alloc_module_matrix(symbol) == 0) return 0;
  const int size = symbol->size;
  // Success without a grey plane: the matrix stays as qr_alloc_module_matrix left it.
  if (image->grey == nullptr) return 1;
  // The vectors below can throw when memory is short; the matrix is already allocated by then.
  return qr_no_throw([&]() -> int {
    const auto cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    std::vector<float> level(cells, -1.0f);
    constexpr float kOffsets[5][2] = {
        {0.0f, 0.0f}, {-0.25f, 0.0f}, {0.25f, 0.0f}, {0.0f, -0.25f}, {0.0f, 0.25f}};
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        float sum = 0.0f;
        bool inside = true;
        for (const auto& o : kOffsets) {
          QrPoint p{};
          const float g = qr_homography_apply(map, static_cast<float>(u) + o[0],
                                              static_cast<float>(v) + o[1], &p)
                              ? qr_grey_bilinear(image, p.x, p.y)
                              : -1.0f;
          // One point outside drops the whole module, so every level kept is a mean of exactly
          // five points.
          if (g < 0.0f) {
            inside = false;
            break;
          }
          sum += g;
        }
        if (inside)
          level[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
              sum / 5.0f;
      }
    }
    const int r = window < 1 ? 1 : window;
    auto at = [&](int x, int y) {
      return level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
    };
    // Sums over any window from running sums of the levels and of the
    // modules that have one.
    const auto side = static_cast<size_t>(size) + 1;
    // One extra row and column of zeros, so windows touching the top or left border need no
    // special case.
    std::vector<float> sum_level(side * side, 0.0f);
    std::vector<float> sum_valid(side * side, 0.0f);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const float g = at(x, y);
        const float valid = g >= 0.0f ? 1.0f : 0.0f;
        const size_t k = static_cast<size_t>(y + 1) * side + static_cast<size_t>(x + 1);
        // The factor valid keeps the -1 of a module without a level out of the sum.
        sum_level[k] = g * valid + sum_level[k - 1] + sum_level[k - side] - sum_level[k - side - 1];
        sum_valid[k] = valid + sum_valid[k - 1] + sum_valid[k - side] - sum_valid[k - side - 1];
      }
    }
    auto window_sum = [&](const std::vector<float>& sums, int x0, int y0, int x1, int y1) {
      // Corners are inclusive, hence the + 1 on x1 and y1: columns 4 to 6 take the running sums at
      // 4 and 7.
      const size_t a = static_cast<size_t>(y0) * side + static_cast<size_t>(x0);
      const size_t b = static_cast<size_t>(y0) * side + static_cast<size_t>(x1 + 1);
      const size_t c = static_cast<size_t>(y1 + 1) * side + static_cast<size_t>(x0);
      const size_t d = static_cast<size_t>(y1 + 1) * side + static_cast<size_t>(x1 + 1);
      return sums[d] - sums[b] - sums[c] + sums[a];
    };
    for (int v = 0; v < size; ++v) {
      const int y0 = v - r < 0 ? 0 : v - r;
      const int y1 = v + r >= size ? size - 1 : v + r;
      for (int u = 0; u < size; ++u) {
        const float own = at(u, v);
        // Keeps the module's allocated value. It also ensures count is at least 1 below, since the
        // window contains the module itself.
        if (own < 0.0f) continue;
        const int x0 = u - r < 0 ? 0 : u - r;
        const int x1 = u + r >= size ? size - 1 : u + r;
        const float total = window_sum(sum_level, x0, y0, x1, y1);
        const float count = window_sum(sum_valid, x0, y0, x1, y1);
        const float mean = total / count;
        // Without branches on the grey levels, which fall either way at
        // random; an erased level (-1) is never light.
        float light = 0.0f;
        float light_count = 0.0f;
        // The split depends on this module's own mean, which running sums cannot serve, so the
        // window is walked: up to 49 modules for r = 3.
        for (int y = y0; y <= y1; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const float g = at(x, y);
            const float is_light = g >= mean ? 1.0f : 0.0f;
            light += g * is_light;
            light_count += is_light;
          }
        }
        const float dark_count = count - light_count;
        // The midway level does not shift with the mix of colours as the mean does. Two modules at
        // 60 and seven at 200 have a mean of 168.9 but a threshold of 130. An empty half takes the
        // mean instead of dividing by zero.
        const float dark_mean = dark_count > 0.0f ? (total - light) / dark_count : mean;
        const float light_mean = light_count > 0.0f ? light / light_count : mean;
        symbol
            ->matrix[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
            own < (dark_mean + light_mean) / 2.0f ? 1 : 0;
      }
    }
    return 1;
  });
}

}  // namespace qrscan
