/*
 * Tests the stage that turns run segments into candidate finder centres. Segments are listed in a
 * QrFinderSearch, qr_group_run_segments chains those on neighbouring lines and stores a
 * representative of an accepted chain as a group, and qr_build_finder_centres adds a centre where
 * a horizontal and a vertical group cross, merging close ones. The steps communicate through the
 * counts, arrays and marks of that one search object, so they run in that order, and several tests
 * fill an array by hand to exercise one step alone. The last test compares the centre builder with
 * a plain walk over the pairs of groups.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::fresh_search;
using locate_test::Plane;
using locate_test::scanned;

// Adds the segments in list order with mark 0, meaning free. ASSERT_EQ needs a void function and
// on failure returns from this helper only, so the calling test carries on.
void add_segments(QrFinderSearch* search, const std::vector<QrSegment>& segments) {
  for (const QrSegment& s : segments) {
    ASSERT_EQ(qr_add_run_segment(search, QrRunSegment{s.x0, s.y0, s.x1, s.y1, 0}), 1);
  }
}

QrSegment row_segment(float x0, float y, float x1) { return QrSegment{x0, y, x1, y}; }
QrSegment column_segment(float x, float y0, float y1) { return QrSegment{x, y0, x, y1}; }

// Lengths are cut to whole pixels: (0, 0) to (3.5, 4.75) measures 5.9 and gives 5, where rounding
// would give 6. The diagonal from (84, 30) to (30, 84) is 76.37 and gives 76.
TEST(SegmentHelpers, WholePixelLengths) {
  struct Case {
    QrSegment s;
    float length;
  };
  const Case cases[] = {
      {{0.5f, 0, 7.75f, 0}, 7.0f},
      {{0, 0, 3.5f, 4.75f}, 5.0f},
      {{20, 26, 40, 26}, 20.0f},
      {{84, 30, 30, 84}, 76.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(qr_segment_length(c.s), c.length);
}

TEST(SegmentHelpers, CrossingIsStrict) {
  struct Case {
    QrSegment a;
    QrSegment b;
    int cross;
  };
  const QrSegment h = row_segment(20, 31, 40);
  const Case cases[] = {
      {h, column_segment(31, 20, 40), 1},
      {column_segment(31, 20, 40), h, 1},
      {h, column_segment(40, 20, 40), 0},  // touches the horizontal's end
      {h, column_segment(20, 20, 40), 0},
      {h, column_segment(31, 31, 50), 0},  // touches with its start
      {h, column_segment(31, 10, 31), 0},
      {h, row_segment(25, 32, 45), 0},
      {column_segment(31, 20, 40), column_segment(32, 20, 40), 0},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(qr_segments_cross(cases[k].a, cases[k].b), cases[k].cross) << k;
  }
}

TEST(SegmentHelpers, NearAndApart) {
  const QrSegment last = row_segment(20, 30, 40);
  EXPECT_EQ(qr_segments_near(last, row_segment(22.9f, 32, 42.9f)), 1);
  EXPECT_EQ(qr_segments_near(last, row_segment(23, 31, 40)), 0);
  EXPECT_EQ(qr_segments_near(last, row_segment(20, 33, 40)), 0);
  // Apart: more than one line beyond, or crossing.
  EXPECT_EQ(qr_segments_apart(last, row_segment(80, 31, 90)), 0);
  EXPECT_EQ(qr_segments_apart(last, row_segment(80, 31.5f, 90)), 1);
  EXPECT_EQ(qr_segments_apart(last, column_segment(30, 25, 35)), 1);
  EXPECT_EQ(qr_segments_apart(column_segment(30, 0, 9), column_segment(31, 50, 60)), 0);
  EXPECT_EQ(qr_segments_apart(column_segment(30, 0, 9), column_segment(32, 50, 60)), 1);
  const QrPoint mid = qr_segment_midpoint(QrSegment{1, 2, 4, 8});
  EXPECT_FLOAT_EQ(mid.x, 2.5f);
  EXPECT_FLOAT_EQ(mid.y, 5.0f);
}

TEST(RunGrouping, ThreeFindersGiveSixGroupsAndThreeCentres) {
  Plane p = locate_test::three_finders();
  auto search = scanned(p);
  qr_group_run_segments(search.get());
  ASSERT_EQ(search->group_count, 6);
  // Row-pass chains (patterns at (20,20), (74,20), (20,74)), then column-pass
  // chains (patterns at (20,20), (20,74), (74,20)).
  const QrSegment expected[6] = {row_segment(20, 31, 40),    row_segment(74, 31, 94),
                                 row_segment(20, 85, 40),    column_segment(31, 20, 40),
                                 column_segment(31, 74, 94), column_segment(85, 20, 40)};
  for (int k = 0; k < 6; ++k) {
    const QrRunGroup& g = search->groups[k];
    EXPECT_EQ(g.run_count, 9) << k;
    EXPECT_FLOAT_EQ(g.x0, expected[k].x0) << k;
    EXPECT_FLOAT_EQ(g.y0, expected[k].y0) << k;
    EXPECT_FLOAT_EQ(g.x1, expected[k].x1) << k;
    EXPECT_FLOAT_EQ(g.y1, expected[k].y1) << k;
  }
  // The skew segment holds the extent of the last chain, the columns 80 to 88 of the pattern at
  // (74, 20), taken at y = 20 where its segments start.
  EXPECT_FLOAT_EQ(search->skew_segment[0], 80.0f);
  EXPECT_FLOAT_EQ(search->skew_segment[1], 20.0f);
  EXPECT_FLOAT_EQ(search->skew_segment[2], 88.0f);
  EXPECT_FLOAT_EQ(search->skew_segment[3], 20.0f);
  // Chain heads and representatives are free, every other member is taken.
  int free_count = 0;
  for (int k = 0; k < search->segment_count; ++k) free_count += search->segments[k].mark == 0;
  EXPECT_EQ(free_count, 12);

  qr_build_finder_centres(search.get());
  ASSERT_EQ(search->centre_count, 3);
  const QrPoint centres[3] = {{30, 30}, {84, 30}, {30, 84}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(search->centres[k].x, centres[k].x) << k;
    EXPECT_FLOAT_EQ(search->centres[k].y, centres[k].y) << k;
    EXPECT_FLOAT_EQ(search->centres[k].length, 20.0f) << k;
    EXPECT_EQ(search->centres[k].run_count, 9) << k;
  }
}

TEST(RunGrouping, NoSegmentsLeaveTheSkewSegmentZero) {
  auto search = fresh_search();
  add_segments(search.get(), {row_segment(0, 0, 20)});
  qr_group_run_segments(search.get());
  EXPECT_EQ(search->group_count, 0);
  for (float v : search->skew_segment) EXPECT_EQ(v, 0.0f);
}

// Runs the chaining over a hand-made segment list and returns the groups.
std::vector<QrRunGroup> groups_of(const std::vector<QrSegment>& segments) {
  auto search = fresh_search();
  add_segments(search.get(), segments);
  qr_group_run_segments(search.get());
  return std::vector<QrRunGroup>(search->groups, search->groups + search->group_count);
}

// A stack of horizontal segments 10 pixels long on the given rows (short
// enough for a chain of two to pass the length bound).
std::vector<QrSegment> stack(float x0, const std::vector<int>& rows) {
  std::vector<QrSegment> out;
  for (int y : rows) out.push_back(row_segment(x0, static_cast<float>(y), x0 + 10));
  return out;
}

TEST(RunGrouping, InterleavedStacksOnTheSameRowsChainSeparately) {
  std::vector<QrSegment> list;
  // Rows alternate between x = 0 and x = 50, so a chain has to pass over the other stack's segment
  // on the same or the next row without ending there.
  for (int y = 10; y < 15; ++y) {
    list.push_back(row_segment(0, static_cast<float>(y), 20));
    list.push_back(row_segment(50, static_cast<float>(y), 70));
  }
  list.push_back(row_segment(0, 40, 20));  // closes both chains
  list.push_back(row_segment(200, 90, 220));
  const auto groups = groups_of(list);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].run_count, 5);
  EXPECT_FLOAT_EQ(groups[0].x0, 0.0f);
  EXPECT_FLOAT_EQ(groups[0].y0, 13.0f);  // position 3 of five
  EXPECT_EQ(groups[1].run_count, 5);
  EXPECT_FLOAT_EQ(groups[1].x0, 50.0f);
  EXPECT_FLOAT_EQ(groups[1].y0, 13.0f);
}

TEST(RunGrouping, MissingLinesAndGaps) {
  struct Case {
    const char* what;
    std::vector<QrSegment> list;
    int first_run_count;
  };
  // Row 13 is two lines after row 11 and still counts as near, so the chain runs on over the
  // missing row 12.
  std::vector<QrSegment> one_missing = stack(0, {10, 11, 13, 14, 15});
  one_missing.push_back(row_segment(0, 60, 10));
  one_missing.push_back(row_segment(0, 90, 10));

  // On the line after the gap, a segment further left comes first in the list.
  std::vector<QrSegment> blocked = stack(30, {10, 11});
  // This segment is two lines beyond row 11, which counts as apart, and too far left to be near.
  // It ends the chain at 2 before the matching segment on row 13 is reached.
  blocked.push_back(row_segment(0, 13, 10));
  for (const QrSegment& s : stack(30, {13, 14, 15})) blocked.push_back(s);
  blocked.push_back(row_segment(0, 60, 10));
  blocked.push_back(row_segment(0, 90, 10));

  std::vector<QrSegment> gap_of_three = stack(0, {10, 11, 15, 16, 17});
  gap_of_three.push_back(row_segment(0, 60, 10));
  gap_of_three.push_back(row_segment(0, 90, 10));

  const Case cases[] = {{"one line missing", one_missing, 5},
                        {"blocked after the gap", blocked, 2},
                        {"gap of three", gap_of_three, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto groups = groups_of(c.list);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0].run_count, c.first_run_count);
  }
}

TEST(RunGrouping, RepresentativeSitsAtHalfTheChain) {
  struct Case {
    int n;
    int position;  // counted from the chain head at 0
  };
  // The position is (n + 1) / 2 in whole numbers: 9 gives 5 and 4 gives 2. For chains of 2 and 3
  // that is the last member.
  const Case cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 3}, {7, 4}, {9, 5}};
  for (const Case& c : cases) {
    std::vector<int> rows;
    for (int k = 0; k < c.n; ++k) rows.push_back(100 + k);
    std::vector<QrSegment> list = stack(0, rows);
    // The closing segments matter for the short chains: a closed chain of two may have segments up
    // to 14 long, but one that runs to the list end must stay below 10, and these are exactly 10
    // long.
    list.push_back(row_segment(0, 300, 10));
    list.push_back(row_segment(0, 400, 10));
    const auto groups = groups_of(list);
    ASSERT_FALSE(groups.empty()) << c.n;
    EXPECT_EQ(groups[0].run_count, c.n);
    EXPECT_FLOAT_EQ(groups[0].y0, static_cast<float>(100 + c.position)) << c.n;
  }
}

TEST(RunGrouping, LengthBoundsOfAcceptance) {
  struct Case {
    const char* what;
    int n;
    float length;
    bool to_list_end;
    bool accepted;
  };
  // Closed normally: accepted up to 7 n; running to the end: below 5 n.
  const Case cases[] = {
      {"closed, 7n", 3, 21.0f, false, true},
      {"closed, 7n+1", 3, 22.0f, false, false},
      {"end, 5n-1", 3, 14.0f, true, true},
      {"end, 5n", 3, 15.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QrSegment> list;
    for (int k = 0; k < c.n; ++k) list.push_back(row_segment(0, static_cast<float>(k), c.length));
    if (!c.to_list_end) {
      list.push_back(row_segment(0, 50, 40));
      list.push_back(row_segment(0, 90, 40));
    }
    const auto groups = groups_of(list);
    const bool found = !groups.empty() && groups[0].run_count == c.n;
    EXPECT_EQ(found, c.accepted);
  }
}

TEST(RunGrouping, ChainListHoldsHalfTheSegmentCapacity) {
  EXPECT_EQ(kQrGroupCapacity, kQrSegmentCapacity / 2);
  // A full segment list of chains of two: every chain keeps its representative.
  auto search = fresh_search();
  // Pairs sit on rows 4k and 4k + 1, and the next pair starts 3 lines later, just outside the near
  // limit. The length 9 stays below 5 * 2 = 10, so the last pair is accepted even though it runs
  // to the list end.
  for (int k = 0; k < kQrGroupCapacity; ++k) {
    const auto y = static_cast<float>(4 * k);
    add_segments(search.get(), {row_segment(0, y, 9), row_segment(0, y + 1, 9)});
  }
  ASSERT_EQ(search->segment_count, kQrSegmentCapacity);
  qr_group_run_segments(search.get());
  EXPECT_EQ(search->group_count, kQrGroupCapacity);
  EXPECT_FLOAT_EQ(search->groups[kQrGroupCapacity - 1].y0, 4.0f * (kQrGroupCapacity - 1) + 1);
}

TEST(RunGrouping, ChainsBeyondTheCapacityKeepNoRepresentative) {
  auto search = fresh_search();
  // Grouping appends to the count it finds, so this leaves one free slot: rows 10 and 11 take it,
  // with row 11 as representative, and rows 20 and 21 find the list full.
  search->group_count = kQrGroupCapacity - 1;
  add_segments(search.get(), {row_segment(0, 10, 9), row_segment(0, 11, 9), row_segment(0, 20, 9),
                              row_segment(0, 21, 9), row_segment(0, 40, 9), row_segment(0, 60, 9)});
  qr_group_run_segments(search.get());
  EXPECT_EQ(search->group_count, kQrGroupCapacity);
  EXPECT_FLOAT_EQ(search->groups[kQrGroupCapacity - 1].y0, 11.0f);
  // The second chain is still accepted: its member is taken and its extent is
  // the skew segment.
  EXPECT_EQ(search->segments[3].mark, kQrMarkTaken);
  EXPECT_FLOAT_EQ(search->skew_segment[1], 21.0f);
}

TEST(RunGroupCapacity, FullListChangesNothing) {
  auto search = fresh_search();
  QrRunSegment s{1, 2, 3, 2, kQrMarkTaken};
  search->group_count = kQrGroupCapacity;
  EXPECT_EQ(qr_add_run_group(search.get(), &s, 5), 0);
  EXPECT_EQ(s.mark, kQrMarkTaken);
  search->group_count = 0;
  EXPECT_EQ(qr_add_run_group(search.get(), &s, 300), 1);
  EXPECT_EQ(s.mark, 0);
  EXPECT_EQ(search->groups[0].run_count, 44);  // kept modulo 256
}

TEST(FinderCentres, MergeWithinFivePixels) {
  struct Case {
    float dx;
    float dy;
    int count;
  };
  // The limit holds for each axis by itself and is strict: (4.5, 4.5) merges although it is 6.36
  // away, while (5, 0) does not.
  const Case cases[] = {{4.5f, 4.5f, 1}, {5.0f, 0.0f, 2}, {0.0f, 5.0f, 2}, {-4.9f, 4.9f, 1}};
  for (const Case& c : cases) {
    auto search = fresh_search();
    ASSERT_EQ(qr_add_finder_centre(search.get(), QrPoint{100, 100}, 20.0f, 9), 1);
    ASSERT_EQ(qr_add_finder_centre(search.get(), QrPoint{100 + c.dx, 100 + c.dy}, 30.0f, 12), 1);
    ASSERT_EQ(search->centre_count, c.count) << c.dx << "," << c.dy;
    if (c.count == 1) {
      // A merge averages the position only, so an offset of 4.5 gives 102.25. Length and run count
      // stay those of the first centre, even though the second has 12 runs.
      EXPECT_FLOAT_EQ(search->centres[0].x, 100 + c.dx / 2);
      EXPECT_FLOAT_EQ(search->centres[0].y, 100 + c.dy / 2);
      EXPECT_FLOAT_EQ(search->centres[0].length, 20.0f);
      EXPECT_EQ(search->centres[0].run_count, 9);
    }
  }
}

TEST(FinderCentres, FullListDropsEvenAMerge) {
  auto search = fresh_search();
  for (int k = 0; k < kQrCentreCapacity; ++k) {
    ASSERT_EQ(qr_add_finder_centre(search.get(), QrPoint{10.0f * k, 0}, 1, 1), 1);
  }
  // Point (1, 0) is close enough to the first centre to merge, but a full list refuses it first,
  // so that centre stays at 0 instead of moving to 0.5.
  EXPECT_EQ(qr_add_finder_centre(search.get(), QrPoint{1, 0}, 1, 1), 0);
  EXPECT_EQ(search->centre_count, kQrCentreCapacity);
  EXPECT_FLOAT_EQ(search->centres[0].x, 0.0f);
}

TEST(FinderCentres, CrossingTakesXFromTheHorizontalAndTheLaterLength) {
  auto search = fresh_search();
  // Vertical group first, horizontal second: x still from the horizontal.
  search->groups[0] = QrRunGroup{51, 10, 51, 40, 7};
  search->groups[1] = QrRunGroup{40, 24, 61, 24, 11};
  search->group_count = 2;
  // The midpoints are (51, 25) and (50.5, 24), giving the centre (50.5, 25). Length 21 is that of
  // the second group, not the 30 of the first, and 11 is the larger run count.
  qr_build_finder_centres(search.get());
  ASSERT_EQ(search->centre_count, 1);
  EXPECT_FLOAT_EQ(search->centres[0].x, 50.5f);
  EXPECT_FLOAT_EQ(search->centres[0].y, 25.0f);
  EXPECT_FLOAT_EQ(search->centres[0].length, 21.0f);
  EXPECT_EQ(search->centres[0].run_count, 11);
}

// The centres as the walk over all pairs of groups in list order finds them.
void centres_pairwise(QrFinderSearch* search) {
  for (int a = 0; a < search->group_count; ++a) {
    const QrRunGroup& ra = search->groups[a];
    const QrSegment ga{ra.x0, ra.y0, ra.x1, ra.y1};
    // Pair order matters: merging averages with what is already stored, and a full list drops
    // later points, so another order could give other centres.
    for (int j = a + 1; j < search->group_count; ++j) {
      const QrRunGroup& rj = search->groups[j];
      const QrSegment gj{rj.x0, rj.y0, rj.x1, rj.y1};
      if (!qr_segments_cross(ga, gj)) continue;
      const QrPoint ma = qr_segment_midpoint(ga);
      const QrPoint mj = qr_segment_midpoint(gj);
      const QrPoint point =
          qr_segment_is_horizontal(ga) ? QrPoint{ma.x, mj.y} : QrPoint{mj.x, ma.y};
      qr_add_finder_centre(search, point, qr_segment_length(gj),
                           ra.run_count > rj.run_count ? ra.run_count : rj.run_count);
    }
  }
}

TEST(FinderCentres, SameCentresAsThePairwiseWalk) {
  // Random horizontals, verticals, points, slanted and reversed segments on
  // a coarse grid (so that ends touch and keys tie), mixed in list order,
  // from a few groups to the full list; the centre list is compared whole.
  std::mt19937 random(11);
  // Draws a multiple of half a pixel from 0 to range / 2. The generator is captured by reference,
  // so successive calls advance one shared sequence.
  const auto coarse = [&random](int range) {
    return static_cast<float>(std::uniform_int_distribution<int>(0, range)(random)) * 0.5f;
  };
  for (const int count : {2, 20, 47, 48, 60, 200, 700, kQrGroupCapacity}) {
    for (int trial = 0; trial < 6; ++trial) {
      auto fast = fresh_search();
      const int range = trial < 3 ? 120 : 800;
      for (int k = 0; k < count; ++k) {
        const float x = coarse(range);
        const float y = coarse(range);
        const float length = coarse(range / 3);
        QrRunGroup g{x, y, x + length, y, 0};
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
          case 0:
            g = QrRunGroup{x, y, x, y, 0};
            break;  // a point
          case 1:
            g = QrRunGroup{x, y, x + length, y + 1.0f, 0};
            break;  // slanted
          case 2:
            g = QrRunGroup{x + length, y, x, y, 0};
            break;  // reversed
          case 3:
          case 4:
          case 5:
            g = QrRunGroup{x, y, x, y + length, 0};
            break;
          default:
            break;
        }
        g.run_count = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
        fast->groups[k] = g;
      }
      fast->group_count = count;
      auto plain = fresh_search();
      std::memcpy(plain->groups, fast->groups, sizeof fast->groups);
      plain->group_count = count;
      qr_build_finder_centres(fast.get());
      centres_pairwise(plain.get());
      ASSERT_EQ(fast->centre_count, plain->centre_count) << count << " " << trial;
      // Comparing bytes requires the averaged floats to agree to the last bit, so merges have to
      // give the same results in the same slots as in the plain walk.
      EXPECT_EQ(std::memcmp(fast->centres, plain->centres,
                            sizeof(QrFinderCentre) * static_cast<size_t>(plain->centre_count)),
                0)
          << count << " " << trial;
      // Guards against comparing lists that are empty or tiny: with this many groups on the wide
      // grid, more than three centres must be found.
      if (count >= 200 && range == 800) {
        EXPECT_GT(plain->centre_count, 3) << count;
      }
    }
  }
}

}  // namespace
