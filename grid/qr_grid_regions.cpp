// Builders for symbols with a lattice of alignment patterns (versions 7 and
// up): the symbol is cut into regions whose corners are lattice nodes, and
// every region gets its own rows and columns of lines.
#include <cmath>

#include "core/qr_tables.h"
#include "grid/qr_grid.h"
#include "grid/qr_grid_internal.h"

namespace qrscan {

using qr_grid_detail::off;
using qr_grid_detail::pitch;
using qr_grid_detail::point_of;
using qr_grid_detail::set_line;
using qr_grid_detail::to_image;

// The model is first fitted to o, pu and pv alone, and the transforms built from it measure where
// pu, pv and pd land in module coordinates. Those readings go into the far fields before the
// transforms are built again. The symbol holds one grid model, so write a region's lines with
// to_image before fitting the next region.
void qr_fit_grid_model4(QrSymbol* symbol, QrPoint o, QrPoint pu, QrPoint pv, QrPoint pd,
                        float span) {
  QrGridModel* model = &symbol->grid_model;
  qr_grid_model_reset(model, span);
  qr_fit_grid_model(model, o, pu, pv);
  qr_build_transforms(symbol);
  // Held by value, so the points are measured with the three-point transforms even while the
  // model's fields change below.
  const QrMatrix3 to_module = qr_symbol_image_to_module(*symbol);
  QrPoint mv{};
  QrPoint mu{};
  QrPoint md{};
  qr_mat_apply(&mv, pv, to_module);
  qr_mat_apply(&mu, pu, to_module);
  qr_mat_apply(&md, pd, to_module);
  model->far_v_start = mv.y;
  model->far_u_start = mu.x;
  model->far_u_end = md.x;
  model->far_v_end = md.y;
  qr_build_transforms(symbol);
}

namespace {

// One stepped region: the pitches along its four sides and the start points
// of its lines' near and far ends.
struct SteppedRegion {
  float p_left;    // along v, low-u side
  float p_right;   // along v, high-u side
  float p_top;     // along u, low-v side
  float p_bottom;  // along u, high-v side
  // No fourth corner is kept: row ends step down from top_right and column ends step across from
  // bottom_left.
  QrPoint top_left;
  QrPoint top_right;
  QrPoint bottom_left;
};

// Row k joins points stepped separately down the two sides, each with its own pitch, so rows need
// not be parallel when perspective makes one side longer.
QrPoint row_start(const QrSymbol& s, const SteppedRegion& g, int k) {
  return off(s, g.top_left, k, 0, g.p_left);
}
QrPoint row_end(const QrSymbol& s, const SteppedRegion& g, int k) {
  return off(s, g.top_right, k, 0, g.p_right);
}
QrPoint column_start(const QrSymbol& s, const SteppedRegion& g, int k) {
  return off(s, g.top_left, 0, k, g.p_top);
}
QrPoint column_end(const QrSymbol& s, const SteppedRegion& g, int k) {
  return off(s, g.bottom_left, 0, k, g.p_bottom);
}

// Lattice node N(i, j) at u = coord[j], v = coord[i]; three corners are the
// finder centres.
struct Lattice {
  const QrSymbol* symbol;
  const QrAlignmentGrid* grid;
  int m;

  // The finder cases come first, so the grid's own entries for these nodes are not read. A finder
  // centre lies 3 modules further out than the lattice coordinate, which is why spans ending on
  // one get + 3 in the builders.
  QrPoint operator()(int i, int j) const {
    if (i == 0 && j == 0) return point_of(symbol->finder_tl);
    if (i == 0 && j == m) return point_of(symbol->finder_tr);
    if (i == m && j == 0) return point_of(symbol->finder_bl);
    // image_pos is read for indices 0 to 6 each way; nodes beyond that give the point (0, 0).
    if (i < 0 || j < 0 || i > 6 || j > 6) return QrPoint{};
    return point_of(grid->image_pos[i][j]);
  }
};

}  // namespace

void qr_grid_build_v7_13(QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table) {
  // A reference, not a copy: to_image must see the transforms that each fit below writes into the
  // symbol.
  const QrSymbol& s = *symbol;
  const int size = qr_symbol_size(s.version_estimate);
  // Version 7 has size 45 and lattice coordinates 6, 22 and 38, so lines is 23 (modules 0 to 22)
  // and d is 16. The middle line, 22, is written for the regions on both sides of it.
  const int lines = size / 2 + 1;
  const int d = qr_grid_detail::first_node_distance(*grid);
  const Lattice node{symbol, grid, 2};
  const QrPoint tl = node(0, 0);
  const QrPoint tr = node(0, 2);
  const QrPoint bl = node(2, 0);

  table->rows = 2;
  table->cols = 2;
  table->lines = lines;

  auto write_stepped = [&](int region, const SteppedRegion& g) {
    // Regions are numbered row * 2 + column and take 2 * lines slots each, rows before columns;
    // with 23 lines, region 2 starts at slot 92.
    const int base = 2 * region * lines;
    for (int k = 0; k < lines; ++k) {
      set_line(table, base + k, row_start(s, g, k), row_end(s, g, k));
      set_line(table, base + lines + k, column_start(s, g, k), column_end(s, g, k));
    }
  };

  // Region (0, 0).
  {
    SteppedRegion g{};
    // The two inner sides run between lattice nodes and come first, because their pitches move the
    // nodes into line with the finder centre for the outer sides.
    g.p_right = pitch(node(0, 1), node(1, 1), d);
    g.p_bottom = pitch(node(1, 0), node(1, 1), d);
    // In version 7 this goes from (u, v) = (3, 22) to the finder centre at (3, 3), 19 modules or d
    // + 3.
    g.p_left = pitch(off(s, node(1, 0), 0, -3, g.p_bottom), tl, d + 3);
    g.p_top = pitch(off(s, node(0, 1), -3, 0, g.p_right), tl, d + 3);
    // The corner of the symbol, module (0, 0), is 3 modules out from the finder centre each way;
    // the nodes at coordinate 6 need 6 modules to reach the edge.
    g.top_left = off(s, off(s, tl, -3, 0, g.p_left), 0, -3, g.p_top);
    g.top_right = off(s, node(0, 1), -6, 0, g.p_right);
    g.bottom_left = off(s, node(1, 0), 0, -6, g.p_bottom);
    write_stepped(0, g);
  }
  // Region (1, 0).
  {
    SteppedRegion g{};
    g.p_top = pitch(node(1, 0), node(1, 1), d);
    g.p_right = pitch(node(1, 1), node(2, 1), d);
    g.p_left = pitch(off(s, node(1, 0), 0, -3, g.p_top), bl, d + 3);
    // Uses p_left from the line above to lift the finder centre 3 modules onto the row of N(2, 1),
    // so the order of these two matters.
    g.p_bottom = pitch(off(s, bl, -3, 0, g.p_left), node(2, 1), d + 3);
    g.top_left = off(s, node(1, 0), 0, -6, g.p_top);
    g.top_right = node(1, 1);
    g.bottom_left = off(s, off(s, bl, 0, -3, g.p_bottom), +3, 0, g.p_left);
    write_stepped(2, g);
  }
  const float far = static_cast<float>(lines - 1);
  // Region (0, 1), fitted from the centre node: the model's first coordinate
  // runs up toward v = 3, its second toward u = size - 4, so its rows come out
  // last row first.
  {
    // Both points are moved 3 modules outward to line up with the top-right finder centre, so the
    // four points form a square of d + 3 modules a side.
    const QrPoint pu = off(s, node(0, 1), -3, 0, pitch(node(0, 1), node(1, 1), d));
    const QrPoint pv = off(s, node(1, 2), 0, +3, pitch(node(1, 1), node(1, 2), d));
    qr_fit_grid_model4(symbol, node(1, 1), pu, pv, tr, static_cast<float>(d + 3));
    for (int k = 0; k < lines; ++k) {
      const float fk = static_cast<float>(k);
      set_line(table, 3 * lines + k, to_image(s, 0.0f, fk), to_image(s, far, fk));
      // fk counts upward from the centre row, so k = 0 fills the region's last row slot and k =
      // lines - 1 its first, the symbol's top row.
      set_line(table, 3 * lines - 1 - k, to_image(s, fk, 0.0f), to_image(s, fk, far));
    }
  }
  // Region (1, 1), fitted between four alignment nodes; its lines run on past
  // N(2, 2) to the symbol edge.
  {
    qr_fit_grid_model4(symbol, node(1, 1), node(1, 2), node(2, 1), node(2, 2),
                       static_cast<float>(d));
    for (int k = 0; k < lines; ++k) {
      const float fk = static_cast<float>(k);
      set_line(table, 6 * lines + k, to_image(s, 0.0f, fk), to_image(s, far, fk));
      set_line(table, 7 * lines + k, to_image(s, fk, 0.0f), to_image(s, fk, far));
    }
  }
}

void qr_grid_build_v14_40(const QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table) {
  const QrSymbol& s = *symbol;
  const int version = s.version_estimate;
  const int size = qr_symbol_size(version);
  const int m = grid->node_count - 1;
  const Lattice node{symbol, grid, m};
  const QrPoint tl = node(0, 0);
  const QrPoint tr = node(0, m);
  const QrPoint bl = node(m, 0);
  // Spacing is taken per gap because it can differ: version 32 has 28 modules between its first
  // two coordinates and 26 between the others.
  auto dist = [&](int i) {
    return qr_alignment_coord(version, i + 1) - qr_alignment_coord(version, i);
  };

  table->rows = m;
  table->cols = m;
  table->lines = size;  // not read for these versions
  // Keeps r + 1 and c + 1 within the 7 x 7 lattice; the table then keeps its header values but
  // gets no lines.
  if (m < 1 || m > 6) return;

  for (int c = 0; c < m; ++c) {
    for (int r = 0; r < m; ++r) {
      SteppedRegion g{};
      // Values for a region bounded by alignment nodes. The branches below replace those that
      // touch a finder centre or must reach the symbol edge.
      g.p_left = pitch(node(r, c), node(r + 1, c), dist(r));
      g.p_right = pitch(node(r, c + 1), node(r + 1, c + 1), dist(r));
      g.p_top = pitch(node(r, c), node(r, c + 1), dist(c));
      g.p_bottom = pitch(node(r + 1, c), node(r + 1, c + 1), dist(c));
      g.top_left = node(r, c);
      g.top_right = node(r, c + 1);
      g.bottom_left = node(r + 1, c);

      const bool top = r == 0;
      const bool bottom = r == m - 1;
      const bool left = c == 0;
      const bool right = c == m - 1;
      if (top && left) {
        // p_bottom and p_right from above are still valid here, since neither of these sides
        // touches a finder.
        g.p_left = pitch(off(s, node(1, 0), 0, -3, g.p_bottom), tl, dist(0) + 3);
        g.p_top = pitch(off(s, node(0, 1), -3, 0, g.p_right), tl, dist(0) + 3);
        g.top_left = off(s, off(s, tl, -3, 0, g.p_left), 0, -3, g.p_top);
        g.top_right = off(s, node(0, 1), -6, 0, g.p_right);
        g.bottom_left = off(s, node(1, 0), 0, -6, g.p_bottom);
      } else if (top && right) {
        g.p_top = pitch(tr, off(s, node(0, m - 1), -3, 0, g.p_left), dist(m - 1) + 3);
        // Needs the corrected p_top from the line before to bring the finder centre back onto the
        // column of N(1, m). In version 14 that side runs from v = 3 to 26, 23 modules.
        g.p_right = pitch(off(s, tr, 0, -3, g.p_top), node(1, m), dist(0) + 3);
        g.top_left = off(s, node(0, m - 1), -6, 0, g.p_left);
        g.top_right = off(s, off(s, tr, -3, 0, g.p_right), 0, +3, g.p_top);
      } else if (top) {
        // Between the finders only the start of the region moves, from coordinate 6 to the top
        // edge; the pitches stay those of the nodes.
        g.top_left = off(s, node(0, c), -6, 0, g.p_left);
        g.top_right = off(s, node(0, c + 1), -6, 0, g.p_right);
      } else if (bottom && left) {
        g.p_left = pitch(off(s, node(m - 1, 0), 0, -3, g.p_top), bl, dist(m - 1) + 3);
        // p_left must already be corrected, as it lifts the finder centre onto the row of N(m, 1).
        g.p_bottom = pitch(off(s, bl, -3, 0, g.p_left), node(m, 1), dist(0) + 3);
        g.top_left = off(s, node(m - 1, 0), 0, -6, g.p_top);
        g.bottom_left = off(s, off(s, bl, 0, -3, g.p_bottom), +3, 0, g.p_left);
      } else if (bottom && right) {
        // The last coordinate is 6 modules short of the last module (66 and 72 in version 14), so
        // the far ends are pushed out to the edge.
        g.top_right = off(s, node(m - 1, m), 0, +6, g.p_top);
        g.bottom_left = off(s, node(m, m - 1), +6, 0, g.p_left);
      } else if (bottom) {
        g.bottom_left = off(s, node(m, c), +6, 0, g.p_left);
      } else if (left) {
        g.top_left = off(s, node(r, 0), 0, -6, g.p_top);
        g.bottom_left = off(s, node(r + 1, 0), 0, -6, g.p_bottom);
      } else if (right) {
        g.top_right = off(s, node(r, m), 0, +6, g.p_top);
      }

      const int rows = qr_region_modules(version, r);
      // Lines are stepped from the start corner at the side's pitch, so rows past a node simply
      // continue it.
      for (int k = 0; k < rows; ++k) {
        set_line(table, qr_grid_line_index(version, r, c, QR_FAMILY_A, k), row_start(s, g, k),
                 row_end(s, g, k));
      }
      const int cols = qr_region_modules(version, c);
      for (int k = 0; k < cols; ++k) {
        set_line(table, qr_grid_line_index(version, r, c, QR_FAMILY_B, k), column_start(s, g, k),
                 column_end(s, g, k));
      }
    }
  }
}

}  // namespace qrscan
