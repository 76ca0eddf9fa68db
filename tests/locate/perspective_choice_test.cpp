// The triangle test of a profile: the strict profile's isosceles test under the strict
// profile, the corner-angle and leg-ratio bounds under a perspective profile.
#include <gtest/gtest.h>

#include <memory>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::kPerspective;

struct TriangleCase {
  const char* name;
  QrPoint a, b, c;
  float size_a, size_b, size_c;
  int strict;       // the isosceles test
  int perspective;  // the perspective test
};

class ProfileTriangle : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(ProfileTriangle, BothTestsInAnyVertexOrder) {
  const TriangleCase& t = GetParam();
  const QrFinderCentre a{t.a.x, t.a.y, t.size_a, 1};
  const QrFinderCentre b{t.b.x, t.b.y, t.size_b, 1};
  const QrFinderCentre c{t.c.x, t.c.y, t.size_c, 1};
  EXPECT_EQ(qr_is_finder_triangle_in(QrLocateOptions{}, a, b, c), t.strict);
  EXPECT_EQ(qr_is_finder_triangle_in(QrLocateOptions{}, a, b, c),
            qr_is_finder_triangle(t.a, t.b, t.c));
  EXPECT_EQ(qr_is_finder_triangle_in(kPerspective, a, b, c), t.perspective);
  EXPECT_EQ(qr_is_finder_triangle_in(kPerspective, c, a, b), t.perspective);
  EXPECT_EQ(qr_is_finder_triangle_in(kPerspective, b, c, a), t.perspective);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTriangle,
    ::testing::Values(
        TriangleCase{"upright", {100, 100}, {200, 100}, {100, 200}, 21, 21, 21, 1, 1},
        // Legs 100 and 70 at a right corner: a keystone view, beyond 10 %.
        TriangleCase{"short_leg", {100, 100}, {200, 100}, {100, 170}, 21, 21, 18, 0, 1},
        // Legs 100 and 45: shorter than half the longer one.
        TriangleCase{"too_short_leg", {100, 100}, {200, 100}, {100, 145}, 21, 21, 18, 0, 0},
        // Equal legs at 110 degrees (cos = -0.342): a sheared symbol.
        TriangleCase{"wide_corner", {0, 0}, {100, 0}, {-34.2f, 94.0f}, 21, 21, 21, 0, 1},
        // Equal legs at 140 degrees: no view of a square gives that.
        TriangleCase{"too_wide", {0, 0}, {100, 0}, {-76.6f, 64.3f}, 21, 21, 21, 0, 0},
        // Three points in a line.
        TriangleCase{"collinear", {0, 0}, {100, 0}, {200, 0}, 21, 21, 21, 0, 0},
        // Finder sizes 21 and 45: not three patterns of one symbol.
        TriangleCase{"sizes_apart", {100, 100}, {200, 100}, {100, 200}, 21, 45, 21, 1, 0},
        TriangleCase{"no_size", {100, 100}, {200, 100}, {100, 200}, 0, 21, 21, 1, 0},
        TriangleCase{"one_point", {5, 5}, {5, 5}, {5, 5}, 21, 21, 21, 0, 0}),
    [](const ::testing::TestParamInfo<TriangleCase>& info) { return info.param.name; });

// Perspective options in the search record change the choice among many
// centres: the strict test finds no triple in a keystone view, the
// perspective test finds the three patterns first.
TEST(ProfileChoice, PerspectiveProfileChoosesAKeystoneTriple) {
  auto search = std::make_unique<QrFinderSearch>();
  for (const QrLocateOptions& options : {QrLocateOptions{}, kPerspective}) {
    qr_finder_search_init(search.get());
    search->options = options;
    const QrFinderCentre centres[] = {
        {100, 100, 21, 9}, {200, 100, 21, 8}, {100, 170, 18, 7}, {400, 400, 21, 1}};
    for (const auto& c : centres) search->centres[search->centre_count++] = c;
    qr_pick_finder_centres(search.get());
    EXPECT_EQ(search->centre_count, options.triangle == QrTriangleTest::kPerspective ? 3 : 4);
  }
}

// The live centre capacity is the options', within the reserved slots.
TEST(ProfileChoice, CentreCapacityFollowsTheProfile) {
  auto search = std::make_unique<QrFinderSearch>();
  for (int capacity : {kQrCentreCapacity, kQrCentreSlots, kQrCentreSlots + 50}) {
    qr_finder_search_init(search.get());
    search->options.centre_capacity = capacity;
    int stored = 0;
    for (int k = 0; k < kQrCentreSlots + 10; ++k) {
      stored += qr_add_finder_centre(search.get(), QrPoint{10.0f * static_cast<float>(k), 0.0f},
                                     21.0f, 1);
    }
    const int live = capacity < kQrCentreSlots ? capacity : kQrCentreSlots;
    EXPECT_EQ(stored, live);
    EXPECT_EQ(search->centre_count, live);
  }
}

}  // namespace
