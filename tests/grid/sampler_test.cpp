#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid_fixture.h"

using namespace qrscan;

namespace {

// A version-1 grid: family-A line k from (x0, y0 + 4k) to (x0 + 80, y0 + 4k),
// family-B line k from (x0 + 4k, y0) to (x0 + 4k, y0 + 80).
void lay_v1_grid(gridtest::GridWork* d, float x0, float y0) {
  d->table.rows = 1;
  d->table.cols = 1;
  d->table.lines = 21;
  for (int k = 0; k < 21; ++k) {
    const float o = 4.0f * static_cast<float>(k);
    d->table.slots[k] = QrGridLine{x0, y0 + o, x0 + 80.0f, y0 + o};
    d->table.slots[21 + k] = QrGridLine{x0 + o, y0, x0 + o, y0 + 80.0f};
  }
}

struct Fixture {
  gridtest::WorkPtr d = gridtest::make_work();
  std::vector<uint8_t> grey;
  std::vector<uint8_t> binary;
  gridtest::SampledSymbol s{};

  Fixture(int w, int h) : grey(static_cast<size_t>(w) * h, 255), binary(grey.size(), 0) {
    d->image.width = w;
    d->image.height = h;
    d->image.binary = binary.data();
    s.version = 1;
  }
  ~Fixture() {
    d->image.binary = nullptr;  // owned by the vector
  }
  uint8_t at(int u, int v) const { return s.grid.modules[v * s.grid.stride + u]; }
};

TEST(Sampler, OneDarkPixelSetsOneModule) {
  Fixture f(200, 200);
  lay_v1_grid(f.d.get(), 42.0f, 42.0f);
  f.binary[50 * 200 + 62] = 1;
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 1);
  EXPECT_EQ(f.s.grid.size, 21);
  EXPECT_EQ(f.s.grid.stride, 21);
  for (int i = 0; i < 21 * 21; ++i) EXPECT_EQ(f.s.grid.modules[i], i == 2 * 21 + 5 ? 1 : 0) << i;
}

struct RoundingCase {
  float x;
  int expected;  // 2 erased, else the sampled value
};

class SamplerRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(SamplerRounding, AddsAHalfAndTruncates) {
  const RoundingCase& c = GetParam();
  Fixture f(100, 100);
  // Column 0 dark, column 99 dark: any sample there reads 1.
  for (int y = 0; y < 100; ++y) {
    f.binary[y * 100] = 1;
    f.binary[y * 100 + 99] = 1;
  }
  lay_v1_grid(f.d.get(), 10.0f, 10.0f);
  // Module (0, 0): line B moved to the column under test.
  f.d->table.slots[21] = QrGridLine{c.x, 10.0f, c.x, 90.0f};
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 1);
  EXPECT_EQ(f.at(0, 0), c.expected) << c.x;
}

INSTANTIATE_TEST_SUITE_P(Columns, SamplerRounding,
                         testing::Values(RoundingCase{-1.2f, 1},    // -0.7 truncates to 0
                                         RoundingCase{-1.6f, 2},    // -1.1 truncates to -1
                                         RoundingCase{-0.5f, 1},    // 0.0
                                         RoundingCase{98.6f, 1},    // pixel 99
                                         RoundingCase{99.4f, 1},    // still 99
                                         RoundingCase{99.5f, 2},    // width - 0.5 rounds to width
                                         RoundingCase{1e30f, 2}));  // beyond any int

TEST(Sampler, LinesThatDoNotMeetGiveErasedModules) {
  Fixture f(100, 100);
  for (uint8_t& b : f.binary) b = 1;
  lay_v1_grid(f.d.get(), 10.0f, 10.0f);
  f.d->table.slots[0] = QrGridLine{0.0f, 10.0f, 0.0f, 50.0f};         // row 0 parallel to column 0
  f.d->table.slots[21 + 1] = QrGridLine{NAN, NAN, NAN, NAN};          // column 1 not finite
  f.d->table.slots[2] = QrGridLine{5.0f, 5.0f, 5.0f, 5.0f};           // row 2 degenerate
  f.d->table.slots[21 + 3] = QrGridLine{INFINITY, 1.0f, 2.0f, 3.0f};  // column 3 infinite
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 1);
  EXPECT_EQ(f.at(0, 0), 2);
  for (int v = 0; v < 21; ++v) EXPECT_EQ(f.at(1, v), 2) << v;
  for (int u = 0; u < 21; ++u) EXPECT_EQ(f.at(u, 2), 2) << u;
  for (int v = 0; v < 21; ++v) EXPECT_EQ(f.at(3, v), 2) << v;
  EXPECT_EQ(f.at(5, 5), 1);
  EXPECT_EQ(f.at(20, 20), 1);
}

// The intersection as one expression per module, for comparison with the
// sampler's per-line bookkeeping.
int plain_sample(const QrGridLine& a, const QrGridLine& b, const std::vector<uint8_t>& plane, int w,
                 int h) {
  const float db_x = b.x0 - b.x1;
  const float da_y = a.y1 - a.y0;
  const float db_y = b.y1 - b.y0;
  const float da_x = a.x0 - a.x1;
  const float den = db_x * da_y - da_x * db_y;
  const float kb = b.x0 * b.y1 - b.x1 * b.y0;
  const double ka = static_cast<double>(a.x0) * a.y1 - static_cast<double>(a.x1) * a.y0;
  const double px = (ka * db_x - static_cast<double>(kb) * da_x) / den + 0.5;
  const double py = (static_cast<double>(kb) * da_y - ka * db_y) / den + 0.5;
  if (!(px > -1.0 && px < w && py > -1.0 && py < h)) return 2;
  const int x = static_cast<int>(px);
  const int y = static_cast<int>(py);
  if (x < 0 || y < 0 || x >= w || y >= h) return 2;
  return plane[static_cast<size_t>(y) * w + x];
}

TEST(Sampler, EveryModuleReadsThePixelAtItsLinesIntersection) {
  // Tilted lines with uneven spacing over a noise plane: a module read from
  // the wrong line, or at a point rounded differently, shows as a mismatch.
  Fixture f(97, 89);
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 65536.0f;
  };
  for (uint8_t& b : f.binary) b = next() < 0.5f ? 1 : 0;
  gridtest::GridWork* d = f.d.get();
  d->table.rows = 1;
  d->table.cols = 1;
  d->table.lines = 21;
  for (int k = 0; k < 21; ++k) {
    const float o = 4.3f * static_cast<float>(k) + next();
    d->table.slots[k] = QrGridLine{-5.0f + next(), 3.0f + o, 90.0f + next(), 11.0f + o + next()};
    d->table.slots[21 + k] =
        QrGridLine{4.0f + o, -2.0f + next(), -6.0f + o + next(), 95.0f + next()};
  }
  d->table.slots[7] = QrGridLine{NAN, 1.0f, 2.0f, 3.0f};
  const QrGridLine& c2 = d->table.slots[21 + 2];
  d->table.slots[3] =
      QrGridLine{c2.x0 + 1.0f, c2.y0, c2.x1 + 1.0f, c2.y1};  // row 3 never meets column 2
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&d->image, f.s.version, &d->table), &f.s), 1);
  int inside = 0;
  for (int u = 0; u < 21; ++u) {
    for (int v = 0; v < 21; ++v) {
      const int want = plain_sample(d->table.slots[v], d->table.slots[21 + u], f.binary, 97, 89);
      inside += want != 2;
      EXPECT_EQ(f.at(u, v), want) << u << "," << v;
    }
  }
  EXPECT_GT(inside, 300);  // most of the symbol lies on the plane
  EXPECT_LT(inside, 21 * 20);
}

TEST(Sampler, HookSeesEverySampleInsideAndNoErasure) {
  Fixture f(60, 60);
  lay_v1_grid(f.d.get(), 20.0f, -30.0f);  // rows 0..7 lie above row 0 of the plane
  int samples = 0;
  f.d->table.sample_context = &samples;
  f.d->table.sample_hook = [](void* context, const QrImage* image, int32_t x, int32_t y,
                              uint32_t value) {
    EXPECT_GE(x, 0);
    EXPECT_LT(x, image->width);
    EXPECT_GE(y, 0);
    EXPECT_LT(y, image->height);
    EXPECT_EQ(value, 0u);
    *static_cast<int*>(context) += 1;
  };
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 1);
  int erased = 0;
  for (int i = 0; i < 21 * 21; ++i) erased += f.s.grid.modules[i] == 2;
  // Rows v with -30 + 4v < -0.5 (v 0..7) and columns u with 20 + 4u > 59.5
  // (u 10..20) are outside.
  const int inside = (21 - 8) * 10;
  EXPECT_EQ(samples, inside);
  EXPECT_EQ(erased, 21 * 21 - inside);
}

TEST(Sampler, RefusesAVersionOutsideTheStandard) {
  Fixture f(10, 10);
  for (int v : {0, -3, 41}) {
    f.s.version = v;
    EXPECT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 0)
        << v;
    EXPECT_TRUE(f.s.grid.modules.empty()) << v;
  }
}

TEST(Sampler, GridThatDoesNotCoverTheSymbolLeavesErasures) {
  // A table with fewer lines than the version has modules: the uncovered
  // cells come out erased instead of holding whatever the heap held.
  Fixture f(200, 200);
  lay_v1_grid(f.d.get(), 42.0f, 42.0f);
  f.d->table.lines = 10;
  for (int k = 0; k < 10; ++k) f.d->table.slots[10 + k] = f.d->table.slots[21 + k];
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&f.d->image, f.s.version, &f.d->table), &f.s), 1);
  for (int u = 0; u < 21; ++u) {
    for (int v = 0; v < 21; ++v) EXPECT_EQ(f.at(u, v), u < 10 && v < 10 ? 0 : 2) << u << "," << v;
  }
}

TEST(Sampler, SymbolPartlyOutsideThePicture) {
  // The last two printed columns (v = size - 2, size - 1) are cut off.
  const qrtest::TestMatrix m = qrtest::load_matrix("v03_byte_H3");
  qrtest::RenderOptions o;
  qrtest::Picture full = qrtest::render(m, o);
  const int keep = (o.quiet_modules + m.size - 2) * o.module_px;
  qrtest::Picture cut;
  cut.width = keep;
  cut.height = full.height;
  for (int y = 0; y < full.height; ++y) {
    for (int x = 0; x < keep; ++x) cut.grey.push_back(full.grey[y * full.width + x]);
  }
  gridtest::WorkPtr d = gridtest::work_for(cut);
  gridtest::SampledSymbol s{};
  QrAlignmentGrid g{};
  gridtest::fill_finder_fields(m, o, &s);
  ASSERT_EQ(gridtest::run_grid_stages(d.get(), &s, &g), 1);
  int erased = 0;
  for (int u = 0; u < m.size; ++u) {
    for (int v = 0; v < m.size; ++v) {
      const int got = s.grid.modules[v * s.grid.stride + u];
      ASSERT_LE(got, 2);
      if (got == 2) {
        ++erased;
        EXPECT_GE(v, m.size - 2) << u;
      } else if (v < m.size - 3) {
        EXPECT_EQ(got, m.at(u, v) ? 1 : 0) << u << "," << v;
      }
    }
  }
  EXPECT_GE(erased, m.size);
}

}  // namespace
