#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::fresh_search;
using locate_test::Plane;
using locate_test::PlaneDecoder;

TEST(LocateFinders, ThreeFindersOfThreePixelModules) {
  Plane p = locate_test::three_finders();
  PlaneDecoder decoder(p);
  QrSymbol symbol{};
  ASSERT_EQ(qr_locate_finders(decoder.get(), &symbol), 1);
  EXPECT_FLOAT_EQ(symbol.finder_tl[0], 30.0f);
  EXPECT_FLOAT_EQ(symbol.finder_tl[1], 30.0f);
  EXPECT_FLOAT_EQ(symbol.finder_bl[0], 30.0f);
  EXPECT_FLOAT_EQ(symbol.finder_bl[1], 84.0f);
  EXPECT_FLOAT_EQ(symbol.finder_tr[0], 84.0f);
  EXPECT_FLOAT_EQ(symbol.finder_tr[1], 30.0f);
  EXPECT_FLOAT_EQ(symbol.down_x, 0.0f);
  EXPECT_FLOAT_EQ(symbol.down_y, 1.0f);
  EXPECT_EQ(symbol.finder_width_tl, 21);
  EXPECT_EQ(symbol.finder_width_bl, 21);
  EXPECT_EQ(symbol.finder_width_tr, 21);
  EXPECT_FLOAT_EQ(symbol.module_size, 3.0f);
  EXPECT_EQ(symbol.version_estimate, 2);
  EXPECT_EQ(symbol.finder_count, 3);
  const float skew[4] = {30, 30, 30, 84};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(symbol.skew_segment[k], skew[k]) << k;
}

TEST(LocateFinders, FailedAttemptLeavesWhatWasFound) {
  Plane p(120, 120);
  p.finder(20, 20, 3);
  p.finder(74, 20, 3);
  PlaneDecoder decoder(p);
  QrSymbol symbol{};
  symbol.finder_tr[0] = 99.0f;  // slots without a centre are cleared
  EXPECT_EQ(qr_locate_finders(decoder.get(), &symbol), 0);
  EXPECT_EQ(symbol.finder_count, 2);
  EXPECT_FLOAT_EQ(symbol.finder_tl[0], 30.0f);
  EXPECT_FLOAT_EQ(symbol.finder_bl[0], 84.0f);
  EXPECT_FLOAT_EQ(symbol.finder_tr[0], 0.0f);
  // The last chain accepted is the column-pass chain of the pattern at (74, 20).
  const float skew[4] = {80, 20, 88, 20};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(symbol.skew_segment[k], skew[k]) << k;
  EXPECT_EQ(symbol.version_estimate, 0);
}

// The worked example with two dark columns beside the patterns (x = 15 and
// 45, a stand-in for data and border), printed light on dark: the
// light-dark-light-dark-light runs give the same three centres, but in light
// cores, where the width measurement runs past the rings to those columns (29
// pixels for the top-left pattern of 21) and the version estimate drops from 2
// to 1. The triple is refused, in the single choice and among the candidates
// alike; printed dark on light it is accepted by both.
TEST(LocateFinders, LightOnDarkPatternsAreRefused) {
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    Plane p = locate_test::three_finders();
    p.fill(15, 0, 1, p.height, true);
    p.fill(45, 0, 1, p.height, true);
    if (inverted) {
      for (size_t i = 0; i < p.grey.size(); ++i) {
        p.grey[i] = static_cast<uint8_t>(255 - p.grey[i]);
        p.binary[i] = static_cast<uint8_t>(1 - p.binary[i]);
      }
    }
    PlaneDecoder decoder(p);
    QrSymbol symbol{};
    EXPECT_EQ(qr_locate_finders(decoder.get(), &symbol), inverted ? 0 : 1);
    EXPECT_EQ(symbol.finder_count, 3);
    EXPECT_FLOAT_EQ(symbol.finder_tl[0] + symbol.finder_bl[0] + symbol.finder_tr[0], 144.0f);
    EXPECT_EQ(symbol.version_estimate, inverted ? 0 : 2);
    const QrFinderSets sets = qr_locate_finder_sets(decoder.get(), locate_test::kPerspective);
    EXPECT_EQ(sets.sets.size(), inverted ? 0u : 1u);
    EXPECT_EQ(sets.outcome, inverted ? QrOutcome::kNoAcceptedTriple : QrOutcome::kOk);
  }
}

TEST(LocateFinders, EmptyAndUniformPicturesFail) {
  Plane empty(0, 0);
  PlaneDecoder none(empty);
  QrSymbol symbol{};
  EXPECT_EQ(qr_locate_finders(none.get(), &symbol), 0);
  EXPECT_EQ(symbol.finder_count, 0);
  Plane dark(64, 64);
  dark.fill(0, 0, 64, 64, true);
  PlaneDecoder uniform(dark);
  EXPECT_EQ(qr_locate_finders(uniform.get(), &symbol), 0);
  EXPECT_EQ(qr_locate_finders(nullptr, &symbol), 0);
}

// A search whose top-left and bottom-left centres are dist pixels apart and
// whose top-left finder is 896 pixels wide: 896 * 2 * 0.071428575f is exactly
// 128, so q = dist / 128 carries no rounding of the module.
int estimate_for(float dist, float width = 896.0f) {
  auto search = fresh_search();
  search->centre_count = 3;
  search->centres[0] = QrFinderCentre{10, 10, 0, 0};
  search->centres[1] = QrFinderCentre{10, 10 + dist, 0, 0};
  search->finder_widths[0] = width;
  return qr_estimate_version(search.get());
}

TEST(VersionEstimate, RoundsFromTheWholeModuleDistance) {
  struct Case {
    float q;
    int version;
  };
  // Fractional q to the nearest 1/128: 27.9 is 27.898, 11.99 is 11.992.
  const Case cases[] = {{26.0f, 4}, {27.9f, 4},  {28.0f, 5}, {29.9f, 5}, {30.0f, 5},
                        {12.0f, 1}, {11.99f, 0}, {9.0f, 0},  {18.0f, 2}, {170.0f, 40}};
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_for(std::round(c.q * 128.0f)), c.version) << "q = " << c.q;
  }
}

TEST(VersionEstimate, ZeroOrNonFiniteWidthFails) {
  EXPECT_EQ(estimate_for(2304.0f), 2);
  EXPECT_EQ(estimate_for(2304.0f, 0.0f), 0);
  EXPECT_EQ(estimate_for(2304.0f, std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(estimate_for(2304.0f, 1e-30f), 0);  // quotient beyond any integer
}

// Width of the pattern around the centre (cx, cy) with the given down vector.
float width_at(Plane& p, float cx, float cy, float down_x, float down_y) {
  auto search = fresh_search();
  search->centre_count = 3;
  for (int k = 0; k < 3; ++k) search->centres[k] = QrFinderCentre{cx, cy, 0, 0};
  search->down_x = down_x;
  search->down_y = down_y;
  PlaneDecoder decoder(p);
  qr_measure_finder_widths(decoder.get(), search.get());
  EXPECT_EQ(search->finder_widths[0], search->finder_widths[2]);
  return search->finder_widths[0];
}

TEST(FinderWidths, UprightPatternIsSevenModules) {
  Plane p(60, 40);
  p.finder(20, 5, 3);  // centre row 15: runs 3, 3, 9, 3, 3
  EXPECT_FLOAT_EQ(width_at(p, 30.0f, 15.0f, 0.0f, 1.0f), 21.0f);
  // Turned by a quarter the chord is the same and |down_x| takes over.
  EXPECT_FLOAT_EQ(width_at(p, 30.0f, 15.0f, -1.0f, 0.0f), 21.0f);
}

TEST(FinderWidths, PatternTouchingBothRowEnds) {
  // Positions beside the row count as light, so the plane's edge is an edge.
  Plane p(21, 21);
  p.finder(0, 0, 3);
  EXPECT_FLOAT_EQ(width_at(p, 10.0f, 10.0f, 0.0f, 1.0f), 21.0f);
  // A dark row without any light pixel: one edge at each end, no second one.
  Plane dark(10, 1);
  dark.fill(0, 0, 10, 1, true);
  EXPECT_FLOAT_EQ(width_at(dark, 5.0f, 0.0f, 0.0f, 1.0f), 12.0f);
}

TEST(FinderWidths, CentreOutsideThePlaneMeasuresNothing) {
  Plane p(21, 21);
  p.finder(0, 0, 3);
  EXPECT_FLOAT_EQ(width_at(p, 10.0f, 25.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(width_at(p, -3.0f, 10.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(width_at(p, std::numeric_limits<float>::quiet_NaN(), 10.0f, 0.0f, 1.0f), 0.0f);
}

TEST(FinderWidths, PatternTurnedByFortyFiveDegrees) {
  Plane p(100, 100);
  const float c = 0.70710677f;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Module coordinates from the pattern's centre along its turned axes.
      const float dx = static_cast<float>(x) - 50.0f;
      const float dy = static_cast<float>(y) - 50.0f;
      const float u = (dx * c + dy * c) / 3.0f;
      const float v = (-dx * c + dy * c) / 3.0f;
      const float ring = std::fmax(std::fabs(u), std::fabs(v));
      p.set(x, y, ring < 1.5f || (ring >= 2.5f && ring < 3.5f));
    }
  }
  EXPECT_NEAR(width_at(p, 50.0f, 50.0f, c, c), 21.0f, 1.0f);
}

}  // namespace
