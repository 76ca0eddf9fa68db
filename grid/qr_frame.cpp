/*
 * Fits a symbol's projective grid model in two stages. First, dark-ring crossings at the three
 * finders give two edge lines, whose intersection and end points set up the model and its
 * transforms. Then each far edge is traced in the binary picture through those transforms, and a
 * line through two traced points corrects the model. The order matters: the v trace stores
 * centre_polarity, which the u trace reads, and a successful fit rebuilds the transforms the next
 * trace runs on.
 */
#include "grid/qr_frame.h"

#include <cmath>

#include "conditioning/qr_resample.h"
#include "core/qr_geometry.h"
#include "core/qr_tables.h"

namespace qrscan {

namespace {

QrPoint point_of(const float p[2]) { return QrPoint{p[0], p[1]}; }

uint8_t sample(QrBinarySampler* sampler, QrPoint p) { return qr_binary_sample(sampler, p.x, p.y); }

QrPoint offset_along(const QrOffsetFrame& frame, bool along_a, float t) {
  return along_a ? qr_offset_point_f(frame, t, 0.0f) : qr_offset_point_f(frame, 0.0f, t);
}

// First offset in [from, from + dir) (0.1-module steps) whose sample has the
// wanted colour, answered as the point one step back; the last sample point
// when none has it.
QrPoint find_transition(QrBinarySampler* sampler, const QrOffsetFrame& frame, bool along_a,
                        float from, float dir, uint8_t wanted) {
  const float step = 0.1f * dir;
  const float end = from + dir;
  QrPoint last = offset_along(frame, along_a, from);
  for (float t = from; dir > 0.0f ? t < end : t > end; t += step) {
    last = offset_along(frame, along_a, t);
    // A match on the very first sample answers a point just outside the range: from 0 with dir 1
    // gives -0.1.
    if (sample(sampler, last) == wanted) return offset_along(frame, along_a, t - step);
  }
  return last;
}

// Midpoint of the inner and outer transition of a finder pattern's outer dark
// ring, sampled from `start` along one axis: the dark search covers one module
// from t0, the light search the module after it.
QrPoint edge_point(const QrImage* image, const QrSymbol* symbol, QrPoint start, float step,
                   bool along_a, float t0, float dir) {
  const QrOffsetFrame frame{symbol->down_y, symbol->down_x, step, start.x, start.y};
  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, image);
  // Both answers lie one step before the colour change, so the midpoint leans towards the start.
  // With dark samples from 0.5 and light ones from 1.5, the answers are 0.4 and 1.4 and the
  // midpoint is 0.9.
  const QrPoint inner = find_transition(&sampler, frame, along_a, t0, dir, 1);
  const QrPoint outer = find_transition(&sampler, frame, along_a, t0 + dir, dir, 0);
  return QrPoint{(inner.x + outer.x) / 2.0f, (inner.y + outer.y) / 2.0f};
}

QrPoint apply(const QrMatrix3& m, QrPoint p) {
  QrPoint out{};
  qr_mat_apply(&out, p, m);
  return out;
}

}  // namespace

// Walks a staircase in a warped copy of module space: outward in y while the sample has the finder
// centre's colour, sideways in x otherwise. Neither coordinate ever decreases, so an inward dent
// in the edge is passed over. unwarp undoes warp (0.75 against 1.33333, 1.25 against 0.8), and
// from_warp leads from the warped space through modules to the picture.
int qr_fit_far_v_edge(QrSymbol* symbol, const QrImage* image) {
  const float n = symbol->grid_model.span;
  QrMatrix3 keystone{};
  QrMatrix3 scale{};
  QrMatrix3 warp{};
  QrMatrix3 unwarp{};
  qr_mat_keystone_u(&keystone, 100.0f, 75.0f, 100.0f);
  qr_mat_scale(&scale, 1.25f, 1.0f);
  qr_mat_multiply(&warp, keystone, scale);
  qr_mat_scale(&scale, 0.8f, 1.0f);
  qr_mat_keystone_u(&keystone, 100.0f, 133.33333f, 100.0f);
  qr_mat_multiply(&unwarp, scale, keystone);
  QrMatrix3 from_warp{};
  qr_mat_multiply(&from_warp, unwarp, qr_symbol_module_to_image(*symbol));

  // Stored before either early return, so qr_fit_far_u_edge has it even when this fit answers 0.
  symbol->centre_polarity =
      qr_binary_pixel(image, symbol->finder_tl[0], symbol->finder_tl[1]) == 1 ? -1 : 1;
  const uint8_t same = symbol->centre_polarity == -1 ? 1 : 0;
  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, image);

  QrPoint p{0.0f, n};
  QrPoint prev = p;
  QrPoint near = p;
  // Stands when the trace finds no second edge point; unwarp takes it back to the symbol's outer
  // corner.
  QrPoint far = apply(warp, QrPoint{n + 0.5f, n + 0.5f});
  while (p.x < n && p.y < 100.0f) {
    // This trace has no border test: outside the picture the sampler's own
    // answer stands.
    if (sample(&sampler, apply(from_warp, p)) == same) {
      prev = p;
      p.y += 0.1f;
    } else {
      // True only on the first sample off the symbol's colour after an outward step, which is an
      // edge hit. Sideways steps leave y equal to prev.y.
      if (std::fabs(p.y - prev.y) > kQrEpsilon) {
        // near follows the hits while each is less than a module beyond the last; from the first
        // wider gap on it stays put and far takes every later hit. Hits at x 0.5, 1.2, 2.3 and 9
        // leave near at 1.2 and far at 9.
        if (p.x - near.x >= 1.0f) {
          far = p;
        } else {
          near = p;
        }
      }
      prev = p;
      p.x += 0.1f;
    }
  }
  near = apply(unwarp, near);
  far = apply(unwarp, far);
  const float du = far.x - near.x;
  // The negated comparison also turns away a difference that is not a number.
  if (!(std::fabs(du) >= kQrEpsilon)) return 0;
  const float slope = (far.y - near.y) / du;
  const float intercept = near.y - slope * near.x;
  if (!(intercept > kQrEpsilon)) return 0;
  // The traced edge lies half a module beyond the centres of the last row. With n = 20, near (2,
  // 20.5) and far (12, 20.7), the slope is 0.02 and the intercept 20.46, so the start is 19.96 and
  // the end 20.36.
  symbol->grid_model.far_v_start = intercept - 0.5f;
  symbol->grid_model.far_v_end = slope * (n - near.x) + near.y - 0.5f;
  qr_build_transforms(symbol);
  return 1;
}

// The same trace with u and v exchanged. It needs centre_polarity from qr_fit_far_v_edge, and it
// stops at the picture's border, fitting whatever points it has by then.
int qr_fit_far_u_edge(QrSymbol* symbol, const QrImage* image) {
  const float n = symbol->grid_model.span;
  QrMatrix3 keystone{};
  QrMatrix3 scale{};
  QrMatrix3 warp{};
  QrMatrix3 unwarp{};
  qr_mat_keystone_v(&keystone, 100.0f, 75.0f, 100.0f);
  qr_mat_scale(&scale, 1.0f, 1.25f);
  qr_mat_multiply(&warp, keystone, scale);
  qr_mat_scale(&scale, 1.0f, 0.8f);
  qr_mat_keystone_v(&keystone, 100.0f, 133.33333f, 100.0f);
  qr_mat_multiply(&unwarp, scale, keystone);
  QrMatrix3 from_warp{};
  qr_mat_multiply(&from_warp, unwarp, qr_symbol_module_to_image(*symbol));

  const uint8_t same = symbol->centre_polarity == -1 ? 1 : 0;
  const float width = static_cast<float>(image->width);
  const float height = static_cast<float>(image->height);
  QrBinarySampler sampler{};
  qr_binary_sampler_init(&sampler, image);

  QrPoint p{n, 0.0f};
  QrPoint prev = p;
  QrPoint near = p;
  QrPoint far = apply(warp, QrPoint{n + 0.5f, n + 0.5f});
  while (p.y < n && p.x < 100.0f) {
    const QrPoint at = apply(from_warp, p);
    // Negated so that a position that is not finite also ends the trace.
    if (!(at.x >= 0.0f && at.y >= 0.0f && at.x < width && at.y < height)) break;
    if (sample(&sampler, at) == same) {
      prev = p;
      p.x += 0.1f;
    } else {
      if (std::fabs(p.x - prev.x) > kQrEpsilon) {
        if (p.y - near.y >= 1.0f) {
          far = p;
        } else {
          near = p;
        }
      }
      prev = p;
      p.y += 0.1f;
    }
  }
  near = apply(unwarp, near);
  far = apply(unwarp, far);
  const float dv = far.y - near.y;
  if (!(std::fabs(dv) > kQrEpsilon)) return 0;
  const float slope = (far.x - near.x) / dv;
  const float intercept = near.x - slope * near.y;
  if (!(intercept > kQrEpsilon)) return 0;
  symbol->grid_model.far_u_start = intercept - 0.5f;
  symbol->grid_model.far_u_end = slope * (n - near.y) + near.x - 0.5f;
  qr_build_transforms(symbol);
  return 1;
}

void qr_fit_frame(const QrImage* image, QrSymbol* symbol) {
  const int version = symbol->version_estimate;
  const float n = static_cast<float>(qr_symbol_size(version) - 1);
  qr_grid_model_reset(&symbol->grid_model, n);

  const QrPoint tl = point_of(symbol->finder_tl);
  const QrPoint bl = point_of(symbol->finder_bl);
  const QrPoint tr = point_of(symbol->finder_tr);
  // Finder centres sit 3 modules in from either end, hence size - 7 between them: 14 in version 1,
  // from 3 to 17.
  const float pv = qr_module_pitch(tl, bl, qr_symbol_size(version) - 7);
  const float pu = qr_module_pitch(tl, tr, qr_symbol_size(version) - 7);
  auto along_a = [&](QrPoint from, int a) {
    return qr_offset_point(QrOffsetFrame{symbol->down_y, symbol->down_x, pv, from.x, from.y}, a, 0);
  };
  auto along_b = [&](QrPoint from, int b) {
    return qr_offset_point(QrOffsetFrame{symbol->down_y, symbol->down_x, pu, from.x, from.y}, 0, b);
  };

  // Two modules from a finder's centre lies its light ring, so each search starts on light and
  // meets the outer dark ring next. e1 and e2 start on that ring already, hence t0 = 0; e3 and e4
  // reach it through t0 = 2 and -2.
  const QrPoint q = along_b(along_a(tl, -2), 2);
  const QrPoint e1 = edge_point(image, symbol, q, pv, true, 0.0f, -1.0f);
  const QrPoint e2 = edge_point(image, symbol, q, pu, false, 0.0f, 1.0f);
  const QrPoint e3 = edge_point(image, symbol, along_a(bl, 2), pu, false, 2.0f, 1.0f);
  const QrPoint e4 = edge_point(image, symbol, along_b(tr, -2), pv, true, -2.0f, -1.0f);

  // Each line joins points at two different finders, so a small error in one point turns it far
  // less than it would across a single finder.
  QrPoint dir_a{e3.x - e2.x, e3.y - e2.y};
  QrPoint dir_b{e4.x - e1.x, e4.y - e1.y};
  qr_vec_normalize(&dir_a);
  qr_vec_normalize(&dir_b);
  QrPoint corner = q;
  qr_line_intersect(&corner, QrLine{e2.x, e2.y, dir_a.x, dir_a.y},
                    QrLine{e1.x, e1.y, dir_b.x, dir_b.y});

  qr_fit_grid_model(&symbol->grid_model, corner, e4, e3);
  qr_build_transforms(symbol);
  qr_fit_far_v_edge(symbol, image);
  qr_fit_far_u_edge(symbol, image);
}

}  // namespace qrscan
