// Notation shared by the grid builders.
#pragma once

#include "core/qr_geometry.h"
#include "core/qr_numeric.h"
#include "core/qr_records.h"

namespace qrscan {

namespace qr_grid_detail {

inline QrPoint point_of(const float p[2]) { return QrPoint{p[0], p[1]}; }

// From image point p, dv modules toward finder_bl and du modules toward
// finder_tr, `pitch` pixels per module. Callers move along one axis at a time.
inline QrPoint off(const QrSymbol& s, QrPoint p, int dv, int du, float pitch) {
  return qr_offset_point(QrOffsetFrame{s.down_y, s.down_x, pitch, p.x, p.y}, dv, -du);
}

// Whole-pixel distance over n modules.
inline float pitch(QrPoint p, QrPoint q, int n) { return qr_module_pitch(p, q, n); }

// module_to_image of the grid point (u, v).
inline QrPoint to_image(const QrSymbol& s, float u, float v) {
  QrPoint out{};
  qr_mat_apply(&out, QrPoint{u, v}, qr_symbol_module_to_image(s));
  return out;
}

inline void set_line(QrGridTable* t, int slot, QrPoint a, QrPoint b) {
  if (slot < 0 || slot >= kQrGridCapacity) return;
  t->slots[slot] = QrGridLine{a.x, a.y, b.x, b.y};
}

// coord[1] - coord[0] as the alignment scratch holds it (first value of node
// [1][0] minus that of node [0][0]), truncated; 0 when not representable.
inline int first_node_distance(const QrAlignmentGrid& g) {
  int32_t d = 0;
  if (!qr_trunc_to_int(g.module_pos[1][0][0] - g.module_pos[0][0][0], &d)) return 0;
  return d;
}

}  // namespace qr_grid_detail

}  // namespace qrscan
