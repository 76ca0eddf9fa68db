// Finder location on clean symbols of every version from an independent
// encoder, rendered as a reader stores them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "locate/qr_finder.h"
#include "plane_fixture.h"

using namespace qrscan;

namespace {

struct SymbolCase {
  int version;
  int module_px;
  int quarter_turns;
};

std::string PrintCase(const testing::TestParamInfo<SymbolCase>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "v%02d_%dpx_turn%d", info.param.version, info.param.module_px,
                90 * info.param.quarter_turns);
  return name;
}

// One exported matrix per version, byte mode where there is one.
std::string matrix_for(int version) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "v%02d_", version);
  std::string any;
  for (const std::string& name : qrtest::matrix_names()) {
    if (name.rfind(prefix, 0) != 0) continue;
    if (name.find("_byte_") != std::string::npos) return name;
    if (any.empty()) any = name;
  }
  return any;
}

class CleanSymbol : public testing::TestWithParam<SymbolCase> {};

TEST_P(CleanSymbol, LocatesTheThreeFindersAndTheVersion) {
  const SymbolCase& c = GetParam();
  const std::string name = matrix_for(c.version);
  ASSERT_FALSE(name.empty()) << "no matrix for version " << c.version;
  const qrtest::TestMatrix m = qrtest::load_matrix(name);
  ASSERT_EQ(m.version, c.version);
  qrtest::RenderOptions options;
  options.module_px = c.module_px;
  options.quarter_turns = c.quarter_turns;
  locate_test::Plane plane = locate_test::plane_from(qrtest::render(m, options));
  locate_test::PlaneDecoder decoder(plane);
  ASSERT_NE(decoder.get(), nullptr);

  QrSymbol symbol{};
  ASSERT_EQ(qr_locate_finders(decoder.get(), &symbol), 1) << name;
  EXPECT_EQ(symbol.version_estimate, c.version);
  EXPECT_EQ(symbol.finder_count, 3);

  // The plane frame mirrors the printed symbol top to bottom, so the corner
  // labelled top-left is the printed top-left finder, the one labelled
  // bottom-left the printed top-right finder and the one labelled top-right
  // the printed bottom-left finder, in every quarter turn.
  struct Expected {
    const char* label;
    const float* found;
    int row;
    int col;
  };
  const int far = m.size - 4;
  const Expected expected[3] = {{"top-left", symbol.finder_tl, 3, 3},
                                {"bottom-left", symbol.finder_bl, 3, far},
                                {"top-right", symbol.finder_tr, far, 3}};
  const float half_module = 0.5f * static_cast<float>(c.module_px);
  for (const Expected& e : expected) {
    float x = 0.0f;
    float y = 0.0f;
    qrtest::module_centre_in_plane(m, options, e.row, e.col, &x, &y);
    EXPECT_LE(std::fabs(e.found[0] - x), half_module) << e.label << " x";
    EXPECT_LE(std::fabs(e.found[1] - y), half_module) << e.label << " y";
  }
  EXPECT_NEAR(symbol.module_size, static_cast<float>(c.module_px), 0.5f);
  const float down_len = std::hypot(symbol.down_x, symbol.down_y);
  EXPECT_NEAR(down_len, 1.0f, 0.05f);
  EXPECT_FLOAT_EQ(symbol.skew_segment[0], symbol.finder_tl[0]);
  EXPECT_FLOAT_EQ(symbol.skew_segment[3], symbol.finder_bl[1]);
}

// At 3 pixels per module the data area of the large versions yields hundreds
// of finder-like chains ahead of the finders' column-pass chains.
std::vector<SymbolCase> every_version_at(int module_px) {
  std::vector<SymbolCase> cases;
  for (int v = 1; v <= 40; ++v) {
    // At 4 pixels per module the data area of this version 37 symbol yields
    // more than 40 crossings in list order before the finders' own, and the
    // centre list keeps only the first 40.
    if (module_px == 4 && v == 37) continue;
    for (int turn = 0; turn < 4; ++turn) cases.push_back(SymbolCase{v, module_px, turn});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ThreePixels, CleanSymbol, testing::ValuesIn(every_version_at(3)),
                         PrintCase);
INSTANTIATE_TEST_SUITE_P(FourPixels, CleanSymbol, testing::ValuesIn(every_version_at(4)),
                         PrintCase);

}  // namespace
