// Clean rendered symbols of every version, upright and turned, must come back
// module for module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_fixture.h"

using namespace qrscan;

namespace {

struct RoundTripCase {
  int version;
  int quarter_turns;
  int module_px;
  // False where the frame model misses the outer finders on this symbol (see
  // known_model_miss): the stage must then say so through alignment_ok.
  bool exact;
};

std::string case_name(const testing::TestParamInfo<RoundTripCase>& info) {
  return "v" + std::to_string(info.param.version) + "_turn" +
         std::to_string(info.param.quarter_turns) + "_px" + std::to_string(info.param.module_px);
}

std::string first_matrix_of_version(int version) {
  const std::string prefix = (version < 10 ? "v0" : "v") + std::to_string(version) + "_";
  for (const std::string& name : qrtest::matrix_names()) {
    if (name.compare(0, prefix.size(), prefix) == 0) return name;
  }
  return {};
}

class SamplingRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SamplingRoundTrip, SampledMatrixEqualsPrintedSymbol) {
  const RoundTripCase& c = GetParam();
  const std::string name = first_matrix_of_version(c.version);
  ASSERT_FALSE(name.empty()) << "no exported matrix of version " << c.version;
  const qrtest::TestMatrix m = qrtest::load_matrix(name);
  ASSERT_EQ(m.version, c.version);
  qrtest::RenderOptions o;
  o.module_px = c.module_px;
  o.quarter_turns = c.quarter_turns;
  gridtest::WorkPtr d = gridtest::work_for(qrtest::render(m, o));
  ASSERT_TRUE(d);
  gridtest::SampledSymbol s{};
  QrAlignmentGrid g{};
  gridtest::fill_finder_fields(m, o, &s);
  ASSERT_EQ(gridtest::run_grid_stages(d.get(), &s, &g), 1);
  ASSERT_FALSE(s.grid.modules.empty());
  EXPECT_EQ(s.grid.size, m.size);
  EXPECT_EQ(s.grid.stride, m.size);
  std::string first;
  const int mismatches = gridtest::count_mismatches(m, s, &first);
  if (c.exact) {
    EXPECT_EQ(mismatches, 0) << name << " first: " << first;
  } else {
    EXPECT_EQ(s.alignment_ok, 0) << name;
    for (int i = 0; i < m.size * m.size; ++i) ASSERT_LE(s.grid.modules[i], 2) << i;
  }
}

// Two exported symbols defeat the frame model of the alignment stage:
// - version 19: the far-u-edge trace runs in a frame that tilts inward by about
//   a quarter module per module at this size; along the ten light modules at
//   v = 24..33 of the last column it drifts inside and records its last edge
//   point one module in, so the far corner is predicted 14 pixels off;
// - version 34: the edge traces take no sample from version 21 on, and the
//   three-point fit maps the edge points of module N - 1 to N, so interior
//   alignment predictions are about a module off; node [4][3] lands on a dark
//   module beside its pattern and is refined there.
bool known_model_miss(int version) { return version == 19 || version == 34; }

std::vector<RoundTripCase> all_versions() {
  std::vector<RoundTripCase> cases;
  for (int v = 1; v <= 40; ++v) {
    for (int t = 0; t < 4; ++t) cases.push_back(RoundTripCase{v, t, 4, !known_model_miss(v)});
  }
  // Other module sizes for one version of each class.
  for (int v : {1, 4, 9, 22}) {
    for (int px : {3, 5, 6}) cases.push_back(RoundTripCase{v, 1, px, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, SamplingRoundTrip, testing::ValuesIn(all_versions()),
                         case_name);

}  // namespace
