/*
 * Checks, on small synthetic bitmaps, when the small-finder search reports a finder pattern and in
 * which polarity. Each case draws into a plane, which is then wrapped as an image and searched;
 * the two result flags, dark on light and light on dark, are compared with what was drawn. The
 * positive cases vary module size and rotation, and the rest are pictures that must not count as a
 * finder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "locate/qr_small_finders.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

using locate_test::Plane;

// The image only borrows the plane's buffers, so the plane must stay alive and unresized during
// the call.
QrSmallFinders found_in(Plane& plane) {
  QrImage image{};
  image.width = plane.width;
  image.height = plane.height;
  image.grey = plane.grey.data();
  image.binary = plane.binary.data();
  return qr_find_small_finders(image);
}

bool crosses(Plane& plane) { return found_in(plane).dark_on_light; }

// The plane with light and dark swapped.
void invert(Plane* plane) {
  // Only the binary plane changes; the grey one keeps its values.
  for (uint8_t& b : plane->binary) b = b != 0 ? 0 : 1;
}

// A finder pattern of `module` pixels centred at (cx, cy), turned by
// `degrees`: each pixel dark when its centre falls on the outer ring or the
// core.
void turned_finder(Plane* plane, float cx, float cy, float module, float degrees) {
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  for (int y = 0; y < plane->height; ++y) {
    for (int x = 0; x < plane->width; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float dy = static_cast<float>(y) - cy;
      // Rotating the offset back by the angle gives module units along the pattern's own axes, so
      // the larger of |u| and |v| is constant on square rings.
      const float u = (dx * std::cos(a) + dy * std::sin(a)) / module;
      const float v = (-dx * std::sin(a) + dy * std::cos(a)) / module;
      const float ring = std::max(std::fabs(u), std::fabs(v));
      // With 2-pixel modules and no turn, the centre row has offsets 0 to 2 dark, 3 and 4 light, 5
      // and 6 dark, giving runs 2, 2, 5, 2, 2.
      if (ring < 3.5f && (ring >= 2.5f || ring < 1.5f)) plane->set(x, y, true);
    }
  }
}

TEST(SmallFinders, CrossingsOfModulesOfAFewPixels) {
  struct Case {
    const char* what;
    float module;
    float degrees;
    bool crossed;
  };
  // A turn lengthens the runs along a row: at 45 degrees a 3-pixel module spans about 4.2 pixels,
  // a 1.7-pixel one about 2.4.
  const Case cases[] = {
      {"a pixel per module", 1.0f, 0.0f, true},
      {"two pixels per module", 2.0f, 0.0f, true},
      {"1.7 pixels per module turned by 45 degrees", 1.7f, 45.0f, true},
      {"1.6 pixels per module turned by 27 degrees", 1.6f, 27.0f, true},
      // Left to the run scan, which finds such finders at the picture's size.
      {"four pixels per module", 4.0f, 0.0f, false},
      {"three pixels per module turned by 45 degrees", 3.0f, 45.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plane plane(64, 64);
    turned_finder(&plane, 32.0f, 32.0f, c.module, c.degrees);
    EXPECT_EQ(crosses(plane), c.crossed);
    EXPECT_FALSE(found_in(plane).light_on_dark);
    // Printed light on dark, the same crossings count for the other polarity.
    invert(&plane);
    EXPECT_FALSE(found_in(plane).dark_on_light);
    EXPECT_EQ(found_in(plane).light_on_dark, c.crossed);
  }
}

TEST(SmallFinders, NeedsBothAxesALightRunBeforeAndFewLines) {
  {
    SCOPED_TRACE("the proportions along the rows of three lines, none along the columns");
    Plane plane(40, 40);
    for (int y = 10; y < 13; ++y) plane.row_runs(y, 5, {1, 1, 3, 1, 1});
    EXPECT_FALSE(crosses(plane));
  }
  {
    SCOPED_TRACE("a finder cut by the picture's edges: no light run before it");
    Plane plane(40, 40);
    plane.finder(0, 0, 1);
    EXPECT_FALSE(crosses(plane));
    // The same pattern one pixel further in is the control: only the light margin differs.
    Plane moved(40, 40);
    moved.finder(1, 1, 1);
    EXPECT_TRUE(crosses(moved));
  }
  {
    SCOPED_TRACE("noise of single pixels crosses the proportions on nearly every line");
    Plane plane(96, 96);
    // The fixed seed makes the noise identical on every run.
    std::mt19937 random(7);
    for (int y = 0; y < 96; ++y) {
      for (int x = 0; x < 96; ++x) plane.set(x, y, (random() & 1) != 0);
    }
    EXPECT_FALSE(crosses(plane));
    EXPECT_FALSE(found_in(plane).light_on_dark);
  }
  {
    SCOPED_TRACE("a checkerboard of single pixels");
    Plane plane(64, 64);
    for (int y = 0; y < 64; ++y) {
      // Every run is one pixel long, so the three-module core never appears.
      for (int x = 0; x < 64; ++x) plane.set(x, y, ((x + y) & 1) != 0);
    }
    EXPECT_FALSE(crosses(plane));
  }
  Plane blank(64, 64);
  EXPECT_FALSE(crosses(blank));
  // Six pixels cannot hold the seven modules of a finder even at one pixel each.
  Plane tiny(6, 6);
  EXPECT_FALSE(crosses(tiny));
}

}  // namespace
