// Geometry shared by finder location and the grid stages: points, segments with
// whole-pixel lengths, the module-offset step, 3x3 matrices, lines, and the
// grid model with its transforms. All single precision.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/qr_records.h"

namespace qrscan {

struct QrPoint {
  float x;
  float y;
};

struct QrSegment {
  float x0;
  float y0;
  float x1;
  float y1;
};

// Offsets truncated to 64-bit integers, square root truncated: a whole number
// of pixels.
float qr_segment_length(const QrSegment& s);
float qr_point_distance(QrPoint p, QrPoint q);

// Module-offset step from a reference point along the finder "down" vector.
struct QrOffsetFrame {
  float down_y;
  float down_x;
  float step;
  float origin_x;
  float origin_y;
};

// a counts modules along the down vector, b along (-down_y, down_x). Inline:
// the traces and the module sampler step through it point by point.
inline QrPoint qr_offset_point_f(const QrOffsetFrame& frame, float a, float b) {
  const float big_a = a == 0.0f ? 0.0f : a * frame.step;
  const float big_b = b == 0.0f ? 0.0f : b * frame.step;
  return QrPoint{frame.origin_x + big_a * frame.down_x - big_b * frame.down_y,
                 frame.origin_y + big_a * frame.down_y + big_b * frame.down_x};
}

inline QrPoint qr_offset_point(const QrOffsetFrame& frame, int a, int b) {
  return qr_offset_point_f(frame, static_cast<float>(a), static_cast<float>(b));
}

// Row-vector convention: (x, y, 1) * M; translation in m[6], m[7].
struct QrMatrix3 {
  float m[9];
};

inline constexpr float kQrEpsilon = 0.00005f;

void qr_mat_identity(QrMatrix3* m);
void qr_mat_copy(QrMatrix3* dst, const QrMatrix3& src);
void qr_mat_translate(QrMatrix3* m, float tx, float ty);
void qr_mat_rotate(QrMatrix3* m, float s, float c);
void qr_mat_scale(QrMatrix3* m, float sx, float sy);
void qr_mat_shear(QrMatrix3* m, float hx, float hy);
void qr_mat_keystone_u(QrMatrix3* m, float a, float b, float n);
void qr_mat_keystone_v(QrMatrix3* m, float a, float b, float n);
void qr_mat_multiply(QrMatrix3* dst, const QrMatrix3& a, const QrMatrix3& b);
void qr_mat_multiply_in_place(QrMatrix3* m, const QrMatrix3& b);
float qr_mat_determinant(const QrMatrix3& m);
// Returns 0 (dst = identity) when |det| < 0.00005 or is not a number.
int qr_mat_inverse(QrMatrix3* dst, const QrMatrix3& src);
// Projects (x, y, 1) and divides by the third coordinate unless it is within
// the epsilon of 0. Inline, like the offset step.
inline void qr_mat_apply(QrPoint* out, QrPoint p, const QrMatrix3& mat) {
  const float* m = mat.m;
  const float x = m[0] * p.x + m[3] * p.y + m[6];
  const float y = m[1] * p.x + m[4] * p.y + m[7];
  const float w = m[2] * p.x + m[5] * p.y + m[8];
  if (std::fabs(w) > kQrEpsilon) {
    *out = QrPoint{x / w, y / w};
  } else {
    *out = QrPoint{x, y};
  }
}
void qr_mat_apply_in_place(QrPoint* p, const QrMatrix3& m);

// Vectors and lines.
struct QrLine {
  float x;
  float y;
  float dx;
  float dy;
};

void qr_vec_add(QrPoint* p, QrPoint v);
void qr_vec_sum(QrPoint* out, QrPoint p, QrPoint v);
void qr_vec_scale(QrPoint* out, QrPoint v, float f);
float qr_vec_normalize(QrPoint* v);
QrPoint qr_point_along(const QrLine& line, float t);
// Returns 0 and leaves out unchanged when the lines are parallel.
int qr_line_intersect(QrPoint* out, const QrLine& line1, const QrLine& line2);

// Grid model.
float qr_module_pitch(QrPoint p, QrPoint q, int n);
// Zero offsets and shears, unit scales, span and the four keystone fields = span,
// shear model.
void qr_grid_model_reset(QrGridModel* model, float span);
void qr_build_image_to_module(QrSymbol* symbol);
void qr_build_module_to_image(QrSymbol* symbol);
void qr_build_transforms(QrSymbol* symbol);
void qr_fit_grid_model(QrGridModel* model, QrPoint o, QrPoint pu, QrPoint pv);

// The symbol's matrices as QrMatrix3 values.
QrMatrix3 qr_symbol_image_to_module(const QrSymbol& symbol);
QrMatrix3 qr_symbol_module_to_image(const QrSymbol& symbol);

}  // namespace qrscan
