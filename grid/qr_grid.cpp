/*
 * Turns a symbol's finder centres and alignment patterns into straight sampling lines, each stored
 * in the grid table as two image points. qr_lay_line_grid locates the alignment patterns where the
 * version has them, then hands over to one builder per version class. The two builders here lay a
 * single region, row lines before column lines. The region functions tell how alignment
 * coordinates cut a larger symbol and which slot each cut line takes.
 */
#include "grid/qr_grid.h"

#include "core/qr_tables.h"
#include "grid/qr_alignment.h"
#include "grid/qr_frame.h"
#include "grid/qr_grid_internal.h"

namespace qrscan {

using qr_grid_detail::off;
using qr_grid_detail::pitch;
using qr_grid_detail::point_of;
using qr_grid_detail::set_line;
using qr_grid_detail::to_image;

int qr_region_count(int version) {
  if (version < 14 || version > kQrMaxVersion) return 0;
  if (version <= 20) return 3;
  if (version <= 27) return 4;
  if (version <= 34) return 5;
  return 6;
}

// Region 0 starts at the symbol's edge, not at the first alignment coordinate.
int qr_region_first(int version, int k) { return k == 0 ? 0 : qr_alignment_coord(version, k); }

int qr_region_modules(int version, int k) {
  const int m = qr_region_count(version);
  if (k < 0 || k >= m) return 0;
  if (k == 0) return qr_alignment_coord(version, 1);
  if (k < m - 1) return qr_alignment_coord(version, k + 1) - qr_alignment_coord(version, k);
  // The last alignment coordinate is the seventh module from the far edge, hence the 7. Version
  // 14, with coordinates 6, 26, 46 and 66, gets 26 + 20 + 27 = 73 modules, the whole symbol.
  return qr_alignment_coord(version, m) - qr_alignment_coord(version, m - 1) + 7;
}

int qr_grid_line_index(int version, int r, int c, QrGridFamily family, int k) {
  const int m = qr_region_count(version);
  if (m == 0) return -1;
  const int size = qr_symbol_size(version);
  if (family == QR_FAMILY_A) return c * size + qr_region_first(version, r) + k;
  // Family B follows the m * size slots of family A. In version 14 (m = 3, size 73), column 46 in
  // region row 1 has slot (3 + 1) * 73 + 46 = 338.
  return (m + r) * size + qr_region_first(version, c) + k;
}

void qr_grid_build_v1(QrSymbol* symbol, const QrImage* image, QrGridTable* table) {
  qr_grid_model_reset(&symbol->grid_model, 20.0f);
  const QrPoint tl = point_of(symbol->finder_tl);
  const QrPoint bl = point_of(symbol->finder_bl);
  const QrPoint tr = point_of(symbol->finder_tr);
  // Finder centres lie at modules 3 and 17 of 21, so 14 apart.
  const float pv = pitch(tl, bl, 14);
  const float pu = pitch(tl, tr, 14);
  const QrSymbol& s = *symbol;
  // Three modules outward along both axes reach the corner modules' centres: a is (0, 0), b is (0,
  // 20), c is (20, 0).
  const QrPoint a = off(s, off(s, tl, -3, 0, pv), 0, -3, pu);
  const QrPoint b = off(s, off(s, bl, +3, 0, pv), 0, -3, pu);
  const QrPoint c = off(s, off(s, tr, -3, 0, pv), 0, +3, pu);
  qr_fit_grid_model(&symbol->grid_model, a, c, b);
  qr_build_transforms(symbol);
  qr_fit_far_v_edge(symbol, image);
  qr_fit_far_u_edge(symbol, image);

  const int lines = 4 * symbol->version_estimate + 17;
  table->rows = 1;
  table->cols = 1;
  table->lines = lines;
  for (int k = 0; k < lines; ++k) {
    const float fk = static_cast<float>(k);
    // s refers to *symbol, so these points use the transforms as the edge fits left them.
    set_line(table, k, to_image(s, 0.0f, fk), to_image(s, 20.0f, fk));
    set_line(table, lines + k, to_image(s, fk, 0.0f), to_image(s, fk, 20.0f));
  }
}

void qr_grid_build_v2_6(QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table) {
  const QrSymbol& s = *symbol;
  const int size = qr_symbol_size(s.version_estimate);
  const QrPoint tl = point_of(s.finder_tl);
  const QrPoint bl = point_of(s.finder_bl);
  const QrPoint tr = point_of(s.finder_tr);
  const QrPoint n11 = point_of(grid->image_pos[1][1]);

  const int first = qr_grid_detail::first_node_distance(*grid);
  // In version 2 the alignment coordinates are 6 and 18, so first is 12: the finder centres are 18
  // apart (3 to 21) and the node is 15 from row or column 3.
  const int finder_span = first + 6;
  const int to_node = first + 3;
  const float pv = pitch(tl, bl, finder_span);
  const float pu = pitch(tl, tr, finder_span);
  // The right and bottom sides get their own pitch, measured from a finder point shifted into line
  // with the node, because scale can change across the symbol.
  const float p_right = pitch(off(s, tr, 0, -3, pu), n11, to_node);
  const float p_bottom = pitch(off(s, bl, -3, 0, pv), n11, to_node);

  const QrPoint p00 = off(s, off(s, tl, -3, 0, pv), 0, -3, pu);
  const QrPoint p10 = off(s, off(s, tr, -3, 0, p_right), 0, +3, pu);
  const QrPoint p01 = off(s, off(s, bl, +3, 0, pv), 0, -3, p_bottom);
  // The node lies at size - 7, so six more modules reach the last one's centre.
  const QrPoint p11 = off(s, off(s, n11, +6, 0, p_right), 0, +6, p_bottom);

  table->rows = 1;
  table->cols = 1;
  table->lines = size;
  const float far = static_cast<float>(qr_symbol_size(s.version_estimate) - 1);
  auto lerp = [](QrPoint a, QrPoint b, float t) {
    return QrPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  };
  for (int k = 0; k < size; ++k) {
    const float fk = static_cast<float>(k);
    // At 0, lines join points spaced evenly along the edges between the four corners; otherwise
    // both ends come from the symbol's transform.
    if (s.alignment_ok == 0) {
      const float t = fk / far;
      set_line(table, k, lerp(p00, p01, t), lerp(p10, p11, t));
      set_line(table, size + k, lerp(p00, p10, t), lerp(p01, p11, t));
    } else {
      set_line(table, k, to_image(s, 0.0f, fk), to_image(s, far, fk));
      set_line(table, size + k, to_image(s, fk, 0.0f), to_image(s, fk, far));
    }
  }
}

void qr_lay_line_grid(const QrImage* image, QrSymbol* frame, QrAlignmentGrid* alignment,
                      QrGridTable* table) {
  // Must precede the builders, which read node positions from *alignment.
  if (frame->version > 1) qr_locate_alignment(image, frame, alignment);
  if (frame->version == 1) {
    qr_grid_build_v1(frame, image, table);
  } else if (frame->version <= 6) {
    qr_grid_build_v2_6(frame, alignment, table);
  } else if (frame->version <= 13) {
    qr_grid_build_v7_13(frame, alignment, table);
  } else {
    qr_grid_build_v14_40(frame, alignment, table);
  }
}

}  // namespace qrscan
