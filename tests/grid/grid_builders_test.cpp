#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/qr_tables.h"
#include "grid/qr_alignment.h"
#include "grid_fixture.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

// A rendered symbol turned so that, in the plane, u runs along +x and v along
// +y: family-A lines are horizontal, family-B lines vertical.
struct PlaneSymbol {
  qrtest::TestMatrix m;
  qrtest::RenderOptions o;
  gridtest::WorkPtr d;
  gridtest::SampledSymbol s{};
  QrAlignmentGrid g{};

  explicit PlaneSymbol(const std::string& name, int quiet = 4, int px = 4)
      : m(qrtest::load_matrix(name)) {
    o.module_px = px;
    o.quiet_modules = quiet;
    o.quarter_turns = 1;
    d = gridtest::work_for(qrtest::render(m, o));
    gridtest::fill_finder_fields(m, o, &s);
  }
  QrPoint centre(int u, int v) const { return gridtest::centre_of(m, o, u, v); }
};

std::string first_of_version(int version) {
  const std::string prefix = (version < 10 ? "v0" : "v") + std::to_string(version) + "_";
  for (const std::string& n : qrtest::matrix_names()) {
    if (n.compare(0, prefix.size(), prefix) == 0) return n;
  }
  return {};
}

// Distance of point p from the infinite line through the two ends of l.
float distance_to_line(const QrGridLine& l, QrPoint p) {
  const float dx = l.x1 - l.x0;
  const float dy = l.y1 - l.y0;
  return std::fabs(dy * (p.x - l.x0) - dx * (p.y - l.y0)) / std::sqrt(dx * dx + dy * dy);
}

void build(PlaneSymbol* p) {
  const int version = p->s.version;
  if (version > 1) qr_locate_alignment(&p->d->image, &p->s, &p->g);
  if (version == 1) {
    qr_grid_build_v1(&p->s, &p->d->image, &p->d->table);
  } else if (version <= 6) {
    qr_grid_build_v2_6(&p->s, &p->g, &p->d->table);
  } else if (version <= 13) {
    qr_grid_build_v7_13(&p->s, &p->g, &p->d->table);
  } else {
    qr_grid_build_v14_40(&p->s, &p->g, &p->d->table);
  }
}

// Slot of the family-A line that samples module row v in the region column
// holding u, for any version.
int row_slot(const gridtest::GridWork& d, int version, int u, int v) {
  if (version >= 14) {
    const int m = qr_region_count(version);
    int r = m - 1;
    while (r > 0 && v < qr_region_first(version, r)) --r;
    int c = m - 1;
    while (c > 0 && u < qr_region_first(version, c)) --c;
    return qr_grid_line_index(version, r, c, QR_FAMILY_A, v - qr_region_first(version, r));
  }
  const int l = d.table.lines;
  const int first_extent = d.table.rows >= 2 ? l - 1 : l;
  const int r = v < first_extent ? 0 : 1;
  const int c = u < first_extent ? 0 : 1;
  const int j = r == 0 ? v : v - first_extent;
  return 2 * (r * d.table.cols + c) * l + j;
}

TEST(GridV1, UprightSymbolWithFourPixelModules) {
  // Ten quiet modules put module (0, 0) on pixels 40..43; the finder fields
  // are given half a pixel on, so that its centre is (42, 42).
  PlaneSymbol p("v01_alnum_H0", 10);
  for (float* f : {p.s.finder_tl, p.s.finder_bl, p.s.finder_tr}) {
    f[0] += 0.5f;
    f[1] += 0.5f;
  }
  ASSERT_FLOAT_EQ(p.s.finder_tl[0], 54.0f);
  ASSERT_FLOAT_EQ(p.s.finder_tl[1], 54.0f);
  build(&p);
  gridtest::GridWork& d = *p.d;
  EXPECT_EQ(d.table.rows, 1);
  EXPECT_EQ(d.table.cols, 1);
  EXPECT_EQ(d.table.lines, 21);
  for (int k = 0; k < 21; ++k) {
    const float at = 42.0f + 4.0f * static_cast<float>(k);
    const QrGridLine& a = d.table.slots[k];
    const QrGridLine& b = d.table.slots[21 + k];
    EXPECT_NEAR(a.x0, 42.0f, 0.5f) << k;
    EXPECT_NEAR(a.y0, at, 0.5f) << k;
    EXPECT_NEAR(a.x1, 122.0f, 0.5f) << k;
    EXPECT_NEAR(a.y1, at, 0.5f) << k;
    EXPECT_NEAR(b.x0, at, 0.5f) << k;
    EXPECT_NEAR(b.y0, 42.0f, 0.5f) << k;
    EXPECT_NEAR(b.x1, at, 0.5f) << k;
    EXPECT_NEAR(b.y1, 122.0f, 0.5f) << k;
  }

  // Every module shows the pixel (42 + 4u, 42 + 4v).
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&d.image, p.s.version, &d.table), &p.s), 1);
  for (int u = 0; u < 21; ++u) {
    for (int v = 0; v < 21; ++v) {
      const size_t pixel = static_cast<size_t>(42 + 4 * v) * d.image.width + 42 + 4 * u;
      EXPECT_EQ(p.s.grid.modules[v * 21 + u], d.image.binary[pixel]) << u << "," << v;
    }
  }
}

TEST(GridV1, EveryModuleIsReadAtItsOwnPixel) {
  // Pixels sampled through the hook, per module, against the true centres.
  PlaneSymbol p("v01_alnum_H0", 10);
  for (float* f : {p.s.finder_tl, p.s.finder_bl, p.s.finder_tr}) {
    f[0] += 0.5f;
    f[1] += 0.5f;
  }
  build(&p);
  gridtest::GridWork& d = *p.d;
  struct Seen {
    int samples = 0;
    int checksum = 0;
  } seen;
  d.table.sample_context = &seen;
  d.table.sample_hook = [](void* context, const QrImage* image, int32_t x, int32_t y,
                           uint32_t value) {
    auto* counted = static_cast<Seen*>(context);
    counted->samples += 1;
    counted->checksum += x * 1000 + y;
    EXPECT_EQ(value, image->binary[static_cast<size_t>(y) * image->width + x]);
  };
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&d.image, p.s.version, &d.table), &p.s), 1);
  EXPECT_EQ(seen.samples, 21 * 21);
  int expected = 0;
  for (int u = 0; u < 21; ++u) {
    for (int v = 0; v < 21; ++v) expected += (42 + 4 * u) * 1000 + (42 + 4 * v);
  }
  EXPECT_EQ(seen.checksum, expected);
}

TEST(GridV2to6, RotationModelLandsCornersAndNodeWithinAPixel) {
  // Stored upright in the plane: finder_bl on the row of finder_tl, finder_tr
  // straight toward row 0.
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_alnum_H0");
  qrtest::RenderOptions o;
  gridtest::WorkPtr d = gridtest::work_for(qrtest::render(m, o));
  gridtest::SampledSymbol s{};
  QrAlignmentGrid g{};
  gridtest::fill_finder_fields(m, o, &s);
  ASSERT_EQ(s.finder_tl[1], s.finder_bl[1]);
  ASSERT_LT(s.finder_tr[1], s.finder_tl[1]);
  EXPECT_TRUE(qr_locate_alignment(&d->image, &s, &g));
  EXPECT_EQ(s.grid_model.use_rotation, 1);
  EXPECT_NEAR(s.grid_model.rotation_sin, 1.0f, 1e-3f);
  EXPECT_NEAR(s.grid_model.rotation_cos, 0.0f, 1e-3f);
  EXPECT_EQ(s.alignment_ok, 1);
  EXPECT_EQ(s.centre_polarity, -1);
  const int n = m.size - 1;
  for (const auto& uv : {std::pair{0, 0}, std::pair{n, 0}, std::pair{0, n}, std::pair{n, n}}) {
    QrPoint got{};
    qr_mat_apply(&got, QrPoint{static_cast<float>(uv.first), static_cast<float>(uv.second)},
                 qr_symbol_module_to_image(s));
    const QrPoint want = gridtest::centre_of(m, o, uv.first, uv.second);
    EXPECT_NEAR(got.x, want.x, 1.0f) << uv.first << "," << uv.second;
    EXPECT_NEAR(got.y, want.y, 1.0f) << uv.first << "," << uv.second;
  }
  ASSERT_EQ(g.node_count, 2);
  const QrPoint node = gridtest::centre_of(m, o, n - 6, n - 6);
  EXPECT_NEAR(g.image_pos[1][1][0], node.x, 1.0f);
  EXPECT_NEAR(g.image_pos[1][1][1], node.y, 1.0f);
}

TEST(GridV2to6, WithoutConfirmedAlignmentLinesInterpolateTheCorners) {
  PlaneSymbol p(first_of_version(4));
  build(&p);
  // Rebuild from the same alignment grid, this time untrusted.
  p.s.alignment_ok = 0;
  qr_grid_build_v2_6(&p.s, &p.g, &p.d->table);
  const gridtest::GridWork& d = *p.d;
  const int size = 33;
  ASSERT_EQ(d.table.lines, size);
  const QrGridLine& top = d.table.slots[0];
  const QrGridLine& bottom = d.table.slots[32];
  const QrGridLine& left = d.table.slots[size];
  const QrGridLine& mid = d.table.slots[size + 16];
  // Line 0 joins P00 and P10; line 32 joins P01 and P11; column 16 joins the
  // midpoints of the top and bottom edges.
  EXPECT_FLOAT_EQ(top.x0, left.x0);
  EXPECT_FLOAT_EQ(top.y0, left.y0);
  EXPECT_FLOAT_EQ(bottom.x0, left.x1);
  EXPECT_FLOAT_EQ(bottom.y0, left.y1);
  EXPECT_NEAR(mid.x0, (top.x0 + top.x1) / 2.0f, 1e-3f);
  EXPECT_NEAR(mid.y0, (top.y0 + top.y1) / 2.0f, 1e-3f);
  EXPECT_NEAR(mid.x1, (bottom.x0 + bottom.x1) / 2.0f, 1e-3f);
  EXPECT_NEAR(mid.y1, (bottom.y0 + bottom.y1) / 2.0f, 1e-3f);
  // The interpolated corners are the corner module centres.
  const QrPoint p00 = p.centre(0, 0);
  const QrPoint p11 = p.centre(32, 32);
  EXPECT_NEAR(top.x0, p00.x, 1.0f);
  EXPECT_NEAR(top.y0, p00.y, 1.0f);
  EXPECT_NEAR(bottom.x1, p11.x, 1.0f);
  EXPECT_NEAR(bottom.y1, p11.y, 1.0f);
}

class FamilyALines : public testing::TestWithParam<int> {};

TEST_P(FamilyALines, RunThroughTheModuleCentresOfTheirRow) {
  const int version = GetParam();
  PlaneSymbol p(first_of_version(version));
  ASSERT_EQ(p.m.version, version);
  build(&p);
  const int size = p.m.size;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      const int slot = row_slot(*p.d, version, u, v);
      ASSERT_GE(slot, 0);
      const QrGridLine& line = p.d->table.slots[slot];
      // Node refinement (half a pixel) and whole-pixel pitches, stepped over
      // a region, leave up to 1.5 pixels: still inside the 4-pixel module.
      EXPECT_LT(distance_to_line(line, p.centre(u, v)), 1.5f)
          << "v " << v << " u " << u << " slot " << slot;
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OnePerClass, FamilyALines, testing::Values(1, 5, 9, 16, 27));

TEST(GridV7to13, RegionsSplitAt22AndRegionZeroOneIsReversed) {
  PlaneSymbol p(first_of_version(7));
  build(&p);
  const gridtest::GridWork& d = *p.d;
  const int l = 23;
  ASSERT_EQ(d.table.rows, 2);
  ASSERT_EQ(d.table.cols, 2);
  ASSERT_EQ(d.table.lines, l);
  // Region (0, 1): slot 3L - 1 - k holds row 22 - k, over columns 22..44.
  for (int k = 0; k < l; ++k) {
    const QrGridLine& line = d.table.slots[3 * l - 1 - k];
    EXPECT_LT(distance_to_line(line, p.centre(30, 22 - k)), 1.0f) << k;
    EXPECT_NEAR(std::fmin(line.x0, line.x1), p.centre(22, 0).x, 1.0f) << k;
    EXPECT_NEAR(std::fmax(line.x0, line.x1), p.centre(44, 0).x, 1.0f) << k;
  }
  // Its family-B lines run upward from the centre node: slot 3L + k is column
  // 22 + k.
  for (int k = 0; k < l; ++k) {
    EXPECT_LT(distance_to_line(d.table.slots[3 * l + k], p.centre(22 + k, 10)), 1.0f) << k;
  }
  // Row 22 of region 0 is built (slot L - 1), extrapolated past the region;
  // the sampler reads row 22 from region 1 (slot 4L).
  EXPECT_LT(distance_to_line(d.table.slots[l - 1], p.centre(5, 22)), 1.5f);
  EXPECT_LT(distance_to_line(d.table.slots[4 * l], p.centre(5, 22)), 1.0f);
}

TEST(GridV7to13, SamplerUsesRegionExtents22And23) {
  PlaneSymbol p(first_of_version(7));
  build(&p);
  gridtest::GridWork& d = *p.d;
  // Poison the never-sampled row 22 of region (0, 0): nothing may change.
  d.table.slots[22] = QrGridLine{NAN, NAN, NAN, NAN};
  d.table.slots[23 + 22] = QrGridLine{NAN, NAN, NAN, NAN};
  ASSERT_EQ(gridtest::keep(qr_sample_modules(&d.image, p.s.version, &d.table), &p.s), 1);
  EXPECT_EQ(gridtest::count_mismatches(p.m, p.s, nullptr), 0);
}

TEST(GridV14to40, RegionTable) {
  struct Case {
    int version;
    std::vector<int> sizes;
    int slots;
  };
  const Case cases[] = {{14, {26, 20, 27}, 438},
                        {21, {28, 22, 22, 29}, 2 * 4 * 101},
                        {40, {30, 28, 28, 28, 28, 35}, 2124}};
  for (const Case& c : cases) {
    const int m = qr_region_count(c.version);
    ASSERT_EQ(m, static_cast<int>(c.sizes.size())) << c.version;
    for (int k = 0; k < m; ++k) EXPECT_EQ(qr_region_modules(c.version, k), c.sizes[k]);
    EXPECT_EQ(qr_region_modules(c.version, m), 0);
    // Every slot 0 .. slots - 1 is written by exactly one (r, c, family, k).
    std::vector<int> hits(static_cast<size_t>(c.slots) + 1, 0);
    for (int r = 0; r < m; ++r) {
      for (int col = 0; col < m; ++col) {
        for (int k = 0; k < qr_region_modules(c.version, r); ++k) {
          const int i = qr_grid_line_index(c.version, r, col, QR_FAMILY_A, k);
          ASSERT_GE(i, 0);
          ASSERT_LT(i, c.slots);
          ++hits[i];
        }
        for (int k = 0; k < qr_region_modules(c.version, col); ++k) {
          const int i = qr_grid_line_index(c.version, r, col, QR_FAMILY_B, k);
          ASSERT_GE(i, 0);
          ASSERT_LT(i, c.slots);
          ++hits[i];
        }
      }
    }
    for (int i = 0; i < c.slots; ++i) EXPECT_EQ(hits[i], 1) << c.version << " slot " << i;
  }
}

TEST(GridV14to40, RegionsTileEveryVersion) {
  for (int v = 14; v <= 40; ++v) {
    const int m = qr_region_count(v);
    int first = 0;
    for (int k = 0; k < m; ++k) {
      EXPECT_EQ(qr_region_first(v, k), first) << v << " region " << k;
      first += qr_region_modules(v, k);
    }
    EXPECT_EQ(first, qr_symbol_size(v)) << v;
    int coords[7] = {};
    EXPECT_EQ(qr_alignment_coords(v, coords), m + 1) << v;
  }
  EXPECT_EQ(qr_grid_line_index(13, 0, 0, QR_FAMILY_A, 0), -1);
}

TEST(AlignmentCoord, StandardTableWithLeadingSix) {
  EXPECT_EQ(qr_alignment_coord(7, 0), 6);
  EXPECT_EQ(qr_alignment_coord(7, 1), 22);
  EXPECT_EQ(qr_alignment_coord(7, 2), 38);
  EXPECT_EQ(qr_alignment_coord(7, 3), 0);
  EXPECT_EQ(qr_alignment_coord(40, 6), 170);
  EXPECT_EQ(qr_alignment_coord(1, 0), 6);
  EXPECT_EQ(qr_alignment_coord(1, 1), 0);
}

TEST(FourPointFit, MapsThreePointsExactlyAndPullsTheFourth) {
  gridtest::SampledSymbol s{};
  const QrPoint o{100, 100};
  const QrPoint pu{180, 104};
  const QrPoint pv{96, 180};
  const QrPoint pd{183, 187};  // off the parallelogram corner (176, 184)
  qr_fit_grid_model4(&s, o, pu, pv, pd, 16.0f);
  const QrMatrix3 to_image = qr_symbol_module_to_image(s);
  const QrPoint grid[] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
  const QrPoint want[] = {o, pu, pv, pd};
  for (int i = 0; i < 4; ++i) {
    QrPoint got{};
    qr_mat_apply(&got, grid[i], to_image);
    EXPECT_NEAR(got.x, want[i].x, 0.6f) << i;
    EXPECT_NEAR(got.y, want[i].y, 0.6f) << i;
  }
}

// The pipeline leaves its grid table unwritten: every slot the sampler reads
// must have been written by the grid builder of the same read. With the
// table full of the picture's diagonal beforehand (where a zero line yields
// an erasure, the diagonal meets lines of either family in the picture), a
// symbol of every grid class (one region, one region with an alignment
// pattern, four regions, region lattices) samples the same matrix as on a
// zero-filled table.
TEST(GridTable, SamplerReadsOnlyTheSlotsItsBuilderWrote) {
  for (const int version : {1, 4, 9, 14, 22, 33, 40}) {
    SCOPED_TRACE(version);
    const std::string text = "grid " + std::to_string(version);
    qrtest::BitStream bits;
    qrtest::append_bytes(bits, version, std::vector<uint8_t>(text.begin(), text.end()));
    const qrtest::TestMatrix m = qrtest::encode(version, 'M', 2, bits);
    const qrtest::RenderOptions o;
    const qrtest::Picture picture = qrtest::render(m, o);
    auto sample = [&](bool poisoned) {
      gridtest::WorkPtr d = gridtest::work_for(picture);
      if (poisoned) {
        const auto right = static_cast<float>(picture.width);
        const auto top = static_cast<float>(picture.height);
        for (QrGridLine& line : d->table.slots) line = QrGridLine{0.0f, 0.0f, right, top};
      }
      gridtest::SampledSymbol s{};
      QrAlignmentGrid g{};
      gridtest::fill_finder_fields(m, o, &s);
      EXPECT_EQ(gridtest::run_grid_stages(d.get(), &s, &g), 1);
      return s.grid.modules;
    };
    const std::vector<uint8_t> zeroed = sample(false);
    EXPECT_EQ(zeroed.size(), static_cast<size_t>(m.size) * static_cast<size_t>(m.size));
    EXPECT_EQ(sample(true), zeroed);
  }
}

}  // namespace
