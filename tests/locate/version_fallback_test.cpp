// The version taken when a finder estimate just above 6 finds no version
// information: blur that thins the finders' outer rings makes the module too
// small and the estimate too large, and a symbol below 7 carries no version
// information to correct it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "locate/qr_finder.h"
#include "plane_fixture.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

constexpr int kModulePx = 5;

// The symbol rendered at 5 pixels per module; with `thinned`, the outermost
// pixel frame of each finder pattern turned light, so the finders measure
// 33 pixels instead of 35.
locate_test::Plane picture_of(const qrtest::TestMatrix& m, bool thinned) {
  qrtest::RenderOptions o;
  o.module_px = kModulePx;
  qrtest::Picture picture = qrtest::render(m, o);
  if (thinned) {
    const int q = o.quiet_modules * kModulePx;
    const int far = (m.size - 7) * kModulePx;
    const int side = 7 * kModulePx;
    for (const auto& [x0, y0] : {std::pair{q, q}, std::pair{q + far, q}, std::pair{q, q + far}}) {
      for (int y = y0; y < y0 + side; ++y) {
        for (int x = x0; x < x0 + side; ++x) {
          const bool frame = x == x0 || y == y0 || x == x0 + side - 1 || y == y0 + side - 1;
          if (frame) picture.grey[static_cast<size_t>(y) * picture.width + x] = 255;
        }
      }
    }
  }
  return locate_test::plane_from(picture);
}

// A version 6 symbol whose thinned finders give the estimate 7, and where
// the version information blocks of a version 7 read as no version at all.
qrtest::TestMatrix version_six() {
  qrtest::BitStream bits;
  const std::string text = "version six, blurred";
  qrtest::append_bytes(bits, 6, std::vector<uint8_t>(text.begin(), text.end()));
  return qrtest::encode(6, 'M', 4, bits);
}

struct FallbackCase {
  const char* matrix;  // null: version_six()
  bool thinned;
  int fallback;
  int version;  // of the first candidate; 0: no candidate
};

TEST(VersionFallback, TakesSixOnlyWhereNoVersionInformationReads) {
  const FallbackCase cases[] = {
      {nullptr, true, 0, 0},  // estimate 7, no version information: refused
      {nullptr, true, 1, 6},        {nullptr, true, 2, 6},
      {nullptr, false, 0, 6},        // a clean estimate needs no fallback
      {"v07_byte_H7", false, 2, 7},  // version information that reads stands
      {"v07_byte_H7", true, 2, 7},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.matrix << (c.thinned ? " thinned" : "") << " fallback " << c.fallback);
    const qrtest::TestMatrix m = c.matrix ? qrtest::load_matrix(c.matrix) : version_six();
    ASSERT_GT(m.size, 0);
    locate_test::Plane plane = picture_of(m, c.thinned);
    locate_test::PlaneDecoder decoder(plane);
    ASSERT_NE(decoder.get(), nullptr);
    QrLocateOptions options = locate_test::kPerspective;
    options.version_info_fallback = c.fallback;
    const QrFinderSets found = qr_locate_finder_sets(decoder.get(), options);
    if (c.version == 0) {
      EXPECT_TRUE(found.sets.empty());
      EXPECT_EQ(found.outcome, QrOutcome::kVersion);
    } else {
      ASSERT_FALSE(found.sets.empty());
      EXPECT_EQ(found.outcome, QrOutcome::kOk);
      EXPECT_EQ(found.sets[0].version_estimate, c.version);
    }
  }
}

}  // namespace
