#include "grid/qr_alignment.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_frame.h"

namespace qrscan {

void qr_fill_alignment_grid(int version, QrAlignmentGrid* grid) {
  int coords[7] = {};
  const int n = qr_alignment_coords(version, coords);
  // The grid keeps the caller's node_count here, and the search goes by it, so the caller should
  // pass a grid whose count starts at 0.
  if (n <= 0) return;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      grid->module_pos[k][i][0] = static_cast<float>(coords[k]);
      grid->module_pos[k][i][1] = static_cast<float>(coords[i]);
    }
  }
  grid->node_count = n;
}

int qr_light_then_dark(const QrImage* image, float ax, float ay, float bx, float by) {
  return qr_binary_pixel(image, ax, ay) == 0 && qr_binary_pixel(image, bx, by) == 1 ? 1 : 0;
}

namespace {

// The 5 x 5 template's points around a centre, in the order of the check
// (b and a from 2 down to -2), as products of the symbol's frame: a point is
// ((x + ax) - bx, (y + ay) + by), the sums of qr_offset_point, so that the
// products are formed once for every centre tried.
struct AlignmentTemplate {
  float ax[25];
  float bx[25];
  float ay[25];
  float by[25];
  int want[25];  // 1 dark: the ring and the centre
};

AlignmentTemplate alignment_template(const QrSymbol* symbol) {
  AlignmentTemplate t{};
  int k = 0;
  for (int b = 2; b >= -2; --b) {
    for (int a = 2; a >= -2; --a) {
      const float big_a = a == 0 ? 0.0f : static_cast<float>(a) * symbol->module_size;
      const float big_b = b == 0 ? 0.0f : static_cast<float>(b) * symbol->module_size;
      t.ax[k] = big_a * symbol->down_x;
      t.bx[k] = big_b * symbol->down_y;
      t.ay[k] = big_a * symbol->down_y;
      t.by[k] = big_b * symbol->down_x;
      const bool ring = a == 2 || a == -2 || b == 2 || b == -2;
      t.want[k] = ring || (a == 0 && b == 0) ? 1 : 0;
      ++k;
    }
  }
  return t;
}

bool template_ok(const QrImage* image, float x, float y, const AlignmentTemplate& t) {
  int disagreements = 0;
  for (int k = 0; k < 25; ++k) {
    // A fifth disagreement settles it; the rest of the template cannot undo it.
    if (qr_binary_pixel(image, (x + t.ax[k]) - t.bx[k], (y + t.ay[k]) + t.by[k]) != t.want[k] &&
        ++disagreements > 4) {
      return false;
    }
  }
  return true;
}

}  // namespace

int qr_alignment_template_ok(const QrImage* image, float x, float y, const QrSymbol* symbol) {
  return template_ok(image, x, y, alignment_template(symbol)) ? 1 : 0;
}

namespace {

// Walks from `start` in whole-pixel steps of `dir` along one axis of the row
// or column through the other coordinate, until the current pixel is light
// and the next one dark. A walk whose next pixel would lie outside the plane
// ends where it stands; one that runs off the plane ends just past it.
float walk_to_ring(const QrImage* image, float start, float other, int dir, bool along_x) {
  const float limit = static_cast<float>(along_x ? image->width : image->height);
  auto pixel = [&](float at) {
    return along_x ? qr_binary_pixel(image, at, other) : qr_binary_pixel(image, other, at);
  };
  float p = start;
  const float step = static_cast<float>(dir);
  // Each step's next pixel is the following step's current one: read once.
  bool have_here = false;
  int here = 0;
  while (dir < 0 ? p >= 0.0f : p < limit) {
    const float next = p + step;
    if (!have_here) here = pixel(p);
    const int there = pixel(next);
    if (here < 0 || there < 0) break;
    if (here == 0 && there == 1) break;  // light, then dark
    p = next;
    here = there;
    have_here = true;
  }
  return p;
}

}  // namespace

namespace {

// Until a ring accepts a point, every point the search tries lies a whole
// number of pixels dx, dy from the prediction (x, y), and each of its
// template positions reads the column of ((x + dx) + ax) - bx and the row of
// ((y + dy) + ay) + by: the columns depend on dx alone and the rows on dy
// alone. The pixel indices of each offset, the centre's first, are worked out
// once, ring by ring, with the sums of the point-by-point check; -1 stands for
// an index outside the plane or a position that is not finite.
constexpr int kTemplateIndices = 26;

struct RingIndices {
  std::vector<int32_t> cols;  // offsets 0, 1, -1, 2, -2, ...
  std::vector<int32_t> rows;

  static size_t slot(int d) {
    return static_cast<size_t>(d > 0 ? 2 * d - 1 : -2 * d) * kTemplateIndices;
  }
};

int32_t pixel_or_none(float at, int32_t limit) {
  int32_t index = 0;
  if (!qr_pixel_index(at, &index) || index < 0 || index >= limit) return -1;
  return index;
}

void add_offset(const QrImage* image, const AlignmentTemplate& t, float x, float y, int d,
                RingIndices* out) {
  const float px = x + static_cast<float>(d);
  const float py = y + static_cast<float>(d);
  out->cols.push_back(pixel_or_none(px, image->width));
  out->rows.push_back(pixel_or_none(py, image->height));
  for (int k = 0; k < 25; ++k) {
    out->cols.push_back(pixel_or_none((px + t.ax[k]) - t.bx[k], image->width));
    out->rows.push_back(pixel_or_none((py + t.ay[k]) + t.by[k], image->height));
  }
}

// The indices of offsets -r and r added to those of the rings inside; false
// when memory is short.
bool add_ring(const QrImage* image, const AlignmentTemplate& t, float x, float y, int r,
              RingIndices* out) {
  return qr_no_throw([&]() -> int {
           if (r == 1) add_offset(image, t, x, y, 0, out);
           add_offset(image, t, x, y, r, out);
           add_offset(image, t, x, y, -r, out);
           return 1;
         }) != 0;
}

// qr_binary_pixel at a column and row of RingIndices.
int indexed_pixel(const QrImage* image, int32_t col, int32_t row) {
  if (col < 0 || row < 0) return -1;
  return image->binary[static_cast<size_t>(row) * static_cast<size_t>(image->width) +
                       static_cast<size_t>(col)] != 0
             ? 1
             : 0;
}

// The acceptance test of try_point below from the indices: the centre dark and
// the template within four disagreements, stopping where the check does.
bool indexed_accepts(const QrImage* image, const int32_t* cols, const int32_t* rows,
                     const AlignmentTemplate& t) {
  if (indexed_pixel(image, cols[0], rows[0]) != 1) return false;
  int disagreements = 0;
  for (int k = 0; k < 25; ++k) {
    if (indexed_pixel(image, cols[k + 1], rows[k + 1]) != t.want[k] && ++disagreements > 4) {
      return false;
    }
  }
  return true;
}

}  // namespace

QrPoint qr_refine_alignment(const QrImage* image, float x, float y, const QrSymbol* symbol) {
  QrPoint centre{x, y};
  if (!std::isfinite(x) || !std::isfinite(y)) return centre;
  if (qr_binary_pixel(image, x, y) != 1) {
    const AlignmentTemplate pattern = alignment_template(symbol);
    const float width = static_cast<float>(image->width);
    const float height = static_cast<float>(image->height);
    RingIndices indices;
    // Without the indices (no binary plane, or memory short) every point is
    // checked from its position.
    bool indexed = image->binary != nullptr;
    bool found = false;
    for (int r = 1; !found; ++r) {
      const float fr = static_cast<float>(r);
      if (x - fr < 0.0f || y - fr < 0.0f || x + fr > width || y + fr > height) return centre;
      indexed = indexed && add_ring(image, pattern, x, y, r, &indices);
      // Each acceptance re-centres the rest of the ring on the accepted point.
      float cx = x;
      float cy = y;
      // The ring's points from dy = r down to -r, and from dx = r down to -r within a row:
      // the whole row at dy = +-r, only its two ends in between.
      auto try_point = [&](int dx, int dy) {
        const float px = cx + static_cast<float>(dx);
        const float py = cy + static_cast<float>(dy);
        const bool accepted =
            indexed && !found
                ? indexed_accepts(image, indices.cols.data() + RingIndices::slot(dx),
                                  indices.rows.data() + RingIndices::slot(dy), pattern)
                : qr_binary_pixel(image, px, py) == 1 && template_ok(image, px, py, pattern);
        if (accepted) {
          cx = px;
          cy = py;
          found = true;
        }
      };
      for (int dy = r; dy >= -r; --dy) {
        if (dy == r || dy == -r) {
          for (int dx = r; dx >= -r; --dx) try_point(dx, dy);
        } else {
          try_point(r, dy);
          try_point(-r, dy);
        }
      }
      if (found) centre = QrPoint{cx, cy};
    }
  }
  const float left = walk_to_ring(image, centre.x, centre.y, -1, true);
  const float right = walk_to_ring(image, centre.x, centre.y, +1, true);
  const float up = walk_to_ring(image, centre.y, centre.x, -1, false);
  const float down = walk_to_ring(image, centre.y, centre.x, +1, false);
  return QrPoint{(left + right) / 2.0f, (up + down) / 2.0f};
}

bool qr_find_alignment_patterns(const QrImage* image, QrSymbol* symbol, QrAlignmentGrid* grid) {
  const int n = grid->node_count;
  const float span = symbol->grid_model.span;
  const QrMatrix3 to_image = qr_symbol_module_to_image(*symbol);
  auto project = [&](float u, float v) {
    QrPoint p{};
    qr_mat_apply(&p, QrPoint{u, v}, to_image);
    return p;
  };
  auto store = [&](int k, int i, QrPoint p) {
    grid->image_pos[k][i][0] = p.x;
    grid->image_pos[k][i][1] = p.y;
  };
  symbol->alignment_ok = 1;
  if (n < 2 || n > 7) return true;

  const QrPoint origin = project(6.0f, 6.0f);
  const QrPoint last_v = project(6.0f, span - 6.0f);
  const QrPoint last_u = project(span - 6.0f, 6.0f);
  store(0, 0, origin);
  store(n - 1, 0, last_v);
  store(0, n - 1, last_u);

  // module_pos[k][i] holds (c[k], c[i]); row 0 gives every c[i].
  auto coord = [&](int i) { return grid->module_pos[0][i][1]; };
  const float reach = coord(n - 1) - 6.0f;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == 0 && j > 0 && j < n - 1) {
        const float f = (coord(j) - 6.0f) / reach;
        const QrPoint p{origin.x + f * (last_v.x - origin.x), origin.y + f * (last_v.y - origin.y)};
        store(j, 0, qr_refine_alignment(image, p.x, p.y, symbol));
      } else if (j == 0 && i > 0 && i < n - 1) {
        const float f = (coord(i) - 6.0f) / reach;
        const QrPoint p{origin.x + f * (last_u.x - origin.x), origin.y + f * (last_u.y - origin.y)};
        store(0, i, qr_refine_alignment(image, p.x, p.y, symbol));
      } else if (i > 0 && j > 0) {
        const QrPoint p = project(coord(i), coord(j));
        const QrPoint r = qr_refine_alignment(image, p.x, p.y, symbol);
        store(j, i, r);
        // A position that is not finite is never trusted either.
        if (!(std::fabs(r.x - p.x) <= 2.0f) || !(std::fabs(r.y - p.y) <= 2.0f)) {
          symbol->alignment_ok = 0;
        }
      }
    }
  }
  return symbol->alignment_ok == 1;
}

bool qr_locate_alignment(const QrImage* image, QrSymbol* symbol, QrAlignmentGrid* grid) {
  const int version = symbol->version_estimate;
  qr_fill_alignment_grid(version, grid);
  qr_fit_frame(image, symbol);
  const float n = static_cast<float>(qr_symbol_size(version) - 1);
  const QrPoint tr{symbol->finder_tr[0], symbol->finder_tr[1]};
  const QrPoint bl{symbol->finder_bl[0], symbol->finder_bl[1]};

  if (qr_find_alignment_patterns(image, symbol, grid)) {
    const QrMatrix3 to_image = qr_symbol_module_to_image(*symbol);
    QrPoint p{};
    QrPoint s{};
    qr_mat_apply(&p, QrPoint{n - 3.0f, 3.0f}, to_image);
    qr_mat_apply(&s, QrPoint{3.0f, n - 3.0f}, to_image);
    const bool tr_ok = std::fabs(p.x - tr.x) < 1.0f && std::fabs(p.y - tr.y) < 1.0f;
    const bool bl_ok = std::fabs(s.x - bl.x) < 1.0f && std::fabs(s.y - bl.y) < 1.0f;
    if (!tr_ok || !bl_ok) symbol->alignment_ok = 0;
  }
  return symbol->alignment_ok == 1;
}

}  // namespace qrscan
