#include "grid/qr_grey_sampler.h"

#include <vector>

#include "core/qr_numeric.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_sampler.h"

int qr_sample_modules_grey(const QrImage* image, QrSymbol* symbol, const QrHomography& map,
                           int window) {
  if (qr_alloc_module_matrix(symbol) == 0) return 0;
  const int size = symbol->size;
  if (image->grey == nullptr) return 1;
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
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        const float own =
            level[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)];
        if (own < 0.0f) continue;
        float total = 0.0f;
        int count = 0;
        for (int y = v - r; y <= v + r; ++y) {
          if (y < 0 || y >= size) continue;
          for (int x = u - r; x <= u + r; ++x) {
            if (x < 0 || x >= size) continue;
            const float g =
                level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
            if (g < 0.0f) continue;
            total += g;
            ++count;
          }
        }
        const float mean = total / static_cast<float>(count);
        float dark = 0.0f;
        float light = 0.0f;
        int dark_count = 0;
        int light_count = 0;
        for (int y = v - r; y <= v + r; ++y) {
          if (y < 0 || y >= size) continue;
          for (int x = u - r; x <= u + r; ++x) {
            if (x < 0 || x >= size) continue;
            const float g =
                level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
            if (g < 0.0f) continue;
            if (g < mean) {
              dark += g;
              ++dark_count;
            } else {
              light += g;
              ++light_count;
            }
          }
        }
        const float dark_mean = dark_count > 0 ? dark / static_cast<float>(dark_count) : mean;
        const float light_mean = light_count > 0 ? light / static_cast<float>(light_count) : mean;
        symbol
            ->matrix[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
            own < (dark_mean + light_mean) / 2.0f ? 1 : 0;
      }
    }
    return 1;
  });
}
