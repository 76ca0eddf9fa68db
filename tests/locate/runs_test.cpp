#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::Plane;
using locate_test::scanned;

// The row of the ratio-test examples: module width w starting at x = 10.
Plane pattern_row(int module, int width = 40) {
  Plane p(width, 1);
  p.row_runs(0, 10, {module, module, 3 * module, module, module});
  return p;
}

TEST(FinderRunScan, ModuleWidthTwoRecordsTheWholePattern) {
  Plane p = pattern_row(2);
  auto search = scanned(p);
  // The column pass sees one pixel per column and records nothing.
  ASSERT_EQ(search->segment_count, 1);
  const QrRunSegment& s = search->segments[0];
  EXPECT_FLOAT_EQ(s.x0, 10.0f);
  EXPECT_FLOAT_EQ(s.x1, 23.0f);
  EXPECT_FLOAT_EQ(s.y0, 0.0f);
  EXPECT_FLOAT_EQ(s.y1, 0.0f);
  EXPECT_EQ(s.mark, 0);
}

TEST(FinderRunScan, SevenPixelPatternIsTooSmall) {
  Plane p = pattern_row(1);
  auto search = scanned(p);
  EXPECT_EQ(search->segment_count, 0);
}

TEST(FinderRunScan, GreyEdgePixelsShiftTheEnds) {
  struct Case {
    int grey_x;
    float start;
    float end;
  };
  // Light pixel 24 at grey 128 lengthens the last dark run; light pixel 9 at
  // grey 128 moves the start before x = 10.
  const Case cases[] = {{24, 10.0f, 23.0f + (1.0f - 128.0f * kQrInv255)},
                        {9, 10.0f - (1.0f - 128.0f * kQrInv255), 23.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grey_x);
    Plane p = pattern_row(2);
    p.set_light_grey(c.grey_x, 0, 128);
    auto search = scanned(p);
    ASSERT_EQ(search->segment_count, 1);
    EXPECT_NEAR(search->segments[0].x0, c.start, 1e-5f);
    EXPECT_NEAR(search->segments[0].x1, c.end, 1e-5f);
  }
  EXPECT_NEAR(23.0f + (1.0f - 128.0f * kQrInv255), 23.498f, 0.001f);
  EXPECT_NEAR(10.0f - (1.0f - 128.0f * kQrInv255), 9.502f, 0.001f);
}

TEST(FinderRunScan, RatioBoundsAreInclusive) {
  struct Case {
    std::vector<float> runs;  // oldest first
    int pass;
  };
  // unit 2: outer runs in [1, 3], the middle run in [5, 7].
  const Case cases[] = {
      {{2, 2, 6, 2, 2}, 1},       {{1, 2, 7, 2, 2}, 1},       {{3, 2, 5, 2, 2}, 1},
      {{2, 2, 7.5f, 2, 0.5f}, 0}, {{2, 2, 4.8f, 2, 3.2f}, 0}, {{1, 1, 3, 1, 1}, 0},
      {{0, 0, 14, 0, 0}, 0},      {{3, 3, 9, 3, 3}, 1},       {{6, 6, 6, 6, 6}, 0},
  };
  for (const Case& c : cases) {
    auto search = locate_test::fresh_search();
    // The run just completed sits in slot run_index; the oldest one after it.
    search->run_index = 2;
    for (int k = 0; k < 5; ++k) search->runs[(search->run_index + 1 + k) % 5] = c.runs[k];
    EXPECT_EQ(qr_runs_match_finder(search.get()), c.pass)
        << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3] << " "
        << c.runs[4];
  }
}

TEST(FinderRunScan, LightDarkLightSequenceAlsoYieldsASegment) {
  Plane p(40, 1);
  p.fill(0, 0, 40, 1, true);
  // Light 2, dark 2, light 6, dark 2, light 2 inside a dark row.
  for (int x : {10, 11, 14, 15, 16, 17, 18, 19, 22, 23}) p.set(x, 0, false);
  auto search = scanned(p);
  ASSERT_EQ(search->segment_count, 1);
  EXPECT_FLOAT_EQ(search->segments[0].x0, 10.0f);
  EXPECT_FLOAT_EQ(search->segments[0].x1, 23.0f);
}

TEST(FinderRunScan, NothingInUniformOrEmptyPlanes) {
  for (bool dark : {false, true}) {
    Plane p(50, 50);
    p.fill(0, 0, 50, 50, dark);
    EXPECT_EQ(scanned(p)->segment_count, 0);
  }
  Plane empty(0, 0);
  EXPECT_EQ(scanned(empty)->segment_count, 0);
}

TEST(FinderRunScan, PatternEndingAtTheRowEndIsNotClosed) {
  Plane p = pattern_row(2, 24);  // last dark pixel is x = 23, the last of the row
  EXPECT_EQ(scanned(p)->segment_count, 0);
}

TEST(FinderRunScan, RunsDoNotCarryAcrossLines) {
  // Row 0 ends with dark 2, light 2, dark 6; row 1 starts with light 2, dark 2
  // and then stays light. Joined, they would read 2, 2, 6, 2, 2.
  Plane p(30, 2);
  p.row_runs(0, 20, {2, 2, 6});
  p.fill(2, 1, 2, 1, true);
  auto search = scanned(p);
  EXPECT_EQ(search->segment_count, 0);
}

TEST(FinderRunScan, ThreeFindersGiveNineSegmentsPerPatternAndPass) {
  Plane p = locate_test::three_finders();
  auto search = scanned(p);
  ASSERT_EQ(search->segment_count, 54);
  // Row pass first, top to bottom and left to right.
  const QrRunSegment& first = search->segments[0];
  EXPECT_FLOAT_EQ(first.x0, 20.0f);
  EXPECT_FLOAT_EQ(first.y0, 26.0f);
  EXPECT_FLOAT_EQ(first.x1, 40.0f);
  EXPECT_FLOAT_EQ(first.y1, 26.0f);
  const QrRunSegment& second = search->segments[1];
  EXPECT_FLOAT_EQ(second.x0, 74.0f);
  EXPECT_FLOAT_EQ(second.y0, 26.0f);
  int horizontal = 0;
  for (int k = 0; k < 27; ++k) {
    horizontal += qr_segment_is_horizontal(locate_test::segment_of(search->segments[k]));
  }
  EXPECT_EQ(horizontal, 27);
  // Column pass: the first vertical segment is column 26 of the pattern at (20, 20).
  const QrRunSegment& vertical = search->segments[27];
  EXPECT_FLOAT_EQ(vertical.x0, 26.0f);
  EXPECT_FLOAT_EQ(vertical.x1, 26.0f);
  EXPECT_FLOAT_EQ(vertical.y0, 20.0f);
  EXPECT_FLOAT_EQ(vertical.y1, 40.0f);
}

TEST(FinderRunScan, SegmentListKeepsTheFirst6000) {
  auto search = locate_test::fresh_search();
  for (int k = 0; k < kQrSegmentCapacity; ++k) {
    const auto y = static_cast<float>(k);
    ASSERT_EQ(qr_add_run_segment(search.get(), QrRunSegment{0, y, 10, y, 0}), 1);
  }
  EXPECT_EQ(qr_add_run_segment(search.get(), QrRunSegment{5, 5, 15, 5, 0}), 0);
  EXPECT_EQ(search->segment_count, kQrSegmentCapacity);
  EXPECT_FLOAT_EQ(search->segments[kQrSegmentCapacity - 1].y0, 5999.0f);
}

TEST(FinderRunScan, FullListStillScansWithoutGrowing) {
  // 100 rows with a pattern each, scanned over a nearly full list.
  Plane p(40, 100);
  for (int y = 0; y < 100; ++y) p.row_runs(y, 10, {2, 2, 6, 2, 2});
  auto search = locate_test::fresh_search();
  search->segment_count = kQrSegmentCapacity - 10;
  locate_test::PlaneDecoder decoder(p);
  qr_scan_finder_runs(decoder.get(), search.get());
  EXPECT_EQ(search->segment_count, kQrSegmentCapacity);
  EXPECT_FLOAT_EQ(search->segments[kQrSegmentCapacity - 1].y0, 9.0f);
}

TEST(FinderSearchInit, ClearsEveryField) {
  auto search = locate_test::fresh_search();
  search->segment_count = 12;
  search->runs[3] = 4.0f;
  search->skew_segment[2] = 7.0f;
  search->centres[39].x = 3.0f;
  search->run_index = 4;
  qr_finder_search_init(search.get());
  EXPECT_EQ(search->segment_count, 0);
  EXPECT_EQ(search->run_index, 0);
  EXPECT_EQ(search->runs[3], 0.0f);
  EXPECT_EQ(search->skew_segment[2], 0.0f);
  EXPECT_EQ(search->centres[39].x, 0.0f);
}

TEST(FinderSearchReset, ClearsAllButTheListEntries) {
  auto search = locate_test::fresh_search();
  std::memset(static_cast<void*>(search.get()), 0x5a, sizeof(QrFinderSearch));
  qr_finder_search_reset(search.get());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(search->runs[k], 0.0f);
  EXPECT_EQ(search->run_index, 0);
  EXPECT_EQ(search->down_x, 0.0f);
  EXPECT_EQ(search->down_y, 0.0f);
  EXPECT_EQ(search->segment_count, 0);
  EXPECT_EQ(search->group_count, 0);
  EXPECT_EQ(search->centre_count, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(search->finder_widths[k], 0.0f);
  EXPECT_EQ(search->module_bl, 0.0f);
  EXPECT_EQ(search->module_tr, 0.0f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(search->skew_segment[k], 0.0f);
  EXPECT_EQ(search->options.centre_capacity, QrLocateOptions{}.centre_capacity);
  EXPECT_EQ(search->options.choice, QrFinderChoice::kFirstTriangle);
  // A scan over the stale entries finds what it finds in a cleared record.
  Plane p = locate_test::three_finders();
  locate_test::PlaneDecoder decoder(p);
  qr_scan_finder_runs(decoder.get(), search.get());
  qr_group_run_segments(search.get());
  auto cleared = scanned(p);
  qr_group_run_segments(cleared.get());
  ASSERT_EQ(search->segment_count, cleared->segment_count);
  ASSERT_EQ(search->group_count, cleared->group_count);
  for (int k = 0; k < cleared->segment_count; ++k) {
    const QrRunSegment& a = search->segments[k];
    const QrRunSegment& b = cleared->segments[k];
    EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.mark == b.mark)
        << "segment " << k;
  }
  for (int k = 0; k < cleared->group_count; ++k) {
    const QrRunGroup& a = search->groups[k];
    const QrRunGroup& b = cleared->groups[k];
    EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 &&
                a.run_count == b.run_count)
        << "group " << k;
  }
  EXPECT_GT(cleared->group_count, 0);
}

TEST(UnitSteps, MatchAdditionsOneAtATime) {
  // Start values as the scan meets them (1 - f for every grey edge share),
  // whole values, tiny values, and values where the spacing reaches 1.
  std::vector<float> starts = {0.0f, 1e-7f,       0.5f,       1.0f,       1.5f,
                               3.0f, 16777215.0f, 8388607.5f, 16777216.0f};
  for (int g = 0; g < 256; ++g) {
    const float f = 1.0f - static_cast<float>(g) * kQrInv255;
    starts.push_back(1.0f - f);
    starts.push_back(1.0f + f);
  }
  std::mt19937 random(7);
  for (int k = 0; k < 200; ++k) {
    starts.push_back(std::uniform_real_distribution<float>(0.0f, 40000.0f)(random));
  }
  for (const float start : starts) {
    float expected = start;
    int done = 0;
    for (const int n : {0, 1, 2, 3, 7, 64, 1000, 5000}) {
      for (; done < n; ++done) expected += 1.0f;
      const float got = qr_add_unit_steps(start, n);
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
          << std::hexfloat << start << " + " << n << ": " << got << " != " << expected;
    }
  }
  // Past 2^24 further steps change nothing.
  EXPECT_EQ(qr_add_unit_steps(16777000.25f, 1 << 25), 16777216.0f);
}

// From a run's start as the scan takes it apart: every start the scan meets
// (0 and 1 - f for every grey edge share), starts just below 1, 2 and other
// powers of two, and random ones up to 2^24, over the first 70 steps, long
// runs, and runs reaching 2^24.
TEST(UnitSteps, FromARunsStartMatchAdditionsOneAtATime) {
  std::vector<float> starts = {
      0.0f,        1e-7f,     std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(2.0f, 0.0f), 2.0f,
      16777215.0f, 8388607.5f};
  for (int g = 0; g < 256; ++g) {
    const float f = 1.0f - static_cast<float>(g) * kQrInv255;
    starts.push_back(1.0f - f);
    starts.push_back(1.0f - -f);
  }
  for (int k = 1; k <= 24; ++k) {
    starts.push_back(std::nextafter(std::ldexp(1.0f, k), 0.0f));
    starts.push_back(std::ldexp(1.0f, k - 1) + std::ldexp(1.0f, k - 24) * 5.0f);
  }
  std::mt19937 random(5);
  for (int k = 0; k < 500; ++k) {
    starts.push_back(std::uniform_real_distribution<float>(0.0f, 16777216.0f)(random));
    starts.push_back(std::uniform_real_distribution<float>(0.0f, 3.0f)(random));
  }
  for (const float start : starts) {
    float expected = start;
    int done = 0;
    for (const int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 31, 33, 64, 70, 1000, 70000}) {
      for (; done < n; ++done) expected += 1.0f;
      const float got = qr_unit_steps_from_start(start, n);
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
          << std::hexfloat << start << " + " << n << ": " << got << " != " << expected;
    }
  }
  // Whole starts up to 2^24 and past it.
  EXPECT_EQ(qr_unit_steps_from_start(2.0f, (1 << 24) - 3), 16777215.0f);
  EXPECT_EQ(qr_unit_steps_from_start(0.0f, 1 << 25), 16777216.0f);
  EXPECT_EQ(qr_unit_steps_from_start(0.75f, 1 << 25), 16777216.0f);
}

TEST(UnitSteps, RoundAsTheSingleStepsAtEveryPowerOfTwo) {
  // Fractions with many low bits set, just below and above each power of
  // two, and random values of every exponent up to 2^24, over the first 70
  // steps: every number of crossings and every carry out of the fraction.
  std::vector<float> starts;
  for (int k = 0; k <= 24; ++k) {
    const float power = std::ldexp(1.0f, k);
    starts.push_back(std::nextafter(power, 0.0f));
    starts.push_back(std::nextafter(power, 1e30f));
    starts.push_back(power - std::ldexp(1.0f, k - 24) * 3.0f);
    starts.push_back(power + std::ldexp(1.0f, k - 23) * 11.0f);
  }
  std::mt19937 random(3);
  for (int k = 0; k < 2000; ++k) {
    const uint32_t bits = (127u + random() % 25u) << 23 | (random() & 0x7fffffu);
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    starts.push_back(x);
  }
  for (const float start : starts) {
    float expected = start;
    for (int n = 0; n <= 70; ++n) {
      const float got = qr_add_unit_steps(start, n);
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
          << std::hexfloat << start << " + " << n << ": " << got << " != " << expected;
      expected += 1.0f;
    }
  }
}

// The scan as the algorithm states it: pixel by pixel, the runs in circular
// slots, the ratio test at every colour change.
std::vector<QrRunSegment> scan_pixel_by_pixel(const Plane& p, QrFinderSearch* record) {
  std::vector<QrRunSegment> out;
  uint8_t colour = 0;
  float previous = 255.0f;
  int32_t index = 0;
  float runs[5] = {};
  auto visit = [&](int x, int y, bool row_pass) {
    const size_t at = p.at(x, y);
    const uint8_t b = p.binary[at] != 0 ? 1 : 0;
    const auto g = static_cast<float>(p.grey[at]);
    if (b == colour) {
      runs[index] += 1.0f;
    } else {
      const float f = b == 0 ? 1.0f - g * kQrInv255 : -(1.0f - previous * kQrInv255);
      runs[index] += f;
      for (int k = 0; k < 5; ++k) record->runs[k] = runs[k];
      record->run_index = index;
      if (qr_runs_match_finder(record)) {
        float sum = 0.0f;
        for (int k = 0; k < 5; ++k) sum += runs[(index + 1 + k) % 5];
        const float t = static_cast<float>(row_pass ? x : y) + f;
        const float start = t - sum;
        const float end = t - 1.0f;
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        out.push_back(row_pass ? QrRunSegment{start, fy, end, fy, 0}
                               : QrRunSegment{fx, start, fx, end, 0});
      }
      index = (index + 1) % 5;
      runs[index] = 1.0f - f;
      colour = b;
    }
    previous = g;
  };
  for (int y = 0; y < p.height; ++y) {
    for (float& r : runs) r = 0.0f;
    for (int x = 0; x < p.width; ++x) visit(x, y, true);
  }
  for (int x = 0; x < p.width; ++x) {
    for (float& r : runs) r = 0.0f;
    for (int y = 0; y < p.height; ++y) visit(x, y, false);
  }
  for (int k = 0; k < 5; ++k) record->runs[k] = runs[k];
  record->run_index = index;
  return out;
}

// The scan and the pixel-by-pixel scan agree on every segment, bit for bit,
// and on the record's runs.
void expect_same_as_pixel_scan(Plane& p) {
  auto expected_record = locate_test::fresh_search();
  const std::vector<QrRunSegment> expected = scan_pixel_by_pixel(p, expected_record.get());
  auto search = scanned(p);
  // A full list drops the newcomers.
  const size_t kept = std::min(expected.size(), static_cast<size_t>(kQrSegmentCapacity));
  EXPECT_EQ(search->segment_count, static_cast<int>(kept));
  if (search->segment_count != static_cast<int>(kept)) return;
  for (size_t k = 0; k < kept; ++k) {
    const QrRunSegment& a = search->segments[k];
    const QrRunSegment& b = expected[k];
    EXPECT_TRUE(std::memcmp(&a.x0, &b.x0, sizeof(float)) == 0 &&
                std::memcmp(&a.y0, &b.y0, sizeof(float)) == 0 &&
                std::memcmp(&a.x1, &b.x1, sizeof(float)) == 0 &&
                std::memcmp(&a.y1, &b.y1, sizeof(float)) == 0 && a.mark == 0)
        << "segment " << k;
  }
  EXPECT_EQ(search->run_index, expected_record->run_index);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(std::memcmp(&search->runs[k], &expected_record->runs[k], sizeof(float)), 0)
        << "run slot " << k << ": " << search->runs[k] << " != " << expected_record->runs[k];
  }
}

// Random modules, finder-like rows among them, and grey edges: a light pixel
// beside a dark one takes a grey level in between.
Plane patterned(int width, int height, int module, int levels, std::mt19937& random) {
  Plane p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned cell = (static_cast<unsigned>(x / module) * 7919u) ^
                            (static_cast<unsigned>(y / module) * 104729u);
      p.set(x, y, ((cell * 2654435761u) >> 13) % 3 == 0);
    }
    if (y % 5 == 0) p.row_runs(y, 2, {module, module, 3 * module, module, module});
  }
  for (size_t i = 0; i < p.grey.size(); ++i) {
    if (p.binary[i] == 0 && random() % 2 == 0) {
      p.grey[i] = static_cast<uint8_t>(levels == 2 ? 255 * (random() % 2) : random() % 256);
    }
    if (p.binary[i] != 0 && random() % 9 == 0) p.binary[i] = 3;  // any non-zero is dark
  }
  return p;
}

TEST(FinderRunScan, SameSegmentsAsThePixelByPixelScan) {
  struct Case {
    int width;
    int height;
    int module;  // pixels per module of the random pattern
    int levels;  // grey levels of light pixels: 256 any, 2 only 0 and 255
  };
  // Lines shorter and longer than the blocks of 16 and 64 pixels, more
  // columns than one strip of the column pass, long runs; grey edges of every
  // level, and of the levels whose next run starts whole (0 and 255) only.
  const Case cases[] = {{1, 1, 1, 256},      {7, 300, 3, 256},  {63, 65, 2, 256},
                        {64, 64, 4, 256},    {130, 77, 3, 256}, {200, 9, 7, 256},
                        {333, 150, 40, 256}, {130, 77, 3, 2},   {90, 70, 1, 2}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Plane p = patterned(c.width, c.height, c.module, c.levels, random);
    expect_same_as_pixel_scan(p);
  }
}

// Rows of five runs at and around the bounds of the ratio test, where the
// middle run is shortest beside the longest outer run it admits (2.5 and 1.5
// units: 3 2 5 2 2 is a pass), with grey light pixels at the edges moving
// every end by a fraction: the scan finds what the pixel-by-pixel scan finds.
TEST(FinderRunScan, SameSegmentsAsThePixelByPixelScanAtTheRatioBounds) {
  std::mt19937 random(23);
  constexpr int kRows = 400;
  Plane p(60, kRows);
  for (int y = 0; y < kRows; ++y) {
    const int unit = 2 + y % 5;
    const auto near = [&](int units_times_2) {
      const int off = y % 3 == 0 ? 0 : static_cast<int>(random() % 3) - 1;
      const int length = units_times_2 * unit / 2 + off;
      return length < 1 ? 1 : length;
    };
    // Outer runs of 1.5 or 1 units, the middle one of 2.5 units, on two
    // rows of three give or take a pixel; every fourth row has no grey edge.
    const std::vector<int> runs{near(3), near(2), near(5), near(2), near(y % 2 == 0 ? 2 : 3)};
    p.row_runs(y, 3, runs);
    for (int x = 0; x < p.width; ++x) {
      if (y % 4 != 0 && p.binary[p.at(x, y)] == 0 && random() % 2 == 0) {
        p.set_light_grey(x, y, static_cast<uint8_t>(random() % 256));
      }
    }
  }
  auto search = locate_test::fresh_search();
  const std::vector<QrRunSegment> expected = scan_pixel_by_pixel(p, search.get());
  // Both sides of the bounds occur.
  EXPECT_GT(expected.size(), kRows / 10u);
  EXPECT_LT(expected.size(), kRows * 9u / 10u);
  expect_same_as_pixel_scan(p);
}

// Pictures whose segments overflow the list, in the row pass or in the
// column pass: the rest of the scan stores nothing, and the record ends with
// the runs and the run index of the whole scan. Widths put the last column
// alone in its strip, at the end of a full strip, and inside one.
TEST(FinderRunScan, SameRecordAsThePixelByPixelScanOnceTheListIsFull) {
  struct Case {
    int width;
    int height;
    bool full_in_row_pass;
  };
  const Case cases[] = {{129, 7000, true},  {128, 7000, true},  {150, 6000, true},
                        {1025, 450, false}, {1000, 450, false}, {1090, 420, false}};
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Plane p = patterned(c.width, c.height, 1, 256, random);
    auto reference = locate_test::fresh_search();
    const std::vector<QrRunSegment> all = scan_pixel_by_pixel(p, reference.get());
    ASSERT_GT(all.size(), static_cast<size_t>(kQrSegmentCapacity));
    const QrRunSegment& last = all[kQrSegmentCapacity - 1];
    EXPECT_EQ(last.y0 == last.y1, c.full_in_row_pass) << "the list fills in the other pass";
    expect_same_as_pixel_scan(p);
  }
}

// Planes at the edges of the ratio test and of the line. A light pixel beside a dark run at grey g
// lengthens it by 1 - g / 255 and shortens the light run on its other side as much.
Plane limit_patterns() {
  // Five runs oldest first in whole pixels, unit 2: each at a bound of the
  // ratio test, just inside it or just outside.
  const std::vector<std::vector<int>> patterns = {
      {2, 2, 6, 2, 2}, {1, 2, 7, 2, 2}, {3, 2, 5, 2, 2}, {3, 3, 5, 1, 2}, {1, 1, 7, 3, 2},
      {2, 2, 5, 3, 2}, {3, 3, 8, 3, 3}, {2, 2, 4, 2, 2}, {1, 1, 3, 1, 1}, {4, 4, 12, 4, 4}};
  const int rows = static_cast<int>(patterns.size()) * 256;
  Plane p(40, rows);
  for (int y = 0; y < rows; ++y) {
    const auto& runs = patterns[static_cast<size_t>(y / 256)];
    const int g = y % 256;
    p.row_runs(y, 8, runs);
    // Every edge pixel of the pattern at a grey of its own, all 256 levels
    // at the first edge.
    int x = 8;
    p.set_light_grey(7, y, static_cast<uint8_t>(g));
    for (size_t k = 0; k < runs.size(); ++k) {
      x += runs[k];
      const int light = k % 2 == 0 ? x : x - 1;  // the light pixel beside the edge
      if (p.binary[p.at(light, y)] == 0) {
        p.set_light_grey(light, y, static_cast<uint8_t>((g * (3 + 2 * static_cast<int>(k))) % 256));
      }
    }
  }
  return p;
}

// Patterns from the first pixel of a line and up to its last, with the colour
// of the previous line carried in: rows starting dark after a row ending dark
// and after one ending light.
Plane line_end_patterns() {
  Plane p(21, 24);
  for (int y = 0; y < 24; ++y) {
    const int module = 1 + y % 3;
    const int start = y % 2 == 0 ? 0 : 21 - 7 * module;
    p.row_runs(y, start, {module, module, 3 * module, module, module});
    if (y % 4 == 1) p.set_light_grey(20, y, static_cast<uint8_t>(40 * y));
    if (y % 4 == 2) p.set(20, y, true);
  }
  return p;
}

// Runs of hundreds of pixels, in and out of proportion, with grey edges.
Plane long_runs(int length) {
  Plane p(length, 3);
  const int unit = length / 10;
  p.row_runs(0, unit / 2, {unit, unit, 3 * unit, unit, unit});
  p.row_runs(1, 1, {unit + 1, unit - 1, 3 * unit - 3, unit, unit / 2});
  p.row_runs(2, 2, {unit, unit, 3 * unit, unit, unit});
  p.set_light_grey(1 + unit / 2, 0, 1);
  p.set_light_grey(2 + 4 * unit, 2, 254);
  return p;
}

// Random modules with grey light pixels.
Plane random_plane(int width, int height, int module, uint32_t seed) {
  Plane p(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned cell = (static_cast<unsigned>(x / module) * 7919u) ^
                            (static_cast<unsigned>(y / module) * 104729u) ^ seed;
      p.set(x, y, ((cell * 2654435761u) >> 13) % 2 == 0);
    }
  }
  for (size_t i = 0; i < p.grey.size(); ++i) {
    if (p.binary[i] == 0 && random() % 3 == 0) p.grey[i] = static_cast<uint8_t>(random() % 256);
  }
  return p;
}

TEST(FinderRunScan, SameAsThePixelByPixelScanAtTheLimits) {
  struct Case {
    const char* name;
    Plane plane;
  };
  Plane long_line = random_plane(270000, 1, 1, 5);  // a line of more than 2^18 pixels
  long_line.row_runs(0, 1000, {4, 4, 12, 4, 4});
  long_line.row_runs(0, 269000, {40, 40, 120, 40, 40});
  Plane many_changes = random_plane(1500, 4, 1, 9);  // several batches of changes per line
  for (int x = 0; x < 1400; x += 97) many_changes.row_runs(1, x, {2, 2, 6, 2, 2});
  Plane one_column = random_plane(1, 700, 2, 13);
  Plane one_row = random_plane(700, 1, 2, 17);
  for (Plane* p : {&one_column, &one_row}) {
    for (int k = 0; k < 600; k += 50) {
      const int module = 1 + k / 100;
      for (int i = 0, at = k; i < 5; ++i) {
        const int run = (i == 2 ? 3 : 1) * module;
        for (int r = 0; r < run; ++r, ++at) {
          p->set(p->width == 1 ? 0 : at, p->width == 1 ? at : 0, i % 2 == 0);
        }
      }
    }
  }
  Case cases[] = {{"limits", limit_patterns()},
                  {"line ends", line_end_patterns()},
                  {"long runs", long_runs(3000)},
                  {"long column runs",
                   [] {
                     const Plane rows = long_runs(2000);
                     Plane p(rows.height, rows.width);
                     for (int y = 0; y < rows.height; ++y) {
                       for (int x = 0; x < rows.width; ++x) {
                         p.grey[p.at(y, x)] = rows.grey[rows.at(x, y)];
                         p.binary[p.at(y, x)] = rows.binary[rows.at(x, y)];
                       }
                     }
                     return p;
                   }()},
                  {"long line", long_line},
                  {"many changes", many_changes},
                  {"one column", one_column},
                  {"one row", one_row}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_as_pixel_scan(c.plane);
  }
}

}  // namespace
