// A clean rendered symbol and a grid table, with the finder fields of the
// symbol record filled from the symbol's true geometry, so that the grid
// stages can run without finder location.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/qr_records.h"
#include "grid/qr_alignment.h"
#include "grid/qr_frame.h"
#include "grid/qr_grid.h"
#include "grid/qr_sampler.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace gridtest {

// A picture and a zero-filled grid table: what one read of the pipeline
// holds for the grid stages.
struct GridWork {
  QrImage image{};
  QrGridTable table{};
  GridWork() = default;
  ~GridWork() { qr_image_free(&image); }
  GridWork(const GridWork&) = delete;
  GridWork& operator=(const GridWork&) = delete;
};
using WorkPtr = std::unique_ptr<GridWork>;

inline WorkPtr make_work() { return std::make_unique<GridWork>(); }

// Binary plane as grey < 128, and a threshold of 128 in every tile, so that
// whole-pixel and sub-pixel reads agree on clean pictures.
inline void binarise_at_128(QrImage* image) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  for (size_t i = 0; i < count; ++i) image->binary[i] = image->grey[i] < 128 ? 1 : 0;
  image->tile_count = 4;
  std::memset(image->tile_threshold, 128, sizeof image->tile_threshold);
}

inline WorkPtr work_for(const qrtest::Picture& picture) {
  WorkPtr d = make_work();
  d->image = qrtest::to_image(picture);
  binarise_at_128(&d->image);
  return d;
}

inline QrPoint centre_of(const qrtest::TestMatrix& m, const qrtest::RenderOptions& o, int row,
                         int col) {
  QrPoint p{};
  qrtest::module_centre_in_plane(m, o, row, col, &p.x, &p.y);
  return p;
}

// The three finder centres of a symbol record.
inline void set_finder_centres(QrSymbol* s, QrPoint tl, QrPoint tr, QrPoint bl) {
  s->finder_tl[0] = tl.x;
  s->finder_tl[1] = tl.y;
  s->finder_tr[0] = tr.x;
  s->finder_tr[1] = tr.y;
  s->finder_bl[0] = bl.x;
  s->finder_bl[1] = bl.y;
}

// Grid (u, v) is printed (row u, column v): u runs toward the finder below
// the corner one in print, v toward the one on its right. In the plane, which
// is stored bottom row first, that is the orientation the finder labels give.
inline void fill_finder_fields(const qrtest::TestMatrix& m, const qrtest::RenderOptions& o,
                               QrSymbol* s) {
  const int last = m.size - 4;
  const QrPoint tl = centre_of(m, o, 3, 3);
  const QrPoint tr = centre_of(m, o, last, 3);
  const QrPoint bl = centre_of(m, o, 3, last);
  set_finder_centres(s, tl, tr, bl);
  const float dx = bl.x - tl.x;
  const float dy = bl.y - tl.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  s->down_x = dx / len;
  s->down_y = dy / len;
  s->version_estimate = m.version;
  s->version = m.version;
  s->module_size = static_cast<float>(o.module_px);
  s->finder_width_tl = 7 * o.module_px;
  s->finder_width_bl = 7 * o.module_px;
  s->finder_width_tr = 7 * o.module_px;
  s->finder_count = 3;
}

// A symbol under test with the grid its last sampling handed on.
struct SampledSymbol : QrSymbol {
  QrModuleGrid grid;
};

// Keeps the grid a sampler handed on in the symbol; 1 when it sampled, else 0
// (the grid then empty).
inline int keep(QrStaged<QrModuleGrid> sampled, SampledSymbol* s) {
  s->grid = std::move(sampled.value);
  return sampled.ok() ? 1 : 0;
}

// Lays the line grid (alignment from version 2 on, the builder of the
// version class) and samples it, as the pipeline does.
inline int run_grid_stages(GridWork* d, SampledSymbol* s, QrAlignmentGrid* g) {
  qr_lay_line_grid(&d->image, s, g, &d->table);
  return keep(qr_sample_modules(&d->image, s->version, &d->table), s);
}

// Number of modules whose sampled value differs from the printed symbol.
inline int count_mismatches(const qrtest::TestMatrix& m, const SampledSymbol& s,
                            std::string* first) {
  int bad = 0;
  for (int u = 0; u < m.size; ++u) {
    for (int v = 0; v < m.size; ++v) {
      const int got = s.grid.modules[static_cast<size_t>(v) * s.grid.stride + u];
      const int want = m.at(u, v) ? 1 : 0;
      if (got != want) {
        if (bad == 0 && first != nullptr) {
          *first = "(u " + std::to_string(u) + ", v " + std::to_string(v) + ") got " +
                   std::to_string(got);
        }
        ++bad;
      }
    }
  }
  return bad;
}

}  // namespace gridtest
