/*
 * Checks the geometry helpers with small inputs whose results can be worked out by hand. The tests
 * run from truncated pixel lengths and offset steps, through 3 x 3 matrices, vectors and lines, to
 * the grid model that ties image pixels to symbol modules. Parameterised fixtures carry tables of
 * cases, and matrix results are judged mainly by where they send points. The grid model tests
 * depend on order: reset the model, fit it or set its fields, build the transforms, and then read
 * the two matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/qr_geometry.h"

using namespace qrscan;

namespace {

// Returns the mapped point instead of writing through a pointer, so that calls can nest, as in the
// round trip through a matrix and its inverse.
QrPoint apply(const QrMatrix3& m, QrPoint p) {
  QrPoint out{};
  qr_mat_apply(&out, p, m);
  return out;
}

// ---- whole-pixel lengths -------------------------------------------------

struct LengthCase {
  // Initialised as x0, y0, x1, y1: the start point first, then the end point.
  QrSegment segment;
  float expected;
};

class WholePixelLength : public testing::TestWithParam<LengthCase> {};

// Both steps drop the fraction. Offsets 50.9 and 20.9 become 50 and 20, the root of 2900 is 53.85,
// and the result is 53. Exact comparison is possible because every expected length is a whole
// number.
TEST_P(WholePixelLength, TruncatesOffsetsThenRoot) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(qr_segment_length(c.segment), c.expected);
  // The end points are handed over in the opposite order to the segment. Truncation toward zero
  // gives offsets of the same size for either sign, so the distance must not depend on which point
  // comes first.
  const QrPoint p{c.segment.x1, c.segment.y1};
  const QrPoint q{c.segment.x0, c.segment.y0};
  EXPECT_EQ(qr_point_distance(p, q), c.expected);
}

// The 6.1 case tells truncation from rounding down: offsets of -3 give the root of 18, cut to 4,
// while offsets of -4 would give 5. In the last case the squares add up to 2.5e9, more than a
// signed 32-bit integer can hold.
INSTANTIATE_TEST_SUITE_P(
    Segments, WholePixelLength,
    testing::Values(LengthCase{{0.0f, 0.0f, 50.9f, 20.9f}, 53.0f},  // not 54.98
                    LengthCase{{0.5f, 0.0f, 7.75f, 0.0f}, 7.0f},    // offset 7.25
                    LengthCase{{0.0f, 0.0f, 3.5f, 4.75f}, 5.0f},    // offsets 3 and 4
                    LengthCase{{10.0f, 10.0f, 6.1f, 6.1f}, 4.0f},   // -3.9 truncates to -3
                    LengthCase{{0.0f, 0.0f, 0.9f, -0.9f}, 0.0f},    // under a pixel each way
                    LengthCase{{0.0f, 0.0f, 30000.0f, 40000.0f}, 50000.0f}));

TEST(ModulePitch, QuantisedToWholePixels) {
  // Finder centres 71.8 pixels apart on one row: 71 pixels over 14 modules.
  EXPECT_FLOAT_EQ(qr_module_pitch(QrPoint{10.0f, 5.0f}, QrPoint{81.8f, 5.0f}, 14), 71.0f / 14.0f);
  // Offsets 50 and 20 give the whole length 53, so the pitch over 10 modules is 5.3. Only the
  // length is truncated; the division keeps its fraction.
  EXPECT_FLOAT_EQ(qr_module_pitch(QrPoint{0.0f, 0.0f}, QrPoint{50.9f, 20.9f}, 10), 5.3f);
}

// ---- module-offset step --------------------------------------------------

struct OffsetCase {
  // The down direction in the plane, a unit vector in each case, so that step alone sets the
  // distance covered per unit of a or b.
  float down_x;
  float down_y;
  float step;
  float a;
  float b;
  QrPoint expected;
};

class OffsetStep : public testing::TestWithParam<OffsetCase> {};

// The expected points follow x = 100 + step * (a * down_x - b * down_y) and y = 50 + step * (a *
// down_y + b * down_x). For the diagonal case that is x = 100 + 5 * (0.6 + 1.6) = 111 and y = 50 +
// 5 * (0.8 - 1.2) = 48.
TEST_P(OffsetStep, MovesAlongDownAndAcross) {
  const OffsetCase& c = GetParam();
  // The frame takes the y component of the down vector before the x component, the reverse of the
  // order in OffsetCase. Swapping them would turn the expected directions.
  const QrOffsetFrame frame{c.down_y, c.down_x, c.step, 100.0f, 50.0f};
  const QrPoint p = qr_offset_point_f(frame, c.a, c.b);
  EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
  EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, OffsetStep,
    testing::Values(
        // Down is +y: a walks down, b walks toward -x (away from the u side).
        OffsetCase{0.0f, 1.0f, 2.0f, 3.0f, 0.0f, {100.0f, 56.0f}},
        OffsetCase{0.0f, 1.0f, 2.0f, 0.0f, 3.0f, {94.0f, 50.0f}},
        OffsetCase{0.0f, 1.0f, 2.0f, -1.5f, 0.0f, {100.0f, 47.0f}},
        // Down is +x (a symbol stored upright in the plane): b walks along +y.
        OffsetCase{1.0f, 0.0f, 4.0f, 2.0f, 0.0f, {108.0f, 50.0f}},
        OffsetCase{1.0f, 0.0f, 4.0f, 0.0f, 2.0f, {100.0f, 58.0f}},
        // A diagonal down vector, both offsets at once (the template case).
        OffsetCase{0.6f, 0.8f, 5.0f, 1.0f, -2.0f, {100.0f + 3.0f + 8.0f, 50.0f + 4.0f - 6.0f}}));

// Compared with exact equality, not a tolerance: for whole offsets the two forms must give the
// same floats, negative and zero offsets included.
TEST(OffsetStep, IntegerAndFloatFormsAgree) {
  const QrOffsetFrame frame{0.8f, 0.6f, 3.25f, 12.5f, -7.0f};
  for (int a = -2; a <= 2; ++a) {
    for (int b = -2; b <= 2; ++b) {
      const QrPoint i = qr_offset_point(frame, a, b);
      const QrPoint f = qr_offset_point_f(frame, static_cast<float>(a), static_cast<float>(b));
      EXPECT_EQ(i.x, f.x);
      EXPECT_EQ(i.y, f.y);
    }
  }
}

// ---- matrices ------------------------------------------------------------

TEST(Matrix, BuildersMoveAPointAsDocumented) {
  // One matrix is reused for all builders without being cleared, so a builder that left entries of
  // the previous one standing would move the point wrongly.
  QrMatrix3 m{};
  const QrPoint p{3.0f, 5.0f};
  struct Case {
    const char* name;
    void (*build)(QrMatrix3*);
    QrPoint expected;
  };
  // The rotation takes sine, then cosine: with 1 and 0, x' = x * cos - y * sin = -5 and y' = x *
  // sin + y * cos = 3. Each shear adds a multiple of the other coordinate, 3 + 0.5 * 5 = 5.5 and 5
  // + 2 * 3 = 11. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  const Case cases[] = {
      {"identity", [](QrMatrix3* t) { qr_mat_identity(t); }, {3.0f, 5.0f}},
      {"translate", [](QrMatrix3* t) { qr_mat_translate(t, -1.0f, 2.0f); }, {2.0f, 7.0f}},
      {"rotate", [](QrMatrix3* t) { qr_mat_rotate(t, 1.0f, 0.0f); }, {-5.0f, 3.0f}},
      {"scale", [](QrMatrix3* t) { qr_mat_scale(t, 2.0f, 0.5f); }, {6.0f, 2.5f}},
      {"shear x", [](QrMatrix3* t) { qr_mat_shear(t, 0.5f, 0.0f); }, {5.5f, 5.0f}},
      {"shear y", [](QrMatrix3* t) { qr_mat_shear(t, 0.0f, 2.0f); }, {3.0f, 11.0f}},
  };
  for (const Case& c : cases) {
    c.build(&m);
    const QrPoint q = apply(m, p);
    EXPECT_FLOAT_EQ(q.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(q.y, c.expected.y) << c.name;
  }
}

TEST(Matrix, ProductAppliesLeftFactorFirst) {
  QrMatrix3 t{};
  QrMatrix3 s{};
  QrMatrix3 ts{};
  QrMatrix3 st{};
  qr_mat_translate(&t, 2.0f, 3.0f);
  qr_mat_scale(&s, 2.0f, 10.0f);
  // Translating first takes (1, 1) to (3, 4) and scaling then gives (6, 40). The other order gives
  // (2, 10) and then (4, 13), so the two products cannot be confused.
  qr_mat_multiply(&ts, t, s);
  qr_mat_multiply(&st, s, t);
  const QrPoint a = apply(ts, QrPoint{1.0f, 1.0f});
  EXPECT_FLOAT_EQ(a.x, 6.0f);
  EXPECT_FLOAT_EQ(a.y, 40.0f);
  const QrPoint b = apply(st, QrPoint{1.0f, 1.0f});
  EXPECT_FLOAT_EQ(b.x, 4.0f);
  EXPECT_FLOAT_EQ(b.y, 13.0f);

  // Here the destination is also the left factor, so entries still needed must not be overwritten
  // during the product. The result has to equal the separate product exactly.
  QrMatrix3 in_place = t;
  qr_mat_multiply_in_place(&in_place, s);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(in_place.m[i], ts.m[i]) << i;
}

// a and b are the positions of the tilted far edge at its two ends, 0 and n; n is the position it
// should have all along.
struct KeystoneCase {
  float a;
  float b;
  float n;
};

class Keystone : public testing::TestWithParam<KeystoneCase> {};

// The edge from (0, a) to (n, b) must land on the line y = n with its ends still at x = 0 and x =
// n. Checking x as well as y catches a mapping that straightens the edge but slides points along
// it.
TEST_P(Keystone, AlongUMapsTheTiltedEdgeOntoN) {
  const KeystoneCase& c = GetParam();
  QrMatrix3 m{};
  qr_mat_keystone_u(&m, c.a, c.b, c.n);
  const QrPoint p0 = apply(m, QrPoint{0.0f, c.a});
  const QrPoint p1 = apply(m, QrPoint{c.n, c.b});
  EXPECT_NEAR(p0.x, 0.0f, 1e-4f);
  EXPECT_NEAR(p0.y, c.n, 1e-3f);
  EXPECT_NEAR(p1.x, c.n, 1e-3f);
  EXPECT_NEAR(p1.y, c.n, 1e-3f);
  // The near edge y = 0 stays where it is.
  const QrPoint q = apply(m, QrPoint{c.n, 0.0f});
  EXPECT_NEAR(q.x, c.n, 1e-3f);
  EXPECT_NEAR(q.y, 0.0f, 1e-4f);
}

// The same demands with the axes exchanged: the edge from (a, 0) to (b, n) lands on x = n, and the
// corner (0, n) of the near edge x = 0 stays.
TEST_P(Keystone, AlongVMapsTheTiltedEdgeOntoN) {
  const KeystoneCase& c = GetParam();
  QrMatrix3 m{};
  qr_mat_keystone_v(&m, c.a, c.b, c.n);
  const QrPoint p0 = apply(m, QrPoint{c.a, 0.0f});
  const QrPoint p1 = apply(m, QrPoint{c.b, c.n});
  EXPECT_NEAR(p0.x, c.n, 1e-3f);
  EXPECT_NEAR(p0.y, 0.0f, 1e-4f);
  EXPECT_NEAR(p1.x, c.n, 1e-3f);
  EXPECT_NEAR(p1.y, c.n, 1e-3f);
  const QrPoint q = apply(m, QrPoint{0.0f, c.n});
  EXPECT_NEAR(q.x, 0.0f, 1e-4f);
  EXPECT_NEAR(q.y, c.n, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Edges, Keystone,
                         testing::Values(KeystoneCase{24.0f, 24.0f, 24.0f},
                                         KeystoneCase{23.5f, 24.8f, 24.0f},
                                         KeystoneCase{100.0f, 75.0f, 100.0f},
                                         KeystoneCase{19.6f, 19.9f, 20.0f}));

// Exact equality is asked for, so an edge without tilt must bring in no rounding error at all.
TEST(Matrix, KeystoneWithEqualEndsIsIdentity) {
  QrMatrix3 u{};
  QrMatrix3 v{};
  qr_mat_keystone_u(&u, 40.0f, 40.0f, 40.0f);
  qr_mat_keystone_v(&v, 40.0f, 40.0f, 40.0f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(u.m[i], identity[i]) << i;
    EXPECT_EQ(v.m[i], identity[i]) << i;
  }
}

TEST(Matrix, SmallHomogeneousDivisorLeavesPointUndivided) {
  // W = m2 * x + m8 with x = 1.
  struct Case {
    float w;
    bool divided;
  };
  const Case cases[] = {
      {0.00005f, false}, {-0.00005f, false}, {0.0f, false}, {0.00006f, true}, {-0.5f, true}};
  // With m8 set to zero and x = 1, the divisor is exactly w. The cases place the cut-off between
  // 0.00005, which still counts as too small, and 0.00006, and show that it applies to the
  // magnitude, since -0.5 divides.
  for (const Case& c : cases) {
    QrMatrix3 m{};
    qr_mat_identity(&m);
    m.m[8] = 0.0f;
    m.m[2] = c.w;
    const QrPoint p = apply(m, QrPoint{1.0f, 2.0f});
    if (c.divided) {
      EXPECT_FLOAT_EQ(p.x, 1.0f / c.w) << c.w;
      EXPECT_FLOAT_EQ(p.y, 2.0f / c.w) << c.w;
    } else {
      EXPECT_EQ(p.x, 1.0f) << c.w;
      EXPECT_EQ(p.y, 2.0f) << c.w;
    }
  }
}

TEST(Matrix, InverseUndoesAGeneralMatrix) {
  QrMatrix3 a{};
  QrMatrix3 b{};
  QrMatrix3 m{};
  qr_mat_keystone_u(&a, 22.0f, 25.0f, 24.0f);
  qr_mat_rotate(&b, 0.6f, 0.8f);
  qr_mat_multiply(&m, a, b);
  // These two entries are set after the product so that the matrix has perspective, rotation and
  // offset terms together, and no part of the inverse is trivial.
  m.m[6] = 7.0f;
  m.m[7] = -3.0f;
  QrMatrix3 inv{};
  // Capturing has to be closed by GetCapturedStdout before another capture starts. The check in
  // between is an EXPECT, which carries on after a failure, so the capture is closed either way.
  testing::internal::CaptureStdout();
  EXPECT_EQ(qr_mat_inverse(&inv, m), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NEAR(qr_mat_determinant(m) * qr_mat_determinant(inv), 1.0f, 1e-4f);
  for (const QrPoint p : {QrPoint{0, 0}, QrPoint{10, 3}, QrPoint{-4, 17}}) {
    const QrPoint q = apply(inv, apply(m, p));
    EXPECT_NEAR(q.x, p.x, 1e-3f);
    EXPECT_NEAR(q.y, p.y, 1e-3f);
  }
}

// The library prints nothing: a singular matrix is only reported by the result.
TEST(Matrix, NearlySingularIsReplacedByIdentityWithoutOutput) {
  QrMatrix3 m{};
  qr_mat_identity(&m);
  m.m[0] = 0.00004f;
  m.m[5] = 2.5f;
  // Confirms the setup before the real check: the entry at index 5 does not alter the determinant,
  // which stays at 0.00004 and so counts as singular.
  ASSERT_FLOAT_EQ(qr_mat_determinant(m), 0.00004f);
  // Filled with nines so that the identity found afterwards must have been written by the failed
  // inversion.
  QrMatrix3 inv{{9, 9, 9, 9, 9, 9, 9, 9, 9}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qr_mat_inverse(&inv, m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(inv.m[i], identity[i]) << i;
}

// Infinite entries can make the determinant NaN, and NaN compares false with any limit, so a plain
// test for a small determinant would let such a matrix pass as invertible.
TEST(Matrix, NonFiniteMatrixIsNotInverted) {
  QrMatrix3 m{};
  qr_mat_keystone_u(&m, 0.0f, 5.0f, 10.0f);  // a = 0: infinite entries
  QrMatrix3 inv{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(qr_mat_inverse(&inv, m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(inv.m[0], 1.0f);
  EXPECT_EQ(inv.m[6], 0.0f);
}

// ---- vectors and lines ---------------------------------------------------

TEST(Vector, NormalizeReturnsTheLength) {
  QrPoint v{3.0f, -4.0f};
  EXPECT_FLOAT_EQ(qr_vec_normalize(&v), 5.0f);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, -0.8f);
  QrPoint s{};
  qr_vec_sum(&s, QrPoint{1, 2}, QrPoint{3, 4});
  qr_vec_add(&s, QrPoint{0.5f, 0.5f});
  // Input and output are the same point. The sum (4, 6) plus (0.5, 0.5) is (4.5, 6.5), which
  // doubles to (9, 13).
  qr_vec_scale(&s, s, 2.0f);
  EXPECT_FLOAT_EQ(s.x, 9.0f);
  EXPECT_FLOAT_EQ(s.y, 13.0f);
}

// A line is a point followed by a direction: {0, 5, 1, 0} passes through (0, 5) and runs along x.
struct IntersectCase {
  QrLine a;
  QrLine b;
  int result;
  QrPoint expected;  // the untouched output when parallel
};

class LineIntersect : public testing::TestWithParam<IntersectCase> {};

TEST_P(LineIntersect, MeetsOrReportsParallel) {
  const IntersectCase& c = GetParam();
  // A marker far from every real intersection in the table, so a parallel pair that still wrote a
  // point would show.
  QrPoint out{-77.0f, -77.0f};
  EXPECT_EQ(qr_line_intersect(&out, c.a, c.b), c.result);
  EXPECT_NEAR(out.x, c.expected.x, 1e-3f);
  EXPECT_NEAR(out.y, c.expected.y, 1e-3f);
}

// The pair is parallel when c, the cross product of the two directions, is nearly zero; directions
// (1, 0) and (1, 0.00004) give 0.00004. With a NaN direction c is NaN too, so the comparison must
// be written so that NaN falls on the parallel side.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineIntersect,
    testing::Values(IntersectCase{{0, 5, 1, 0}, {7, 0, 0, 1}, 1, {7, 5}},
                    IntersectCase{{0, 0, 0.6f, 0.8f}, {10, 0, -0.6f, 0.8f}, 1, {5, 6.6666667f}},
                    // Same direction, and opposite direction: parallel, output untouched.
                    IntersectCase{{0, 0, 1, 0}, {0, 3, 1, 0}, 0, {-77, -77}},
                    IntersectCase{{0, 0, 0.6f, 0.8f}, {4, 0, -0.6f, -0.8f}, 0, {-77, -77}},
                    // |c| = 0.00004 is still parallel.
                    IntersectCase{{0, 0, 1, 0}, {0, 3, 1, 0.00004f}, 0, {-77, -77}},
                    // A degenerate (not finite) direction never yields a point.
                    IntersectCase{{0, 0, NAN, NAN}, {0, 3, 0, 1}, 0, {-77, -77}}));

// ---- grid model ----------------------------------------------------------

TEST(GridModel, DefaultModelIsATranslation) {
  QrSymbol s{};
  qr_grid_model_reset(&s.grid_model, 24.0f);
  s.grid_model.offset_x = -40.0f;
  s.grid_model.offset_y = -12.5f;
  // The offsets have to be in the model before this call, which turns it into the matrices read
  // below. Pixel (41, 20) then becomes module (41 - 40, 20 - 12.5) = (1, 7.5).
  qr_build_transforms(&s);
  QrPoint m{};
  qr_mat_apply(&m, QrPoint{41.0f, 20.0f}, qr_symbol_image_to_module(s));
  EXPECT_FLOAT_EQ(m.x, 1.0f);
  EXPECT_FLOAT_EQ(m.y, 7.5f);
  QrPoint i{};
  qr_mat_apply(&i, QrPoint{1.0f, 7.5f}, qr_symbol_module_to_image(s));
  EXPECT_FLOAT_EQ(i.x, 41.0f);
  EXPECT_FLOAT_EQ(i.y, 20.0f);
}

// Three image points and the model the fit should choose: o belongs at module (0, 0), pu at (n, 0)
// and pv at (0, n), with n = 20 here.
struct FitCase {
  const char* name;
  QrPoint o;
  QrPoint pu;
  QrPoint pv;
  int use_rotation;
};

class ThreePointFit : public testing::TestWithParam<FitCase> {};

// Both models must place o and pu exactly. The position of pv is checked for the shear model only,
// because the rotation model need not hit it when the edges are not at right angles.
TEST_P(ThreePointFit, ChoosesModelAndMapsTheReferencePoints) {
  const FitCase& c = GetParam();
  QrSymbol s{};
  qr_grid_model_reset(&s.grid_model, 20.0f);
  qr_fit_grid_model(&s.grid_model, c.o, c.pu, c.pv);
  qr_build_transforms(&s);
  EXPECT_EQ(s.grid_model.use_rotation, c.use_rotation) << c.name;
  const QrMatrix3 to_module = qr_symbol_image_to_module(s);
  const QrMatrix3 to_image = qr_symbol_module_to_image(s);
  QrPoint m{};
  qr_mat_apply(&m, c.o, to_module);
  EXPECT_NEAR(m.x, 0.0f, 1e-3f) << c.name;
  EXPECT_NEAR(m.y, 0.0f, 1e-3f) << c.name;
  qr_mat_apply(&m, c.pu, to_module);
  EXPECT_NEAR(m.x, 20.0f, 1e-3f) << c.name;
  EXPECT_NEAR(m.y, 0.0f, 1e-3f) << c.name;
  if (c.use_rotation == 0) {
    // The shear model is exact on all three points.
    qr_mat_apply(&m, c.pv, to_module);
    EXPECT_NEAR(m.x, 0.0f, 1e-3f) << c.name;
    EXPECT_NEAR(m.y, 20.0f, 1e-3f) << c.name;
  }
  // Sends the module position of pu back to the image, so the second matrix is tested against the
  // measured point and not just against the first matrix.
  QrPoint back{};
  qr_mat_apply(&back, QrPoint{20.0f, 0.0f}, to_image);
  EXPECT_NEAR(back.x, c.pu.x, 1e-3f) << c.name;
  EXPECT_NEAR(back.y, c.pu.y, 1e-3f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Symbols, ThreePointFit,
                         testing::Values(
                             // The edge toward pv rises 2.9 pixels: still the rotation model.
                             FitCase{"tilt 2.9", {10, 10}, {10.5f, -70}, {90, 12.9f}, 1},
                             // 3 pixels or more select the shear model.
                             FitCase{"tilt 3.0", {10, 10}, {10.5f, -70}, {90, 13.0f}, 0},
                             FitCase{"down the rows", {42, 42}, {122, 43}, {41, 122}, 0},
                             FitCase{"sheared", {5, 5}, {85, 25}, {-15, 90}, 0}));

TEST(ThreePointFit, QuarterTurnGivesUnitSine) {
  // finder_bl on the row of finder_tl, finder_tr straight toward row 0.
  QrSymbol s{};
  qr_grid_model_reset(&s.grid_model, 24.0f);
  qr_fit_grid_model(&s.grid_model, QrPoint{50, 150}, QrPoint{50, 54}, QrPoint{146, 150});
  EXPECT_EQ(s.grid_model.use_rotation, 1);
  EXPECT_FLOAT_EQ(s.grid_model.rotation_sin, 1.0f);
  EXPECT_FLOAT_EQ(s.grid_model.rotation_cos, 0.0f);
  // Each edge is 96 pixels for 24 modules, so a module is 4 pixels and the scale from pixels to
  // modules is 0.25.
  EXPECT_FLOAT_EQ(s.grid_model.scale_x, 0.25f);
  EXPECT_FLOAT_EQ(s.grid_model.scale_y, 0.25f);
  qr_build_transforms(&s);
  QrPoint p{};
  // The corner not used in the fit completes the square: pu + pv - o = (50 + 146 - 50, 54 + 150 -
  // 150) = (146, 54).
  qr_mat_apply(&p, QrPoint{24.0f, 24.0f}, qr_symbol_module_to_image(s));
  EXPECT_NEAR(p.x, 146.0f, 1e-3f);
  EXPECT_NEAR(p.y, 54.0f, 1e-3f);
}

TEST(GridModel, TransformsInvertEachOtherWithKeystones) {
  QrSymbol s{};
  qr_grid_model_reset(&s.grid_model, 24.0f);
  qr_fit_grid_model(&s.grid_model, QrPoint{20, 30}, QrPoint{118, 41}, QrPoint{12, 127});
  // Set after the fit and before the build, with a different value at each end, so that both far
  // edges are tilted and both keystones take effect.
  s.grid_model.far_v_start = 23.4f;
  s.grid_model.far_v_end = 24.9f;
  s.grid_model.far_u_start = 24.6f;
  s.grid_model.far_u_end = 23.2f;
  qr_build_transforms(&s);
  const QrMatrix3 to_module = qr_symbol_image_to_module(s);
  const QrMatrix3 to_image = qr_symbol_module_to_image(s);
  // Steps of 6 are exact in floating point, so the loops do reach 24 and include the far edges,
  // where the keystones move points most.
  for (float u = 0.0f; u <= 24.0f; u += 6.0f) {
    for (float v = 0.0f; v <= 24.0f; v += 6.0f) {
      QrPoint img{};
      QrPoint back{};
      qr_mat_apply(&img, QrPoint{u, v}, to_image);
      qr_mat_apply(&back, img, to_module);
      EXPECT_NEAR(back.x, u, 2e-3f);
      EXPECT_NEAR(back.y, v, 2e-3f);
    }
  }
  // The keystone along v sends the measured far row (0, 23.4)-(24, 24.9) of
  // the affine frame onto v = 24: the corner module (0, 24) sits where the
  // affine frame says (0, 23.4).
  QrPoint corner{};
  qr_mat_apply(&corner, QrPoint{0.0f, 24.0f}, to_image);
  QrSymbol affine = s;
  // The copy still holds the tilted far edges. Resetting drops them, and refitting the same three
  // points gives the affine frame alone as the reference.
  qr_grid_model_reset(&affine.grid_model, 24.0f);
  qr_fit_grid_model(&affine.grid_model, QrPoint{20, 30}, QrPoint{118, 41}, QrPoint{12, 127});
  qr_build_transforms(&affine);
  QrPoint expected{};
  // Only far_v_start enters the expected position: the corner lies on the edge u = 0, away from
  // the edge u = 24 that the other keystone straightens.
  qr_mat_apply(&expected, QrPoint{0.0f, 23.4f}, qr_symbol_module_to_image(affine));
  EXPECT_NEAR(corner.x, expected.x, 1e-2f);
  EXPECT_NEAR(corner.y, expected.y, 1e-2f);
}

}  // namespace
