/*
 * Maps picture positions onto a square grid and back with 3 x 3 projective matrices, and supplies
 * the small length, vector and line helpers around them. qr_grid_model_reset comes first, since
 * qr_fit_grid_model reads the span it sets and fills in only some of the parameters, from three
 * points. qr_build_transforms then turns the model into two matrices stored in the symbol.
 * Matrices are row-major and act on row vectors, so in a product the left factor takes effect
 * first.
 */
#include "core/qr_geometry.h"

#include <cmath>

namespace qrscan {

namespace {

// Pixel offsets truncated toward zero. Offsets beyond 2^30 pixels (or not
// finite) cannot come from a picture the readers accept; they are clamped so
// that the 64-bit sum of squares cannot overflow.
int64_t truncate_offset(float d) {
  constexpr float kLimit = 1073741824.0f;
  // Written as a negated comparison so that NaN, for which every ordering test is false, also
  // returns here and never reaches the integer cast.
  if (!(d > -kLimit)) return -static_cast<int64_t>(kLimit);
  if (!(d < kLimit)) return static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(d);
}

// The length of the truncated offset, rounded down to a whole number: (3.9, 4.2) becomes (3, 4)
// and gives 5, while (2, 2) has the sum 8 and gives 2.
float whole_length(float dx, float dy) {
  const int64_t ix = truncate_offset(dx);
  const int64_t iy = truncate_offset(dy);
  const int64_t sum = ix * ix + iy * iy;
  // The sum can reach 2^61, more than a double holds exactly, so the root may be off; the two
  // loops move it to the exact integer floor.
  auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(sum)));
  while (root * root > sum) --root;
  while ((root + 1) * (root + 1) <= sum) ++root;
  return static_cast<float>(root);
}

}  // namespace

float qr_segment_length(const QrSegment& s) { return whole_length(s.x1 - s.x0, s.y1 - s.y0); }

float qr_point_distance(QrPoint p, QrPoint q) { return whole_length(p.x - q.x, p.y - q.y); }

void qr_mat_identity(QrMatrix3* m) { *m = QrMatrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

void qr_mat_copy(QrMatrix3* dst, const QrMatrix3& src) { *dst = src; }

// The offsets go in the bottom row, which is what fixes the row-vector convention for all the
// other builders.
void qr_mat_translate(QrMatrix3* m, float tx, float ty) {
  qr_mat_identity(m);
  m->m[6] = tx;
  m->m[7] = ty;
}

void qr_mat_rotate(QrMatrix3* m, float s, float c) {
  qr_mat_identity(m);
  m->m[0] = c;
  m->m[1] = s;
  m->m[3] = -s;
  m->m[4] = c;
}

void qr_mat_scale(QrMatrix3* m, float sx, float sy) {
  qr_mat_identity(m);
  m->m[0] = sx;
  m->m[4] = sy;
}

// Gives x + hx * y and y + hy * x.
void qr_mat_shear(QrMatrix3* m, float hx, float hy) {
  qr_mat_identity(m);
  m->m[3] = hx;
  m->m[1] = hy;
}

// Turns a trapezoid whose height is a at x = 0 and b at x = n into a square of side n. With a = 10
// and b = n = 20, (0, 10) goes to (0, 20), and (20, 20) goes to (40, 40, 2), which is (20, 20)
// after the division by the third coordinate. Equal a, b and n give the identity.
void qr_mat_keystone_u(QrMatrix3* m, float a, float b, float n) {
  qr_mat_identity(m);
  m->m[0] = b / a;
  m->m[4] = n / a;
  m->m[2] = (b - a) / (a * n);
}

void qr_mat_keystone_v(QrMatrix3* m, float a, float b, float n) {
  qr_mat_identity(m);
  m->m[4] = b / a;
  m->m[0] = n / a;
  m->m[5] = (b - a) / (a * n);
}

void qr_mat_multiply(QrMatrix3* dst, const QrMatrix3& a, const QrMatrix3& b) {
  // Collected in a local, so dst may be the same matrix as a or b.
  QrMatrix3 r{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += a.m[3 * row + k] * b.m[3 * k + col];
      r.m[3 * row + col] = sum;
    }
  }
  *dst = r;
}

// Appends b: it acts on the result of what m already does.
void qr_mat_multiply_in_place(QrMatrix3* m, const QrMatrix3& b) {
  const QrMatrix3 copy = *m;
  qr_mat_multiply(m, copy, b);
}

float qr_mat_determinant(const QrMatrix3& mat) {
  const float* m = mat.m;
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[6] * m[4]);
}

int qr_mat_inverse(QrMatrix3* dst, const QrMatrix3& src) {
  const float det = qr_mat_determinant(src);
  // The negated test also rejects a NaN determinant. The caller then gets the identity and 0, so
  // dst is written either way.
  if (!(std::fabs(det) >= kQrEpsilon)) {
    qr_mat_identity(dst);
    return 0;
  }
  const float* m = src.m;
  QrMatrix3 r{};
  // The transposed cofactors over the determinant; the third column is worked out in full because
  // the keystone matrices use it.
  r.m[0] = (m[8] * m[4] - m[7] * m[5]) / det;
  r.m[1] = -(m[8] * m[1] - m[2] * m[7]) / det;
  r.m[2] = (m[1] * m[5] - m[4] * m[2]) / det;
  r.m[3] = -(m[8] * m[3] - m[6] * m[5]) / det;
  r.m[4] = (m[8] * m[0] - m[2] * m[6]) / det;
  r.m[5] = -(m[5] * m[0] - m[3] * m[2]) / det;
  r.m[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  r.m[7] = -(m[7] * m[0] - m[1] * m[6]) / det;
  r.m[8] = (m[4] * m[0] - m[3] * m[1]) / det;
  *dst = r;
  return 1;
}

void qr_mat_apply_in_place(QrPoint* p, const QrMatrix3& m) { qr_mat_apply(p, *p, m); }

void qr_vec_add(QrPoint* p, QrPoint v) {
  p->x += v.x;
  p->y += v.y;
}

void qr_vec_sum(QrPoint* out, QrPoint p, QrPoint v) { *out = QrPoint{p.x + v.x, p.y + v.y}; }

void qr_vec_scale(QrPoint* out, QrPoint v, float f) { *out = QrPoint{f * v.x, f * v.y}; }

// Returns the length from before the scaling, with its fraction, unlike qr_point_distance.
float qr_vec_normalize(QrPoint* v) {
  const float len = std::sqrt(v->x * v->x + v->y * v->y);
  v->x /= len;
  v->y /= len;
  return len;
}

QrPoint qr_point_along(const QrLine& line, float t) {
  return QrPoint{line.x + t * line.dx, line.y + t * line.dy};
}

int qr_line_intersect(QrPoint* out, const QrLine& l1, const QrLine& l2) {
  // The cross product of the directions, 0 for parallel lines. It grows with the length of both
  // direction vectors, so the cutoff is not one of angle alone. On a return of 0, out is left
  // untouched.
  const float c = l1.dy * l2.dx - l1.dx * l2.dy;
  if (!(std::fabs(c) >= kQrEpsilon)) return 0;
  const float t = (l2.dx * (l2.y - l1.y) - l2.dy * (l2.x - l1.x)) / c;
  *out = qr_point_along(l1, t);
  return 1;
}

// The distance is already a whole number before the division: 64.9 pixels over 21 modules gives 64
// / 21, about 3.05.
float qr_module_pitch(QrPoint p, QrPoint q, int n) {
  return qr_point_distance(p, q) / static_cast<float>(n);
}

void qr_grid_model_reset(QrGridModel* model, float span) {
  model->offset_x = 0.0f;
  model->offset_y = 0.0f;
  model->shear_x = 0.0f;
  model->shear_y = 0.0f;
  model->scale_x = 1.0f;
  model->scale_y = 1.0f;
  model->span = span;
  // Far edges equal to the span make both keystone steps the identity.
  model->far_u_start = span;
  model->far_u_end = span;
  model->far_v_start = span;
  model->far_v_end = span;
  // The rotation sine and cosine stay as they were; they are read only when this flag is 1.
  model->use_rotation = 0;
}

namespace {

void store(float* dst, const QrMatrix3& m) {
  for (int i = 0; i < 9; ++i) dst[i] = m.m[i];
}

QrMatrix3 load(const float* src) {
  QrMatrix3 m{};
  for (int i = 0; i < 9; ++i) m.m[i] = src[i];
  return m;
}

}  // namespace

QrMatrix3 qr_symbol_image_to_module(const QrSymbol& symbol) { return load(symbol.image_to_module); }

QrMatrix3 qr_symbol_module_to_image(const QrSymbol& symbol) { return load(symbol.module_to_image); }

void qr_build_image_to_module(QrSymbol* symbol) {
  const QrGridModel& g = symbol->grid_model;
  QrMatrix3 result{};
  QrMatrix3 step{};
  // Moves the model's origin to (0, 0) first, since the later steps all leave that point in place.
  qr_mat_translate(&result, g.offset_x, g.offset_y);
  if (g.use_rotation == 1) {
    qr_mat_rotate(&step, g.rotation_sin, g.rotation_cos);
    qr_mat_multiply_in_place(&result, step);
  }
  qr_mat_shear(&step, g.shear_x, 0.0f);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_shear(&step, 0.0f, g.shear_y);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_scale(&step, g.scale_x, g.scale_y);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_keystone_u(&step, g.far_v_start, g.far_v_end, g.span);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_keystone_v(&step, g.far_u_start, g.far_u_end, g.span);
  qr_mat_multiply_in_place(&result, step);
  store(symbol->image_to_module, result);
}

// Undoes the steps of qr_build_image_to_module in reverse order, so a change to one order must be
// made in the other. The keystones go through the general inverse; the other steps are undone by
// negated or reciprocal parameters.
void qr_build_module_to_image(QrSymbol* symbol) {
  const QrGridModel& g = symbol->grid_model;
  QrMatrix3 result{};
  QrMatrix3 step{};
  QrMatrix3 keystone{};
  qr_mat_keystone_v(&keystone, g.far_u_start, g.far_u_end, g.span);
  qr_mat_inverse(&result, keystone);
  qr_mat_keystone_u(&keystone, g.far_v_start, g.far_v_end, g.span);
  qr_mat_inverse(&step, keystone);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_scale(&step, 1.0f / g.scale_x, 1.0f / g.scale_y);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_shear(&step, 0.0f, -g.shear_y);
  qr_mat_multiply_in_place(&result, step);
  qr_mat_shear(&step, -g.shear_x, 0.0f);
  qr_mat_multiply_in_place(&result, step);
  if (g.use_rotation == 1) {
    qr_mat_rotate(&step, -g.rotation_sin, g.rotation_cos);
    qr_mat_multiply_in_place(&result, step);
  }
  qr_mat_translate(&step, -g.offset_x, -g.offset_y);
  qr_mat_multiply_in_place(&result, step);
  store(symbol->module_to_image, result);
}

void qr_build_transforms(QrSymbol* symbol) {
  qr_build_image_to_module(symbol);
  qr_build_module_to_image(symbol);
}

// Chooses parameters that send o to (0, 0), pu to (span, 0) and pv to (0, span).
void qr_fit_grid_model(QrGridModel* model, QrPoint o, QrPoint pu, QrPoint pv) {
  const QrPoint dv{pv.x - o.x, pv.y - o.y};
  const QrPoint du{pu.x - o.x, pu.y - o.y};
  // The shear form divides by this height, so a nearly level o-pv edge takes the rotation form
  // instead.
  if (std::fabs(pv.y - o.y) >= 3.0f) {
    const float k = (o.x - pv.x) / (pv.y - o.y);
    // The width left once the x shear has brought pv to x = 0. With o = (0, 0), pu = (42, 20), pv
    // = (4, 40) and span 20, k is -0.1 and w is 40; shear_y of -0.5 then brings pu to y = 0, and
    // both scales are 0.5.
    const float w = du.x + k * du.y;
    model->shear_x = k;
    model->shear_y = (o.y - pu.y) / w;
    model->scale_x = model->span / w;
    model->scale_y = model->span / (pv.y - o.y);
  } else {
    // The shears are not set here and keep their reset value of 0. The rotation turns the o-pu
    // edge onto the positive x axis: for du = (0, 50) the sine is -1 and the cosine 0, giving (50,
    // 0).
    model->use_rotation = 1;
    const float lu = std::sqrt(du.x * du.x + du.y * du.y);
    const float lv = std::sqrt(dv.x * dv.x + dv.y * dv.y);
    model->rotation_sin = -du.y / lu;
    model->rotation_cos = du.x / lu;
    model->scale_x = model->span / lu;
    model->scale_y = model->span / lv;
  }
  model->offset_x = -o.x;
  model->offset_y = -o.y;
}

}  // namespace qrscan
