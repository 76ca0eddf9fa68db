/*
 * Tests how three finder centres are chosen from a candidate list and then given their roles.
 * qr_is_finder_triangle judges three points, qr_pick_finder_centres sorts the candidates by run
 * count and keeps the first triple that passes, and qr_order_finders labels that triple and sets
 * the down direction. The last two share one QrFinderSearch, and centre_count carries the outcome
 * between them: 3 means a triple was found, while the other counts tried here make the ordering
 * step return 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::fresh_search;

TEST(FinderTriangle, IsoscelesRightWithinATenth) {
  struct Case {
    const char* what;
    float short_side;   // a to b, along the x axis
    float middle_side;  // a to c
    // Judged against the middle side: 141 over 111 is 1.27 and is refused, although 141 over the
    // short side of 100 would be 1.41.
    float long_side;    // b to c
    QrPoint c;
    int pass;
  };
  // Distances come out as whole pixels, cut rather than rounded: from (0, 0) to (-12, 111) is
  // 111.65 and counts as 111. The ratio 100/111 = 0.901 passes and 100/112 = 0.893 fails, so the
  // limit of 0.9 applies to the cut values.
  const Case cases[] = {
      {"exact", 100, 100, 141, {0, 100}, 1},
      {"short side 0.901 of the middle", 100, 111, 157, {-12, 111}, 1},
      {"short side 0.893 of the middle", 100, 112, 158, {-12, 112}, 0},
      {"hypotenuse against the middle side", 100, 111, 141, {12, 111}, 0},
      {"hypotenuse 1.52", 100, 100, 152, {-16, 99}, 0},
      {"hypotenuse 1.50", 100, 100, 150, {-13, 100}, 1},
      {"short side exactly 0.9 of the middle", 90, 100, 141, {-10, 100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QrPoint a{0, 0};
    const QrPoint b{c.short_side, 0};
    ASSERT_EQ(qr_point_distance(a, b), c.short_side);
    ASSERT_EQ(qr_point_distance(a, c.c), c.middle_side);
    ASSERT_EQ(qr_point_distance(b, c.c), c.long_side);
    // The order of the three points does not matter.
    EXPECT_EQ(qr_is_finder_triangle(a, b, c.c), c.pass);
    EXPECT_EQ(qr_is_finder_triangle(c.c, a, b), c.pass);
    EXPECT_EQ(qr_is_finder_triangle(b, c.c, a), c.pass);
  }
  EXPECT_EQ(qr_is_finder_triangle(QrPoint{5, 5}, QrPoint{5, 5}, QrPoint{5, 5}), 0);
}

// Fills the list from the front with equal lengths and run counts, so a sort by run count sees
// nothing but ties and list order decides. The caller must keep the number of points within the
// capacity of centres; there is no check.
void set_centres(QrFinderSearch* search, const std::vector<QrPoint>& points) {
  search->centre_count = static_cast<int32_t>(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    search->centres[k] = QrFinderCentre{points[k].x, points[k].y, 20.0f, 9};
  }
}

// The corner opposite the longest side goes to slot 0, bottom-left to slot 1 and top-right to slot
// 2, and down is the unit vector from slot 0 to slot 1. In the turned case that runs from (200,
// 100) to (100, 100), giving (-1, 0).
TEST(FinderOrder, LabelsByHypotenuseAndTurn) {
  struct Case {
    const char* what;
    std::vector<QrPoint> centres;
    QrPoint tl, bl, tr;
    float down_x, down_y;
  };
  const Case cases[] = {
      {"upright in the plane frame",
       {{100, 100}, {200, 100}, {100, 200}},
       {100, 100},
       {100, 200},
       {200, 100},
       0.0f,
       1.0f},
      {"listed in another order",
       {{100, 200}, {200, 100}, {100, 100}},
       {100, 100},
       {100, 200},
       {200, 100},
       0.0f,
       1.0f},
      {"turned by 90 degrees clockwise",
       {{200, 100}, {200, 200}, {100, 100}},
       {200, 100},
       {100, 100},
       {200, 200},
       -1.0f,
       0.0f},
      {"upright as displayed, mirrored in the plane frame",
       {{100, 200}, {200, 200}, {100, 100}},
       {100, 200},
       {200, 200},
       {100, 100},
       1.0f,
       0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto search = fresh_search();
    set_centres(search.get(), c.centres);
    ASSERT_EQ(qr_order_finders(search.get()), 1);
    const QrFinderCentre* s = search->centres;
    EXPECT_FLOAT_EQ(s[0].x, c.tl.x);
    EXPECT_FLOAT_EQ(s[0].y, c.tl.y);
    EXPECT_FLOAT_EQ(s[1].x, c.bl.x);
    EXPECT_FLOAT_EQ(s[1].y, c.bl.y);
    EXPECT_FLOAT_EQ(s[2].x, c.tr.x);
    EXPECT_FLOAT_EQ(s[2].y, c.tr.y);
    EXPECT_FLOAT_EQ(search->down_x, c.down_x);
    EXPECT_FLOAT_EQ(search->down_y, c.down_y);
    // Turning from top-right to bottom-left about the corner is clockwise.
    const float cross =
        (s[2].x - s[0].x) * (s[1].y - s[0].y) - (s[2].y - s[0].y) * (s[1].x - s[0].x);
    EXPECT_GT(cross, 0.0f);
  }
}

TEST(FinderOrder, NeedsExactlyThreeCentres) {
  for (int n : {0, 2, 4}) {
    auto search = fresh_search();
    search->centre_count = n;
    EXPECT_EQ(qr_order_finders(search.get()), 0) << n;
  }
}

TEST(FinderChoice, ThreeCentresThatAreNoTriangleFail) {
  auto search = fresh_search();
  // No groups, so no crossings are added to the centres set here.
  set_centres(search.get(), {{100, 100}, {200, 100}, {300, 100}});
  qr_pick_finder_centres(search.get());
  // A lone triple that fails is reported by lowering the count to 2, since 3 is the count that
  // stands for success.
  EXPECT_EQ(search->centre_count, 2);
  EXPECT_EQ(qr_order_finders(search.get()), 0);

  set_centres(search.get(), {{100, 100}, {200, 100}, {100, 200}});
  qr_pick_finder_centres(search.get());
  EXPECT_EQ(search->centre_count, 3);
}

TEST(FinderChoice, LongerChainsAreTriedFirst) {
  auto search = fresh_search();
  // Slots after the sort: 0 (run 12), 1 (run 11), 2 (run 10), 3 (run 9). The
  // first three form no triangle; 0, 1, 3 do.
  search->centre_count = 4;
  search->centres[0] = QrFinderCentre{100, 200, 20, 9};
  search->centres[1] = QrFinderCentre{400, 400, 20, 10};
  search->centres[2] = QrFinderCentre{100, 100, 20, 12};
  search->centres[3] = QrFinderCentre{200, 100, 20, 11};
  qr_pick_finder_centres(search.get());
  ASSERT_EQ(search->centre_count, 3);
  EXPECT_EQ(search->centres[0].run_count, 12);
  EXPECT_EQ(search->centres[1].run_count, 11);
  // The centre with 10 runs at (400, 400) is dropped and the one with 9 moves up from slot 3 to
  // slot 2, so the chosen triple fills the first three slots.
  EXPECT_EQ(search->centres[2].run_count, 9);
  EXPECT_FLOAT_EQ(search->centres[2].x, 100.0f);
  EXPECT_FLOAT_EQ(search->centres[2].y, 200.0f);
}

TEST(FinderChoice, NoTripleLeavesTheCountAboveThree) {
  auto search = fresh_search();
  set_centres(search.get(), {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}});
  qr_pick_finder_centres(search.get());
  // With more candidates than three, a failed search leaves the count as it was.
  EXPECT_EQ(search->centre_count, 5);
  EXPECT_EQ(qr_order_finders(search.get()), 0);
}

TEST(FinderChoice, EqualRunCountsKeepTheirListOrder) {
  auto search = fresh_search();
  // Two candidate triangles with equal run counts: the one listed first wins.
  set_centres(search.get(),
              {{500, 500}, {1000, 1000}, {600, 500}, {1100, 1000}, {500, 600}, {1000, 1100}});
  // The triangles sit at list positions 0, 2, 4 and 1, 3, 5, so a sort that reorders ties could
  // let the second one win.
  qr_pick_finder_centres(search.get());
  ASSERT_EQ(search->centre_count, 3);
  EXPECT_FLOAT_EQ(search->centres[0].x, 500.0f);
  EXPECT_FLOAT_EQ(search->centres[1].x, 600.0f);
  EXPECT_FLOAT_EQ(search->centres[2].y, 600.0f);
}

TEST(FinderChoice, ComparatorOrdersByDescendingRunCount) {
  const QrFinderCentre few{0, 0, 0, 3};
  const QrFinderCentre many{0, 0, 0, 8};
  EXPECT_GT(qr_compare_centre_runs(few, many), 0);
  EXPECT_LT(qr_compare_centre_runs(many, few), 0);
  EXPECT_EQ(qr_compare_centre_runs(few, few), 0);
}

}  // namespace
