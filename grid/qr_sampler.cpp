#include "grid/qr_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "conditioning/qr_resample.h"
#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_grid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qrscan {

namespace {

// Modules of region k along an axis of `count` regions.
int region_extent(int version, int lines, int count, int k) {
  if (version >= 14) return qr_region_modules(version, k);
  return k == 0 && count >= 2 ? lines - 1 : lines;
}

const QrGridLine* line_at(const QrGridTable* table, long slot) {
  if (slot < 0 || slot >= kQrGridCapacity) return nullptr;
  return &table->slots[slot];
}

// Rounded intersection of two infinite lines, split into the parts that
// depend on one line only, worked out once per line, and the parts that need
// both, worked out per module with the same operations in the same order. A
// region's row lines are held as columns of values so that the compiler can
// run the per-module part over several rows at once.
constexpr int kMaxRows = qr_symbol_size(kQrMaxVersion);
// The samples of a module's grey level.
constexpr int kLevelPoints = 5;

struct RowLines {  // family A
  float da_y[kMaxRows];
  float da_x[kMaxRows];
  double ka[kMaxRows];
  bool present[kMaxRows];

  void set(int j, const QrGridLine* a) {
    present[j] = a != nullptr;
    if (a == nullptr) {
      da_y[j] = 0.0f;
      da_x[j] = 0.0f;
      ka[j] = 0.0;
      return;
    }
    da_y[j] = a->y1 - a->y0;
    da_x[j] = a->x0 - a->x1;
    ka[j] = static_cast<double>(a->x0) * a->y1 - static_cast<double>(a->x1) * a->y0;
  }
};

// The intersections of column line b with rows 0..count-1, with the half
// added for rounding; the caller truncates them.
void intersect_column(const RowLines& rows, const QrGridLine& b, int count, double* px,
                      double* py) {
  const float db_x = b.x0 - b.x1;
  const float db_y = b.y1 - b.y0;
  const double kb = static_cast<double>(b.x0 * b.y1 - b.x1 * b.y0);
  for (int j = 0; j < count; ++j) {
    const float h = db_x * rows.da_y[j] - rows.da_x[j] * db_y;
    px[j] = (rows.ka[j] * db_x - kb * rows.da_x[j]) / h + 0.5;
    py[j] = (kb * rows.da_y[j] - rows.ka[j] * db_y) / h + 0.5;
  }
}

// One column of a region: rows first_row..count-1, whose rounded
// intersections are px, py, go to cell[(first_v + j) * step].
struct ColumnCells {
  const bool* present;
  const double* px;
  const double* py;
  int first_row;
  int count;
  long first_v;
  uint8_t* cell;
  size_t step;
};

template <bool kWithHook>
void read_column(const ColumnCells& c, const QrImage& image, const QrGridTable* table) {
  const uint8_t* const binary = image.binary;
  // 0 <= x < width as one unsigned comparison; a width of 0 or less holds no x.
  const auto width = static_cast<uint32_t>(image.width > 0 ? image.width : 0);
  const auto height = static_cast<uint32_t>(image.height > 0 ? image.height : 0);
  const QrSampleHook hook = table->sample_hook;
  for (int j = c.first_row; j < c.count; ++j) {
    uint8_t value = kQrErasedModule;
    int32_t x = 0;
    int32_t y = 0;
    if (c.present[j] && qr_trunc_to_int(c.px[j], &x) && qr_trunc_to_int(c.py[j], &y) &&
        static_cast<uint32_t>(x) < width && static_cast<uint32_t>(y) < height) {
      value = binary[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
      if constexpr (kWithHook) hook(table->sample_context, &image, x, y, value);
    }
    c.cell[static_cast<size_t>(c.first_v + j) * c.step] = value;
  }
}

QrStaged<QrModuleGrid> unsampled() { return {.outcome = QrOutcome::kNoFormatInformation}; }

// The image points of `count` module positions as qr_homography_apply gives
// them, with mapped[i] 0 where it gives none and 1 elsewhere: the same
// operations for all of them in a loop without branches, which the compiler
// runs several points at a time.
void map_points(const QrHomography& map, const float* u, const float* v, int count, float* x,
                float* y, float* mapped) {
  const QrHomography m = map;
  constexpr double kLargest = std::numeric_limits<double>::max();
  for (int i = 0; i < count; ++i) {
    const float pu = u[i];
    const float pv = v[i];
    const double w = m.h[6] * pu + m.h[7] * pv + m.h[8];
    const double px = (m.h[0] * pu + m.h[1] * pv + m.h[2]) / w;
    const double py = (m.h[3] * pu + m.h[4] * pv + m.h[5]) / w;
    // isfinite as comparisons, each test a choice of value.
    const double away = std::fabs(w) > 1e-12 ? 1.0 : 0.0;
    const double finite_x = std::fabs(px) <= kLargest ? away : 0.0;
    mapped[i] = std::fabs(py) <= kLargest ? static_cast<float>(finite_x) : 0.0f;
    x[i] = static_cast<float>(px);
    y[i] = static_cast<float>(py);
  }
}

// Whether the pixel at (x, y) and every one within r of it lie in the picture.
bool window_inside(const QrImage& image, int32_t x, int32_t y, int r) {
  return int64_t{x} - r >= 0 && int64_t{x} + r < image.width && int64_t{y} - r >= 0 &&
         int64_t{y} + r < image.height;
}

}  // namespace

int qr_alloc_module_matrix(int version, QrModuleGrid* grid) {
  *grid = QrModuleGrid{};
  if (version < kQrMinVersion || version > kQrMaxVersion) return 0;
  const int size = qr_symbol_size(version);
  return qr_no_throw([&]() -> int {
    const size_t cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    grid->modules.assign(cells, kQrErasedModule);
    grid->version = version;
    grid->size = size;
    grid->stride = size;
    return 1;
  });
}

QrStaged<QrModuleGrid> qr_sample_modules(const QrImage* image, int version,
                                         const QrGridTable* table) {
  // The regions tile the symbol, so every cell is written below; a grid table
  // that does not match the version leaves the rest erased, never undefined.
  QrStaged<QrModuleGrid> sampled;
  if (qr_alloc_module_matrix(version, &sampled.value) == 0) return unsampled();
  const int size = sampled.value.size;
  uint8_t* const matrix = sampled.value.modules.data();
  const uint8_t* const binary = image->binary;

  const int lines = table->lines;
  const int cols = table->cols;
  const int rows = table->rows;
  const bool by_coordinate = version >= 14;
  RowLines row_lines;
  double px[kMaxRows];
  double py[kMaxRows];
  long first_u = 0;
  for (int c = 0; c < cols && first_u < size; ++c) {
    const int width_c = region_extent(version, lines, cols, c);
    long first_v = 0;
    for (int r = 0; r < rows && first_v < size; ++r) {
      const int height_r = region_extent(version, lines, rows, r);
      // Slot of line k of either family is its family's first slot plus k.
      const long base = 2L * (static_cast<long>(r) * cols + c) * lines;
      // Versions 14 to 40 here, whose line index is never -1.
      const long a_first = by_coordinate ? qr_grid_line_index(version, r, c, QR_FAMILY_A, 0) : base;
      const long b_first =
          by_coordinate ? qr_grid_line_index(version, r, c, QR_FAMILY_B, 0) : base + lines;
      const long v_end = std::min<long>(first_v + height_r, size);
      // Extents of one table are all >= 0 or all <= 0, so first_v is never
      // negative where a region has rows, and it has at most size of them.
      const long rows_here = std::min<long>(v_end - first_v, size);
      const int row_count = rows_here > 0 ? static_cast<int>(rows_here) : 0;
      for (int j = 0; j < row_count; ++j) row_lines.set(j, line_at(table, a_first + j));

      // Rows above the symbol's first (v < 0) are never written.
      const int first_row = first_v < 0 ? static_cast<int>(std::min<long>(-first_v, kMaxRows)) : 0;
      for (int i = 0; i < width_c && first_u + i < size; ++i) {
        const long u = first_u + i;
        if (u < 0) continue;
        const QrGridLine* b = line_at(table, b_first + i);
        uint8_t* cell = matrix + static_cast<size_t>(u);
        if (b == nullptr || binary == nullptr) {
          for (int j = first_row; j < row_count; ++j) {
            cell[static_cast<size_t>(first_v + j) * static_cast<size_t>(size)] = kQrErasedModule;
          }
          continue;
        }
        intersect_column(row_lines, *b, row_count, px, py);
        // The hook is read once per column; without one, the loop holds no
        // call.
        const ColumnCells cells{row_lines.present, px,      py,   first_row,
                                row_count,         first_v, cell, static_cast<size_t>(size)};
        if (table->sample_hook != nullptr) {
          read_column<true>(cells, *image, table);
        } else {
          read_column<false>(cells, *image, table);
        }
      }
      first_v += height_r;
    }
    first_u += width_c;
  }
  return sampled;
}

namespace {

// The pixel nearest the mapped centre of a module, false when the centre is
// erased: the map gives no point there, or the pixel lies outside the picture.
bool centre_pixel(const QrImage& image, float mapped, float px, float py, int32_t* x, int32_t* y) {
  return mapped != 0.0f && qr_pixel_index(px, x) && qr_pixel_index(py, y) && *x >= 0 &&
         *x < image.width && *y >= 0 && *y < image.height;
}

// The modules of qr_sample_modules_mapped; with `whole`, none as soon as a
// module is erased, the four corner modules looked at first.
QrStaged<QrModuleGrid> sample_mapped(const QrImage* image, int version, const QrHomography& map,
                                     int radius, bool whole) {
  QrStaged<QrModuleGrid> sampled;
  if (qr_alloc_module_matrix(version, &sampled.value) == 0) return unsampled();
  const int size = sampled.value.size;
  if (image->binary == nullptr) return whole ? unsampled() : sampled;
  uint8_t* const matrix = sampled.value.modules.data();
  const int r = radius < 0 ? 0 : radius;
  const auto width = static_cast<size_t>(image->width);
  const uint8_t* const binary = image->binary;
  float us[kMaxRows];
  float vs[kMaxRows];
  float xs[kMaxRows];
  float ys[kMaxRows];
  float mapped[kMaxRows];
  if (whole) {
    // A symbol that leaves the picture mostly shows it at a corner.
    const auto last = static_cast<float>(size - 1);
    const float corner_u[4] = {0.0f, last, 0.0f, last};
    const float corner_v[4] = {0.0f, 0.0f, last, last};
    map_points(map, corner_u, corner_v, 4, xs, ys, mapped);
    for (int k = 0; k < 4; ++k) {
      int32_t x = 0;
      int32_t y = 0;
      if (!centre_pixel(*image, mapped[k], xs[k], ys[k], &x, &y)) return unsampled();
    }
  }
  // One row of modules at a time: their centres through the map first.
  for (int u = 0; u < size; ++u) us[u] = static_cast<float>(u);
  for (int v = 0; v < size; ++v) {
    std::fill(vs, vs + size, static_cast<float>(v));
    map_points(map, us, vs, size, xs, ys, mapped);
    for (int u = 0; u < size; ++u) {
      int32_t x = 0;
      int32_t y = 0;
      if (!centre_pixel(*image, mapped[u], xs[u], ys[u], &x, &y)) {
        if (whole) return unsampled();
        continue;
      }
      int dark = 0;
      int votes = 0;
      if (window_inside(*image, x, y, r)) {
        // Every pixel of the window votes.
        for (int dy = -r; dy <= r; ++dy) {
          const uint8_t* row =
              binary + static_cast<size_t>(int64_t{y} + dy) * width + static_cast<size_t>(x - r);
          for (int dx = 0; dx <= 2 * r; ++dx) dark += row[dx] != 0 ? 1 : 0;
        }
        votes = (2 * r + 1) * (2 * r + 1);
      } else {
        for (int dy = -r; dy <= r; ++dy) {
          const int64_t yy = int64_t{y} + dy;
          if (yy < 0 || yy >= image->height) continue;
          for (int dx = -r; dx <= r; ++dx) {
            const int64_t xx = int64_t{x} + dx;
            if (xx < 0 || xx >= image->width) continue;
            dark += binary[static_cast<size_t>(yy) * width + static_cast<size_t>(xx)] != 0;
            ++votes;
          }
        }
      }
      matrix[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
          2 * dark >= votes ? 1 : 0;
    }
  }
  return sampled;
}

}  // namespace

QrStaged<QrModuleGrid> qr_sample_modules_mapped(const QrImage* image, int version,
                                                const QrHomography& map, int radius) {
  return sample_mapped(image, version, map, radius, false);
}

QrStaged<QrModuleGrid> qr_sample_modules_mapped_whole(const QrImage* image, int version,
                                                      const QrHomography& map, int radius) {
  return sample_mapped(image, version, map, radius, true);
}

#if defined(__SSE2__)
namespace {

// The padded levels of the rows first..last of a module's window, `width`
// levels from each module's own column on.
struct WindowRows {
  const float* levels;
  size_t row_length;
  int first;
  int last;
  int width;
};

// For `kBlocks` blocks of four modules side by side from module u0: the sum
// and the count of the levels in each module's window at or above its mean,
// added row by row, left to right. A level that is not light adds +0 (x + 0
// is x for the sums, which are never -0).
template <int kBlocks>
void light_sums(const WindowRows& rows, size_t u0, const float* mean, float* light,
                float* light_count) {
  __m128 sum[kBlocks];
  __m128 lights[kBlocks];
  __m128 own_mean[kBlocks];
  for (int b = 0; b < kBlocks; ++b) {
    sum[b] = _mm_setzero_ps();
    lights[b] = _mm_setzero_ps();
    own_mean[b] = _mm_loadu_ps(mean + u0 + 4 * static_cast<size_t>(b));
  }
  const __m128 one = _mm_set1_ps(1.0f);
  for (int y = rows.first; y <= rows.last; ++y) {
    const float* row = rows.levels + static_cast<size_t>(y) * rows.row_length + u0;
    for (int dx = 0; dx < rows.width; ++dx) {
      for (int b = 0; b < kBlocks; ++b) {
        const __m128 g = _mm_loadu_ps(row + 4 * b + dx);
        const __m128 is_light = _mm_cmpge_ps(g, own_mean[b]);
        sum[b] = _mm_add_ps(sum[b], _mm_and_ps(is_light, g));
        lights[b] = _mm_add_ps(lights[b], _mm_and_ps(is_light, one));
      }
    }
  }
  for (int b = 0; b < kBlocks; ++b) {
    _mm_storeu_ps(light + u0 + 4 * static_cast<size_t>(b), sum[b]);
    _mm_storeu_ps(light_count + u0 + 4 * static_cast<size_t>(b), lights[b]);
  }
}

}  // namespace
#endif

void qr_threshold_module_levels(std::span<const float> level, int size, int window, uint8_t* matrix,
                                int band) {
  const int r = window < 1 ? 1 : window;
  auto at = [&](int x, int y) {
    return level[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)];
  };
  // Sums over any window from running sums of the levels and of the
  // modules that have one.
  const auto side = static_cast<size_t>(size) + 1;
  std::vector<float> sum_level(side * side, 0.0f);
  std::vector<float> sum_valid(side * side, 0.0f);
  // Each running sum takes the levels above and left of it alone, so those of
  // the band's modules are the same without the others.
  for (int y = 0; y < size; ++y) {
    const int row_end = band > 0 && y >= band && band < size ? band : size;
    for (int x = 0; x < row_end; ++x) {
      const float g = at(x, y);
      const float valid = g >= 0.0f ? 1.0f : 0.0f;
      const size_t k = static_cast<size_t>(y + 1) * side + static_cast<size_t>(x + 1);
      sum_level[k] = g * valid + sum_level[k - 1] + sum_level[k - side] - sum_level[k - side - 1];
      sum_valid[k] = valid + sum_valid[k - 1] + sum_valid[k - side] - sum_valid[k - side - 1];
    }
  }
  auto window_sum = [&](const std::vector<float>& sums, int x0, int y0, int x1, int y1) {
    const size_t a = static_cast<size_t>(y0) * side + static_cast<size_t>(x0);
    const size_t b = static_cast<size_t>(y0) * side + static_cast<size_t>(x1 + 1);
    const size_t c = static_cast<size_t>(y1 + 1) * side + static_cast<size_t>(x0);
    const size_t d = static_cast<size_t>(y1 + 1) * side + static_cast<size_t>(x1 + 1);
    return sums[d] - sums[b] - sums[c] + sums[a];
  };
  // Per module of one row: the window's sums, its mean, and the sum and
  // count of its levels at or above the mean.
  const auto row_length = static_cast<size_t>(size);
  // The levels with `r` erased levels before each row and `r` and a block of
  // modules after it, so that every module's window, and every block, reads
  // whole rows; the sums of modules past the row's end are left unread. An
  // erased level (-1) is never light.
  constexpr size_t kLanes = 4;
  const size_t blocks = (row_length + kLanes - 1) / kLanes * kLanes;
  const auto padded_row = blocks + 2 * static_cast<size_t>(r);
  std::vector<float> padded(row_length * padded_row, -1.0f);
  for (int y = 0; y < size; ++y) {
    const float* from = level.data() + static_cast<size_t>(y) * row_length;
    std::copy(from, from + size,
              padded.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * padded_row +
                                                           static_cast<size_t>(r)));
  }
  std::vector<float> total(row_length);
  std::vector<float> count(row_length);
  std::vector<float> mean(blocks, 0.0f);
  std::vector<float> light(blocks);
  std::vector<float> light_count(blocks);
  for (int v = 0; v < size; ++v) {
    const int y0 = v - r < 0 ? 0 : v - r;
    const int y1 = v + r >= size ? size - 1 : v + r;
    // Below the band, the modules of its columns alone.
    const int row_end = band > 0 && v >= band && band < size ? band : size;
    for (int u = 0; u < row_end; ++u) {
      const int x0 = u - r < 0 ? 0 : u - r;
      const int x1 = u + r >= size ? size - 1 : u + r;
      const auto k = static_cast<size_t>(u);
      total[k] = window_sum(sum_level, x0, y0, x1, y1);
      count[k] = window_sum(sum_valid, x0, y0, x1, y1);
      mean[k] = count[k] > 0.0f ? total[k] / count[k] : 0.0f;
    }
    // Without branches on the grey levels, which fall either way at random.
    // Each module adds its window's levels row by row, left to right; four
    // modules side by side, their sums held across the whole window. A level
    // that is not light adds +0 (x + 0 is x for the sums, which are never -0).
#if defined(__SSE2__)
    // Four blocks at a time where four are left, so that their sums, each
    // in its own order, are worked out side by side.
    const size_t row_blocks = (static_cast<size_t>(row_end) + kLanes - 1) / kLanes * kLanes;
    const WindowRows window{.levels = padded.data(),
                            .row_length = padded_row,
                            .first = y0,
                            .last = y1,
                            .width = 2 * r + 1};
    size_t u0 = 0;
    for (; u0 + 4 * kLanes <= row_blocks; u0 += 4 * kLanes) {
      light_sums<4>(window, u0, mean.data(), light.data(), light_count.data());
    }
    for (; u0 < row_blocks; u0 += kLanes) {
      light_sums<1>(window, u0, mean.data(), light.data(), light_count.data());
    }
#else
    for (size_t u0 = 0; u0 < static_cast<size_t>(row_end); u0 += kLanes) {
      for (size_t j = 0; j < kLanes; ++j) {
        float sum = 0.0f;
        float lights = 0.0f;
        for (int y = y0; y <= y1; ++y) {
          const float* row = padded.data() + static_cast<size_t>(y) * padded_row + u0 + j;
          for (int dx = 0; dx <= 2 * r; ++dx) {
            const float g = row[dx];
            const bool is_light = g >= mean[u0 + j];
            sum += is_light ? g : 0.0f;
            lights += is_light ? 1.0f : 0.0f;
          }
        }
        light[u0 + j] = sum;
        light_count[u0 + j] = lights;
      }
    }
#endif
    for (int u = 0; u < row_end; ++u) {
      const auto k = static_cast<size_t>(u);
      const float own = at(u, v);
      if (own < 0.0f) continue;
      const float dark_count = count[k] - light_count[k];
      const float dark_mean = dark_count > 0.0f ? (total[k] - light[k]) / dark_count : mean[k];
      const float light_mean = light_count[k] > 0.0f ? light[k] / light_count[k] : mean[k];
      matrix[static_cast<size_t>(v) * row_length + k] =
          own < (dark_mean + light_mean) / 2.0f ? 1 : 0;
    }
  }
}

namespace {

// Which modules fill_grey_levels reads: all of them, those of the band
// along the top and left edges, or the others.
enum class LevelPart { kAll, kBand, kRest };

bool in_band(int u, int v) { return u < kQrGreyFormatBand || v < kQrGreyFormatBand; }

// The grey level at module point (u, v) through the map, as
// qr_homography_apply and qr_grey_bilinear give it; -1 where there is none.
float grey_at_point(const QrImage* image, const QrHomography& map, float u, float v) {
  QrPoint p{};
  if (qr_homography_apply(map, u, v, &p) == 0) return -1.0f;
  return qr_grey_bilinear(image, p.x, p.y);
}

#if defined(__SSE2__)
// A map's coefficients in both lanes of a double vector, for the points read
// four at a time.
struct MapLanes {
  __m128d h[9];
  bool affine;
};

MapLanes map_lanes(const QrHomography& map) {
  MapLanes m{};
  for (int k = 0; k < 9; ++k) m.h[k] = _mm_set1_pd(map.h[k]);
  // With h6 = h7 = 0 and h8 = 1, w is 1 for every finite (u, v) and the
  // divisions leave x and y as they are; a point not finite makes x or y so
  // without w's help, and fails the same test.
  m.affine = map.h[6] == 0.0 && map.h[7] == 0.0 && map.h[8] == 1.0;
  return m;
}

// One row of the map, (a u + b v) + c, for two points.
[[gnu::always_inline]] inline __m128d map_row(__m128d a, __m128d b, __m128d c, __m128d u,
                                              __m128d v) {
  return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, u), _mm_mul_pd(b, v)), c);
}

// Bit k set where point k of two lies where qr_homography_apply takes it, and
// the image point's coordinates rounded to single precision.
[[gnu::always_inline]] inline int map_two(const MapLanes& m, __m128 u, __m128 v, __m128* x,
                                          __m128* y) {
  const __m128d du = _mm_cvtps_pd(u);
  const __m128d dv = _mm_cvtps_pd(v);
  __m128d px = map_row(m.h[0], m.h[1], m.h[2], du, dv);
  __m128d py = map_row(m.h[3], m.h[4], m.h[5], du, dv);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
  __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  if (!m.affine) {
    const __m128d w = map_row(m.h[6], m.h[7], m.h[8], du, dv);
    ok = _mm_cmpgt_pd(_mm_and_pd(w, magnitude), _mm_set1_pd(1e-12));
    px = _mm_div_pd(px, w);
    py = _mm_div_pd(py, w);
  }
  // Finite: not a number and the infinities fail the comparison.
  const __m128d largest = _mm_set1_pd(1.7976931348623157e308);
  ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(px, magnitude), largest));
  ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_and_pd(py, magnitude), largest));
  *x = _mm_cvtpd_ps(px);
  *y = _mm_cvtpd_ps(py);
  return _mm_movemask_pd(ok);
}

// The grey levels of four module points through the map, each as grey_at_point
// gives it; false when one leaves the map or the picture. The plane is at
// least 2 x 2 pixels.
//
// The double and float operations are those of grey_at_point in the same order,
// with one exception that gives the same levels: a point on the last column
// is read from the pixel before it at fraction 1 instead of from itself at
// fraction 0 (its own pixel standing in for the one after it), both
// p * (1 - fx) + q * fx exactly the last pixel's level; the last row
// likewise. So each pair of pixels a row lies side by side in memory and is
// fetched as one.
[[gnu::always_inline]] inline bool four_levels(const QrImage& image, const MapLanes& m, __m128 u,
                                               __m128 v, float* level) {
  __m128 xl, yl, xh, yh;
  int ok = map_two(m, u, v, &xl, &yl);
  ok |= map_two(m, _mm_movehl_ps(u, u), _mm_movehl_ps(v, v), &xh, &yh) << 2;
  const __m128 x = _mm_movelh_ps(xl, xh);
  const __m128 y = _mm_movelh_ps(yl, yh);
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 last_x = _mm_set1_ps(static_cast<float>(image.width - 1));
  const __m128 last_y = _mm_set1_ps(static_cast<float>(image.height - 1));
  const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmpge_ps(y, zero)),
                               _mm_and_ps(_mm_cmple_ps(x, last_x), _mm_cmple_ps(y, last_y)));
  if ((ok & _mm_movemask_ps(in)) != 0xf) return false;
  // Inside the plane every position truncates into range; the truncations
  // are whole floats, exact either way.
  const __m128 left = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(x)), _mm_sub_ps(last_x, one));
  const __m128 upper = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(y)), _mm_sub_ps(last_y, one));
  const __m128 fx = _mm_sub_ps(x, left);
  const __m128 fy = _mm_sub_ps(y, upper);
  alignas(16) int32_t x0[4];
  alignas(16) int32_t y0[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x0), _mm_cvttps_epi32(left));
  _mm_store_si128(reinterpret_cast<__m128i*>(y0), _mm_cvttps_epi32(upper));
  const auto w = static_cast<size_t>(image.width);
  // The lanes' pairs of pixels in the upper and the lower row, lane 0 in the
  // lowest bytes.
  uint64_t upper_pairs = 0;
  uint64_t lower_pairs = 0;
  for (int lane = 0; lane < 4; ++lane) {
    const uint8_t* p =
        image.grey + static_cast<size_t>(y0[lane]) * w + static_cast<size_t>(x0[lane]);
    uint16_t pair = 0;
    std::memcpy(&pair, p, 2);
    upper_pairs |= static_cast<uint64_t>(pair) << (16 * lane);
    std::memcpy(&pair, p + w, 2);
    lower_pairs |= static_cast<uint64_t>(pair) << (16 * lane);
  }
  // Each lane's pair as a 32-bit word, the left pixel in its low half.
  const __m128i low_half = _mm_set1_epi32(0xffff);
  const auto pairs = [](uint64_t bytes) {
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)), _mm_setzero_si128());
  };
  const __m128i upper_words = pairs(upper_pairs);
  const __m128i lower_words = pairs(lower_pairs);
  const __m128 nfx = _mm_sub_ps(one, fx);
  const __m128 top =
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(upper_words, low_half)), nfx),
                 _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(upper_words, 16)), fx));
  const __m128 bottom =
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(lower_words, low_half)), nfx),
                 _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(lower_words, 16)), fx));
  _mm_storeu_ps(level, _mm_add_ps(_mm_mul_ps(top, _mm_sub_ps(one, fy)), _mm_mul_ps(bottom, fy)));
  return true;
}

#endif

// The levels of the grey read through the map into `level` (size x size, -1
// for an erased module), for the modules of `part`, the others left as they
// are; with `whole` false, stops at the first erased one. False when one was
// erased. Each level is that of qr_module_level with steps of one module,
// sampled through the map as qr_homography_apply and qr_grey_bilinear sample:
// the five points of a row's modules are mapped and sampled together first,
// each of the five for all the modules in turn.
bool fill_grey_levels(const QrImage* image, const QrHomography& map, int size, bool whole,
                      std::span<float> level, LevelPart part = LevelPart::kAll) {
  constexpr float kQuarter = 0.25f * 1.0f;
  const float offsets[kLevelPoints][2] = {
      {0.0f, 0.0f}, {-kQuarter, 0.0f}, {kQuarter, 0.0f}, {0.0f, -kQuarter}, {0.0f, kQuarter}};
  float pu[kMaxRows];
  float pv[kMaxRows];
  float grey[kLevelPoints * kMaxRows];
  int columns[kMaxRows];
  bool complete = true;
  for (int v = 0; v < size; ++v) {
    int count = 0;
    for (int u = 0; u < size; ++u) {
      if (part != LevelPart::kAll && in_band(u, v) != (part == LevelPart::kBand)) continue;
      columns[count++] = u;
    }
    for (int k = 0; k < kLevelPoints; ++k) {
      for (int j = 0; j < count; ++j) {
        pu[j] = static_cast<float>(columns[j]) + offsets[k][0];
        pv[j] = static_cast<float>(v) + offsets[k][1];
      }
      qr_grey_at_points(image, map, pu, pv, static_cast<size_t>(count), grey + k * count);
    }
    float* const row = level.data() + static_cast<size_t>(v) * static_cast<size_t>(size);
    bool row_complete = true;
    for (int j = 0; j < count; ++j) {
      float sum = 0.0f;
      bool erased = false;
      for (int k = 0; k < kLevelPoints; ++k) {
        const float g = grey[k * count + j];
        erased = erased || g < 0.0f;
        sum += g;
      }
      row[columns[j]] = erased ? -1.0f : sum / 5.0f;
      row_complete = row_complete && !erased;
    }
    if (!row_complete) {
      complete = false;
      if (!whole) return false;
    }
  }
  return complete;
}

}  // namespace

void qr_grey_at_points(const QrImage* image, const QrHomography& map, const float* u,
                       const float* v, size_t count, float* out) {
  size_t k = 0;
#if defined(__SSE2__)
  if (image->width >= 2 && image->height >= 2) {
    // Four at a time; a group with a point off the map or the plane, and the
    // last few points, one at a time.
    const MapLanes m = map_lanes(map);
    for (; k + 4 <= count; k += 4) {
      if (four_levels(*image, m, _mm_loadu_ps(u + k), _mm_loadu_ps(v + k), out + k)) continue;
      for (size_t i = k; i < k + 4; ++i) out[i] = grey_at_point(image, map, u[i], v[i]);
    }
  }
#endif
  for (; k < count; ++k) out[k] = grey_at_point(image, map, u[k], v[k]);
}

QrStaged<QrModuleGrid> qr_sample_modules_grey(const QrImage* image, int version,
                                              const QrHomography& map, int window) {
  QrStaged<QrModuleGrid> sampled;
  if (qr_alloc_module_matrix(version, &sampled.value) == 0) return unsampled();
  const int size = sampled.value.size;
  if (image->grey == nullptr) return sampled;
  uint8_t* const matrix = sampled.value.modules.data();
  const int read = qr_no_throw([&]() -> int {
    const auto cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    std::vector<float> level(cells, -1.0f);
    fill_grey_levels(image, map, size, true, level);
    qr_threshold_module_levels(level, size, window, matrix);
    return 1;
  });
  return read != 0 ? sampled : unsampled();
}

namespace {

// The levels of `part` as qr_grey_module_levels gives them, -1 elsewhere.
std::vector<float> grey_levels_of(const QrImage* image, int version, const QrHomography& map,
                                  LevelPart part) {
  std::vector<float> level;
  if (image->grey == nullptr || version < kQrMinVersion || version > kQrMaxVersion) return level;
  const int size = qr_symbol_size(version);
  const int filled = qr_no_throw([&]() -> int {
    level.assign(static_cast<size_t>(size) * static_cast<size_t>(size), -1.0f);
    return fill_grey_levels(image, map, size, false, level, part) ? 1 : 0;
  });
  if (filled == 0) level.clear();
  return level;
}

}  // namespace

std::vector<float> qr_grey_module_levels(const QrImage* image, int version,
                                         const QrHomography& map) {
  return grey_levels_of(image, version, map, LevelPart::kAll);
}

std::vector<float> qr_grey_band_levels(const QrImage* image, int version, const QrHomography& map) {
  return grey_levels_of(image, version, map, LevelPart::kBand);
}

bool qr_complete_grey_levels(const QrImage* image, int version, const QrHomography& map,
                             std::vector<float>* level) {
  if (image->grey == nullptr || version < kQrMinVersion || version > kQrMaxVersion) return false;
  const int size = qr_symbol_size(version);
  if (level->size() != static_cast<size_t>(size) * static_cast<size_t>(size)) return false;
  if (fill_grey_levels(image, map, size, false, *level, LevelPart::kRest)) return true;
  level->clear();
  return false;
}

QrStaged<QrModuleGrid> qr_modules_from_levels(std::span<const float> level, int version, int window,
                                              int band) {
  QrStaged<QrModuleGrid> sampled;
  if (qr_alloc_module_matrix(version, &sampled.value) == 0) return unsampled();
  const int size = sampled.value.size;
  if (level.size() != static_cast<size_t>(size) * static_cast<size_t>(size)) return unsampled();
  const int read = qr_no_throw([&]() -> int {
    qr_threshold_module_levels(level, size, window, sampled.value.modules.data(), band);
    return 1;
  });
  return read != 0 ? sampled : unsampled();
}

}  // namespace qrscan
