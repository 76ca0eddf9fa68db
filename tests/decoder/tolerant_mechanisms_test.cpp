// The general mechanisms of the tolerant profile, each on printed symbols it
// alone reads: light on dark, seen in a mirror, turned near 45 degrees. Each
// is switched off once to show that the mechanism, not some other attempt,
// does the reading.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/qr_tolerant.h"
#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"
#include "support/qr_print.h"
#include "support/qr_render.h"
#include "support/qr_tolerant_calls.h"

using namespace qrscan;

namespace {

using qrtest::attempt;
using qrtest::Decoded;
using qrtest::strict;
using qrtest::tolerant;

using Corners = std::array<std::array<double, 2>, 4>;

// The symbol printed with its outer corners (top-left, top-right,
// bottom-right, bottom-left as printed) at the given picture points, softened
// by the given passes of a box filter.
QrPicture printed(const qrtest::TestMatrix& m, const Corners& corners, int side,
                  int blur_passes = 0) {
  qrtest::PrintOptions o;
  o.width = side;
  o.height = side;
  o.blur_passes = blur_passes;
  o.module_to_plane = qrtest::map_to_corners(m.size, corners, side);
  QrPicture p;
  p.width = side;
  p.height = side;
  p.grey = qrtest::print_projective(m, o).grey;
  return p;
}

// Corners of a square of the given side around the picture's centre, turned
// clockwise (as displayed) by deg degrees.
Corners turned_square(double side, int picture, double deg) {
  const double c = picture / 2.0;
  const double h = side / 2.0;
  const double a = deg * 3.14159265358979 / 180.0;
  const double offsets[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  Corners out{};
  for (int k = 0; k < 4; ++k) {
    const double x = offsets[k][0];
    const double y = offsets[k][1];
    out[k] = {c + x * std::cos(a) - y * std::sin(a), c + x * std::sin(a) + y * std::cos(a)};
  }
  return out;
}

const QrAttempt* attempt_named(const std::string& name) {
  for (const QrAttempt& a : qr_tolerant_attempts()) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

QrPicture inverted(const QrPicture& p) {
  return qr_transform_picture(p, QrTransform{.invert = true});
}

// Light modules on a dark ground, quiet zone included: the strict profile
// refuses the light-cored finders; the tolerant one reads the inverted
// picture, and only once a run has refused such a triple.
TEST(TolerantPolarity, LightOnDarkSymbolsReadThroughTheInvertedPicture) {
  struct Case {
    const char* matrix;
    double deg;
  };
  const Case cases[] = {{"v02_alnum_M3", 0.0}, {"v05_byte_M5", 90.0}, {"v07_alnum_H0", 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const QrPicture normal = printed(m, turned_square(4.0 * m.size, 8 * m.size, c.deg), 8 * m.size);
    const QrPicture dark = inverted(normal);
    EXPECT_EQ(strict(dark), 0);
    const Decoded d = tolerant(dark);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    // The same corners as the symbol printed dark on light.
    const Decoded n = tolerant(normal);
    ASSERT_GT(n.n, 0);
    EXPECT_NEAR(d.details.finder_top_right[0], n.details.finder_top_right[0], 1.0f);
    EXPECT_NEAR(d.details.finder_bottom_left[1], n.details.finder_bottom_left[1], 1.0f);

    // What opens the gate of the inverted rows: a run of the rows before
    // them refused the light-cored triple.
    bool light_cores = false;
    for (const QrAttempt& a : qr_tolerant_attempts()) {
      if (a.transform.invert) continue;
      unsigned char* out = nullptr;
      const QrDecodeResult seen = qr_decode_attempt(dark, a, &out, nullptr);
      std::free(out);
      EXPECT_EQ(seen.length, 0) << a.name;
      light_cores = light_cores || seen.light_cores;
    }
    EXPECT_TRUE(light_cores);
  }
}

TEST(TolerantPolarity, InvertedRowsWaitForLightCores) {
  bool any = false;
  for (const QrAttempt& a : qr_tolerant_attempts()) {
    // Each inverted row waits for light cores or for a cut-out symbol; a
    // row on the picture as it is never waits for light cores.
    if (a.transform.invert) {
      EXPECT_TRUE(a.gate.light_cores_only || a.gate.look == QrLook::kCutOut ||
                  a.gate.look == QrLook::kSmallFinders)
          << a.name;
    } else {
      EXPECT_FALSE(a.gate.light_cores_only) << a.name;
    }
    any = any || a.transform.invert;
  }
  ASSERT_TRUE(any);
  QrPicture blank;
  blank.width = 64;
  blank.height = 64;
  blank.grey.assign(64 * 64, 0);
  unsigned char* out = nullptr;
  EXPECT_FALSE(qr_decode_attempt(blank, QrAttempt{}, &out, nullptr).light_cores);
  std::free(out);
  const QrGate gate{.light_cores_only = true};
  EXPECT_FALSE(qr_gate_opens(gate, blank, {.centres = 40}));
  EXPECT_TRUE(qr_gate_opens(gate, blank, {.light_cores = true}));
  // Where no run on the picture as it is accepted a triple, the light cores
  // may have gone unseen.
  const QrGate unless_triple{.light_cores_only = true, .or_no_upright_triple = true};
  EXPECT_TRUE(qr_gate_opens(unless_triple, blank, {.centres = 40, .upright_triple = false}));
  EXPECT_FALSE(qr_gate_opens(unless_triple, blank, {.centres = 40}));
  EXPECT_FALSE(qr_gate_opens(gate, blank, {.centres = 40, .upright_triple = false}));
}

// Three corners darker than the middle of the grey range, lighter ones when
// the attempt inverts.
TEST(TolerantPolarity, FinderCornersFollowTheInversion) {
  struct Case {
    std::vector<uint8_t> grey;  // 3 x 2
    bool dark;
    bool light;
  };
  const Case cases[] = {
      {{0, 128, 255, 0, 255, 255}, false, false}, {{0, 128, 0, 0, 255, 0}, true, false},
      {{0, 128, 0, 0, 255, 255}, true, false},    {{255, 0, 255, 255, 0, 0}, false, true},
      {{10, 10, 10, 10, 10, 10}, false, false},
  };
  for (const Case& c : cases) {
    QrPicture p;
    p.width = 3;
    p.height = 2;
    p.grey = c.grey;
    EXPECT_EQ(qr_picture_has_finder_corners(p, false), c.dark);
    EXPECT_EQ(qr_picture_has_finder_corners(p, true), c.light);
  }
}

// The evidence that lets the costly rows for rendered and cut-out symbols
// run: finder runs of a pixel per module in rows and columns of a two-level
// picture, and finder runs along the diagonals from three corners. Pictures
// without a symbol that pass the looser tests before them (two grey levels,
// dark or light corners) fail these.
TEST(TolerantEvidence, FinderRunsOpenOnlyForSymbols) {
  auto picture_of = [](const qrtest::Picture& pic, bool invert) {
    QrPicture p;
    p.width = pic.width;
    p.height = pic.height;
    p.grey = pic.grey;
    if (invert) {
      for (uint8_t& g : p.grey) g = static_cast<uint8_t>(255 - g);
    }
    return p;
  };
  auto pattern = [](int side, auto dark_at) {
    QrPicture p;
    p.width = side;
    p.height = side;
    p.grey.resize(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        p.grey[static_cast<size_t>(y * side + x)] = dark_at(x, y) ? 0 : 255;
      }
    }
    return p;
  };
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_byte_Q2");
  ASSERT_GT(m.size, 0);
  // Rendered at a pixel per module with a quiet zone: finders in rows and
  // columns, light corners.
  const QrPicture one_px = picture_of(qrtest::render(m, {.module_px = 1}), false);
  EXPECT_TRUE(qr_picture_has_pixel_finders(one_px));
  EXPECT_FALSE(qr_picture_has_diagonal_finders(one_px, true));
  for (const int px : {1, 3}) {
    SCOPED_TRACE(px);
    const qrtest::Picture cut = qrtest::render(m, {.module_px = px, .quiet_modules = 0});
    EXPECT_TRUE(qr_picture_has_diagonal_finders(picture_of(cut, false), false));
    EXPECT_FALSE(qr_picture_has_diagonal_finders(picture_of(cut, false), true));
    EXPECT_TRUE(qr_picture_has_diagonal_finders(picture_of(cut, true), true));
  }
  // Stripes 1, 1, 3, 1, 1 pixels wide cross the pattern in every row but in
  // no column; a pixel checkerboard has no run of three.
  constexpr bool kStripe[9] = {false, true, false, true, true, true, false, true, false};
  EXPECT_FALSE(
      qr_picture_has_pixel_finders(pattern(45, [&](int x, int) { return kStripe[x % 9]; })));
  EXPECT_FALSE(
      qr_picture_has_pixel_finders(pattern(45, [](int x, int y) { return (x + y) % 2 == 1; })));
  // Dark corners of a vignette, and light corners of a page with a dark
  // block in its middle, hold no finder along their diagonals.
  const QrPicture vignette =
      pattern(60, [](int x, int y) { return (x - 30) * (x - 30) + (y - 30) * (y - 30) > 900; });
  EXPECT_TRUE(qr_picture_has_finder_corners(vignette, false));
  EXPECT_FALSE(qr_picture_has_diagonal_finders(vignette, false));
  const QrPicture page =
      pattern(60, [](int x, int y) { return x > 20 && x < 40 && y > 20 && y < 40; });
  EXPECT_TRUE(qr_picture_has_finder_corners(page, true));
  EXPECT_FALSE(qr_picture_has_diagonal_finders(page, true));
}

// Rows on the inverted picture that count their own centres may also need
// centres found on the picture as it is.
// A finder pattern of a pixel per module on a light canvas, at the canvas's
// edges or away from them; a dark pixel just before or after its middle rows
// (or columns) makes longer runs there, which cross no finder.
TEST(TolerantEvidence, PixelFindersAtTheEdgesAndBesideDarkPixels) {
  constexpr bool kFinder[7][7] = {
      {1, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 1}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 1, 0, 1},
      {1, 0, 1, 1, 1, 0, 1}, {1, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1}};
  struct Case {
    int side;
    int at;  // the pattern's top-left pixel, on the diagonal
    bool dark_before_rows;
    bool dark_after_columns;
    bool found;
  };
  const Case cases[] = {
      {7, 0, false, false, true},  {9, 0, false, false, true}, {9, 1, false, false, true},
      {9, 2, false, false, true},  {9, 1, true, false, false}, {9, 1, false, true, false},
      {10, 2, false, true, false},
  };
  for (const Case& c : cases) {
    QrPicture p;
    p.width = c.side;
    p.height = c.side;
    p.grey.assign(static_cast<size_t>(c.side * c.side), 255);
    auto set_dark = [&](int x, int y) { p.grey[static_cast<size_t>(y * c.side + x)] = 0; };
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) {
        if (kFinder[y][x]) set_dark(c.at + x, c.at + y);
      }
    }
    for (int k = 2; k <= 4; ++k) {
      if (c.dark_before_rows) set_dark(c.at - 1, c.at + k);
      if (c.dark_after_columns) set_dark(c.at + k, c.at + 7);
    }
    EXPECT_EQ(qr_picture_has_pixel_finders(p), c.found) << c.side << " at " << c.at;
  }
}

TEST(TolerantEvidence, UprightCentresGateTheInvertedRows) {
  QrPicture blank;
  blank.width = 8;
  blank.height = 8;
  blank.grey.assign(64, 255);
  const QrGate gate{.min_upright_centres = 1};
  EXPECT_FALSE(qr_gate_opens(gate, blank, {.centres = 5, .inverted = true}));
  EXPECT_TRUE(qr_gate_opens(gate, blank, {.upright_centres = 1, .inverted = true}));
  bool gated = false;
  for (const QrAttempt& a : qr_tolerant_attempts()) {
    gated = gated || (a.transform.invert && a.gate.min_upright_centres > 0);
  }
  EXPECT_TRUE(gated);
}

// A symbol seen in a mirror keeps its three finders; labelled as a symbol
// read from the front, its matrix is sampled transposed. The tolerant read
// takes the transpose where format information or correction fails, and
// reports the symbol's own finders.
TEST(TolerantMirror, MirroredSymbolsReadAsTheTransposedMatrix) {
  const char* names[] = {"v01_alnum_Q5", "v02_byte_Q2", "v06_byte_Q6", "v07_alnum_H0",
                         "v10_byte_Q2"};
  const QrAttempt* base = attempt_named("tolerant");
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(base->options.read.mirrored);
  QrAttempt without = *base;
  without.options.read.mirrored = false;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const qrtest::TestMatrix m = qrtest::load_matrix(name);
    ASSERT_GT(m.size, 0);
    const int side = 6 * m.size;
    const double lo = m.size;
    const double hi = 5.0 * m.size;
    // Top-left as printed at the right, top-right at the left.
    const QrPicture p = printed(m, {{{hi, lo}, {lo, lo}, {lo, hi}, {hi, hi}}}, side);
    EXPECT_EQ(strict(p), 0);
    EXPECT_EQ(attempt(p, without).n, 0);
    const Decoded d = attempt(p, *base);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    const Decoded t = tolerant(p);
    ASSERT_GT(t.n, 0);
    EXPECT_EQ(t.bytes, m.data);
    const float middle = static_cast<float>(side) / 2.0f;
    EXPECT_GT(t.details.finder_top_left[0], middle);
    EXPECT_LT(t.details.finder_top_left[1], middle);
    EXPECT_LT(t.details.finder_top_right[0], middle);
    EXPECT_LT(t.details.finder_top_right[1], middle);
    EXPECT_GT(t.details.finder_bottom_left[0], middle);
    EXPECT_GT(t.details.finder_bottom_left[1], middle);
  }
}

// The transposed read is a fallback: a symbol read from the front decodes
// with the same details with the mirror read on or off.
TEST(TolerantMirror, FrontViewReadsTheSameWithAndWithout) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_byte_Q2");
  ASSERT_GT(m.size, 0);
  const QrAttempt* base = attempt_named("tolerant");
  ASSERT_NE(base, nullptr);
  QrAttempt without = *base;
  without.options.read.mirrored = false;
  const QrPicture p = printed(m, turned_square(4.0 * m.size, 7 * m.size, 30.0), 7 * m.size);
  const Decoded with_mirror = attempt(p, *base);
  const Decoded plain = attempt(p, without);
  ASSERT_GT(plain.n, 0);
  EXPECT_EQ(with_mirror.bytes, plain.bytes);
  EXPECT_EQ(with_mirror.details.finder_top_right[0], plain.details.finder_top_right[0]);
  EXPECT_EQ(with_mirror.details.finder_bottom_left[1], plain.details.finder_bottom_left[1]);
}

// At 45 degrees the 1:1:3:1:1 runs cross a finder only close to its
// centre, so its chains are thinner than the strict bound keeps. The second
// grouping of the tolerant location keeps them; the strict profile keeps
// refusing them.
TEST(TolerantRotation, SymbolsOnTheDiagonalsFindTheirFinders) {
  struct Case {
    const char* matrix;
    double deg;
  };
  const Case cases[] = {{"v02_alnum_L1", 45.0},  {"v02_alnum_M3", 135.0}, {"v05_byte_M5", 225.0},
                        {"v07_alnum_H0", 315.0}, {"v04_byte_L4", 45.0},   {"v03_byte_H3", 135.0}};
  const QrAttempt* base = attempt_named("tolerant");
  ASSERT_NE(base, nullptr);
  ASSERT_GT(base->options.locate.wide_chain_aspect, base->options.locate.chain_aspect);
  QrAttempt without = *base;
  without.options.locate.wide_chain_aspect = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix << " at " << c.deg);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const int side = 7 * m.size;
    const QrPicture p = printed(m, turned_square(4.0 * m.size, side, c.deg), side);
    EXPECT_EQ(strict(p), 0);
    EXPECT_EQ(attempt(p, without).n, 0);
    const Decoded d = attempt(p, *base);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    const Decoded t = tolerant(p);
    EXPECT_EQ(t.bytes, m.data);
  }
}

// The second grouping runs only where the first gave no set: an upright
// symbol is located alike with and without it.
TEST(TolerantRotation, SecondGroupingLeavesLocatedSymbolsAlone) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v05_byte_M5");
  ASSERT_GT(m.size, 0);
  const QrPicture p = printed(m, turned_square(4.0 * m.size, 7 * m.size, 12.0), 7 * m.size);
  const QrAttempt* base = attempt_named("tolerant");
  ASSERT_NE(base, nullptr);
  QrAttempt without = *base;
  without.options.locate.wide_chain_aspect = 0.0f;
  const Decoded a = attempt(p, *base);
  const Decoded b = attempt(p, without);
  ASSERT_GT(b.n, 0);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.details.finder_top_left[0], b.details.finder_top_left[0]);
  EXPECT_EQ(a.details.finder_top_left[1], b.details.finder_top_left[1]);
  EXPECT_EQ(a.details.module_size, b.details.module_size);
}

// Modules of under two pixels turned well off the axes (photo-like pictures
// of the corpus): the runs at the picture's own size read nothing and find
// fewer than two finder centres, which keeps the upscaled runs closed; the
// crossings of the small finder patterns open the windowed run upscaled three
// times, which reads them, and its row on the inverted picture reads them
// printed light on dark.
TEST(TolerantScale, SmallModulesOffTheAxesOpenTheUpscaledRun) {
  const QrAttempt* small = attempt_named("small modules");
  const QrAttempt* small_inverted = attempt_named("inverted small modules");
  ASSERT_NE(small, nullptr);
  ASSERT_NE(small_inverted, nullptr);
  ASSERT_EQ(small->gate.look, QrLook::kSmallFinders);
  for (const char* name : {"v02_px175_a50", "v03_px170_a45"}) {
    SCOPED_TRACE(name);
    const std::string path = qrtest::corpus_dir() + "/photo_like/small_turned/" + name + ".png";
    QrPicture p;
    ASSERT_TRUE(qrtest::load_grey_top_first(path, &p.width, &p.height, &p.grey));
    ASSERT_GT(std::max(p.width, p.height), small->gate.min_side);
    EXPECT_EQ(strict(p), 0);
    int centres = 0;
    for (const QrAttempt& a : qr_tolerant_attempts()) {
      if (a.transform.invert || a.transform.scale > 1) continue;
      unsigned char* out = nullptr;
      const QrDecodeResult seen = qr_decode_attempt(p, a, &out, nullptr);
      std::free(out);
      EXPECT_EQ(seen.length, 0) << a.name;
      centres = std::max(centres, seen.centres);
    }
    const QrGateEvidence evidence{.centres = centres, .upright_centres = centres};
    for (const QrAttempt& a : qr_tolerant_attempts()) {
      if (&a == small) break;
      if (!a.transform.invert && a.transform.scale > 1) {
        EXPECT_FALSE(qr_gate_opens(a.gate, p, evidence)) << a.name;
      }
    }
    EXPECT_TRUE(qr_gate_opens(small->gate, p, evidence));
    EXPECT_GT(attempt(p, *small).n, 0);
    EXPECT_GT(tolerant(p).n, 0);
    const QrPicture dark = inverted(p);
    EXPECT_TRUE(qr_gate_opens(small_inverted->gate, dark, {.inverted = true}));
    EXPECT_GT(attempt(dark, *small_inverted).n, 0);
    EXPECT_GT(tolerant(dark).n, 0);
    // The same picture enlarged four times shows no such crossings: its
    // finders are the run scan's.
    EXPECT_FALSE(qr_picture_has_small_finders(
        qr_transform_picture(p, QrTransform{.scale = 4, .nearest = true}), false));
  }
}

// A shadow edge across a symbol of low contrast, its shaded light modules
// darker than the lit dark ones: module thresholds from 7 x 7 modules that
// straddle the edge fit neither side; the grey read again from 3 x 3 modules
// reads the symbol.
TEST(TolerantLight, ShadowEdgeReadWithTheNarrowWindow) {
  struct Case {
    double deg;
    double edge;  // where the shadow begins, in picture heights from the top
  };
  const qrtest::TestMatrix m = qrtest::load_matrix("v04_byte_L4");
  ASSERT_GT(m.size, 0);
  const QrAttempt* windowed = attempt_named("windowed");
  ASSERT_NE(windowed, nullptr);
  ASSERT_EQ(windowed->options.grey_narrow_window, 1);
  QrAttempt without = *windowed;
  without.options.grey_narrow_window = 0;
  for (const Case& c : {Case{0.0, 0.6}, Case{20.0, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.deg << " degrees, edge at " << c.edge);
    const int side = 8 * m.size;
    qrtest::PrintOptions o;
    o.width = side;
    o.height = side;
    o.dark_left = o.dark_right = 100.0f;
    o.light_left = o.light_right = 160.0f;
    o.blur_passes = 1;
    o.module_to_plane =
        qrtest::map_to_corners(m.size, turned_square(4.0 * m.size, side, c.deg), side);
    QrPicture p;
    p.width = side;
    p.height = side;
    p.grey = qrtest::print_projective(m, o).grey;
    // Below a slightly slanted line, 0.55 of the light.
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        if (y > c.edge * side + 0.05 * (x - side / 2)) {
          uint8_t& g = p.grey[static_cast<size_t>(y * side + x)];
          g = static_cast<uint8_t>(std::lround(g * 0.55));
        }
      }
    }
    EXPECT_EQ(strict(p), 0);
    EXPECT_EQ(attempt(p, without).n, 0);
    const Decoded d = attempt(p, *windowed);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    EXPECT_EQ(tolerant(p).bytes, m.data);
  }
}

// A picture of the photo-like corpus, top row first.
QrPicture corpus_picture(const std::string& name) {
  QrPicture p;
  EXPECT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/photo_like/" + name, &p.width,
                                          &p.height, &p.grey))
      << name;
  return p;
}

// One finder pattern whose light ring holds a dark module: its core joins
// its outer ring, so it is no nested region, and the run scan's proportions
// fail across it. The finder corners predict it from the two others, along
// a side of the symbol or across its diagonal, and read the symbol, in
// either polarity; without the prediction they read nothing. So too a
// turned symbol of small modules whose third finder the threshold joined to
// its neighbours.
TEST(TolerantFinders, MissingThirdFinderIsPredictedFromTheOtherTwo) {
  const QrAttempt* corners = attempt_named("finder corners");
  const QrAttempt* inverted_corners = attempt_named("inverted finder corners");
  ASSERT_NE(corners, nullptr);
  ASSERT_NE(inverted_corners, nullptr);
  ASSERT_TRUE(corners->options.predict_finder);
  QrAttempt without = *corners;
  without.options.predict_finder = false;
  const qrtest::TestMatrix m = qrtest::load_matrix("v04_byte_L4");
  ASSERT_GT(m.size, 0);
  struct Case {
    int row;  // of the spoiled pattern's top-left module
    int col;
    double deg;
  };
  const int far = m.size - 7;
  for (const Case& c : {Case{0, 0, 25.0}, Case{0, far, 140.0}, Case{far, 0, 290.0}}) {
    SCOPED_TRACE(testing::Message() << c.row << ", " << c.col << ", " << c.deg << " degrees");
    qrtest::TestMatrix spoiled = m;
    spoiled.dark[static_cast<size_t>(c.row + 1) * static_cast<size_t>(m.size) +
                 static_cast<size_t>(c.col + 3)] = 1;
    const QrPicture p =
        printed(spoiled, turned_square(3.0 * m.size, 5 * m.size, c.deg), 5 * m.size, 1);
    EXPECT_EQ(attempt(p, without).n, 0);
    const Decoded d = attempt(p, *corners);
    ASSERT_GT(d.n, 0);
    EXPECT_EQ(d.bytes, m.data);
    EXPECT_EQ(attempt(inverted(p), *inverted_corners).bytes, m.data);
  }
  const QrPicture small = corpus_picture("small_turned/v07_px165_a42.png");
  EXPECT_EQ(attempt(small, without).n, 0);
  EXPECT_GT(attempt(small, *corners).n, 0);
}

// Small modules turned off the axes, whose located centres lie a fraction of
// a module off: the map through them reads the format information, but its
// far modules land on module edges and the error correction fails. The map
// refined by module contrast reads the symbol; without the refinement the
// row reads nothing.
TEST(TolerantScale, MapRefinedByContrastReadsSmallModules) {
  const QrAttempt* windowed = attempt_named("windowed");
  ASSERT_NE(windowed, nullptr);
  ASSERT_TRUE(windowed->options.refine_by_contrast);
  QrAttempt without = *windowed;
  without.options.refine_by_contrast = false;
  struct Case {
    const char* matrix;
    float pitch;
    float degrees;
  };
  for (const Case& c : {Case{"v04_byte_L4", 1.6f, 26.0f}, Case{"v04_byte_L4", 2.2f, 33.0f},
                        Case{"v05_byte_M5", 1.6f, 33.0f}}) {
    SCOPED_TRACE(testing::Message()
                 << c.matrix << ", " << c.pitch << " px, " << c.degrees << " degrees");
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const auto n = static_cast<float>(m.size);
    const float a = c.degrees * 3.14159265f / 180.0f;
    const float cs = c.pitch * std::cos(a);
    const float sn = c.pitch * std::sin(a);
    qrtest::PrintOptions o;
    o.module_to_plane = QrHomography{{cs, -sn, 20.37 + n * sn, sn, cs, 18.71, 0, 0, 1}};
    o.width = o.height = static_cast<int>(1.5f * n * c.pitch) + 40;
    o.samples = 6;
    o.dark_left = o.dark_right = 30.0f;
    o.light_left = o.light_right = 220.0f;
    QrPicture p;
    p.width = o.width;
    p.height = o.height;
    p.grey = qrtest::print_projective(m, o).grey;
    unsigned char* out = nullptr;
    const QrDecodeResult failed = qr_decode_attempt(p, without, &out, nullptr);
    std::free(out);
    EXPECT_EQ(failed.length, 0);
    EXPECT_EQ(failed.outcome, QrOutcome::kReedSolomon);
    EXPECT_EQ(attempt(p, *windowed).bytes, m.data);
  }
}

}  // namespace
