#include "grid/qr_finder_corners.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <vector>

#include "conditioning/qr_resample.h"
#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_alignment.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_sampler.h"

namespace qrscan {

namespace {

struct Component {
  int32_t area = 0;
  // Sums of the pixels' columns, twice over, and rows: whole numbers.
  int64_t sum_x2 = 0;
  int64_t sum_y = 0;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int32_t first = -1;  // its first run in raster order
  bool dark = false;
};

// A run of like pixels along a row, and the component it belongs to.
struct Run {
  int32_t y;
  int32_t x0;
  int32_t x1;
  int32_t part;
};

// While the runs are joined, `part` is the index of a run of the same
// component, a root run's its own.
int32_t find_root(std::vector<Run>& runs, int32_t a) {
  while (runs[static_cast<size_t>(a)].part != a) {
    const int32_t up = runs[static_cast<size_t>(runs[static_cast<size_t>(a)].part)].part;
    runs[static_cast<size_t>(a)].part = up;
    a = up;
  }
  return a;
}

// The components of the binary plane over its runs: dark runs joined with the
// dark runs of the row below that touch them diagonally too (eight
// neighbours), light ones only with those they overlap (four), so that each
// light region inside a dark ring is a component of its own and the ring is
// one. Runs alternate in colour along a row, so a run's dark or light is that
// of the row's first run and its parity.
struct Labelling {
  std::vector<Run> runs;
  std::vector<Component> parts;
};

bool run_dark(const QrImage& image, const Run& r) {
  return image.binary[static_cast<size_t>(r.y) * static_cast<size_t>(image.width) +
                      static_cast<size_t>(r.x0)] != 0;
}

// A plane of more runs is noise or texture at its scale, no picture of a
// symbol to find by its nesting; the labels cost about 30 bytes a run.
constexpr size_t kMaxRuns = size_t{1} << 19;

// Bit i set where pixel x + i of the row is dark, for the n <= 64 pixels
// from x: the runs of a row start where its bits change.
uint64_t dark_bits(const uint8_t* row, int x, int n) {
  uint64_t bits = 0;
  int i = 0;
  // The first pixel in memory is the word's lowest byte on a little-endian
  // machine only.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kLows = 0x7f7f7f7f7f7f7f7fu;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    // Gathers the lowest bit of each byte, byte j's into bit 56 + j.
    constexpr uint64_t kGather = 0x0102040810204080u;
    for (; i + 8 <= n; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, row + x + i, sizeof word);
      // The high bit of each non-zero byte, without carries across bytes.
      const uint64_t dark = (((word & kLows) + kLows) | word) & kHighs;
      bits |= (((dark >> 7) * kGather) >> 56) << i;
    }
  }
  for (; i < n; ++i) bits |= uint64_t{row[x + i] != 0} << i;
  return bits;
}

// The runs of the plane, counted up to just past `limit`: a run starts each
// row and wherever a pixel differs in colour from the one before it.
size_t count_runs(const QrImage& image, size_t limit) {
  const auto w = static_cast<size_t>(image.width);
  size_t count = 0;
  for (int y = 0; y < image.height && count <= limit; ++y) {
    const uint8_t* row = image.binary + static_cast<size_t>(y) * w;
    size_t changes = 1;
    for (size_t x = 1; x < w; ++x) changes += (row[x] != 0) != (row[x - 1] != 0) ? 1 : 0;
    count += changes;
  }
  return count;
}

Labelling label_components(const QrImage& image) {
  Labelling out;
  const int w = image.width;
  const int h = image.height;
  const uint8_t* bin = image.binary;
  if (w < 1 || h < 1) return out;
  // Counted first, so that a plane of too many takes no labels at all.
  const size_t count = count_runs(image, kMaxRuns);
  if (count > kMaxRuns) return out;
  std::vector<Run>& runs = out.runs;
  runs.reserve(count);
  size_t below_begin = 0;
  size_t below_end = 0;
  // The row below's first run and its colour: the colours alternate from it.
  size_t below_first = 0;
  bool below_first_dark = false;
  // Each join of two roots leaves one root fewer.
  size_t joins = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bin + static_cast<size_t>(y) * static_cast<size_t>(w);
    const size_t begin = runs.size();
    // Adds the run from x to e and joins it to the runs of the row below that
    // meet it.
    const auto add = [&](int x, int e) {
      const bool dark = row[x] != 0;
      const auto id = static_cast<int32_t>(runs.size());
      runs.push_back({y, x, e, id});
      // Runs of the row below that meet this one, every other one of its
      // colour.
      const int reach = dark ? 1 : 0;
      while (below_begin < below_end && runs[below_begin].x1 < x - reach) ++below_begin;
      // The new run's root is held as it joins: joined roots keep the
      // smaller index, and only this run's component grows here.
      const bool begin_dark = below_first_dark != (((below_begin - below_first) & 1) != 0);
      int32_t root = id;
      for (size_t k = below_begin + (begin_dark == dark ? 0 : 1);
           k < below_end && runs[k].x0 <= e + reach; k += 2) {
        // A run whose parent is the root held already is of its component:
        // the join would change nothing, and which root a set keeps (its
        // least index) does not depend on how its paths were shortened.
        if (runs[k].part == root) continue;
        const int32_t other = find_root(runs, static_cast<int32_t>(k));
        if (other == root) continue;
        ++joins;
        if (root < other) {
          runs[static_cast<size_t>(other)].part = root;
        } else {
          runs[static_cast<size_t>(root)].part = other;
          root = other;
        }
      }
    };
    // The row 64 pixels at a time, a run ending before each change of colour.
    int start = 0;
    bool before_dark = row[0] != 0;
    for (int x = 0; x < w; x += 64) {
      const int n = std::min(64, w - x);
      const uint64_t dark = dark_bits(row, x, n);
      uint64_t changes = dark ^ ((dark << 1) | (before_dark ? 1u : 0u));
      if (n < 64) changes &= (uint64_t{1} << n) - 1;
      before_dark = ((dark >> (n - 1)) & 1) != 0;
      while (changes != 0) {
        const int at = x + std::countr_zero(changes);
        changes &= changes - 1;
        add(start, at - 1);
        start = at;
      }
    }
    add(start, w - 1);
    below_first = begin;
    below_first_dark = row[0] != 0;
    below_begin = begin;
    below_end = runs.size();
  }
  // One component per root, held without the spare room of a growing list.
  out.parts.reserve(runs.size() - joins);
  // Joined roots keep the smaller index, so a run's parent precedes it, and
  // in raster order each parent already holds its component's id.
  for (size_t k = 0; k < runs.size(); ++k) {
    Run& r = runs[k];
    const int32_t up = r.part;
    const int32_t len = r.x1 - r.x0 + 1;
    if (up == static_cast<int32_t>(k)) {
      // A component's first run starts it whole.
      r.part = static_cast<int32_t>(out.parts.size());
      out.parts.push_back({.area = len,
                           .sum_x2 = int64_t{len} * (r.x0 + r.x1),
                           .sum_y = int64_t{len} * r.y,
                           .x0 = r.x0,
                           .y0 = r.y,
                           .x1 = r.x1,
                           .y1 = r.y,
                           .first = static_cast<int32_t>(k),
                           .dark = run_dark(image, r)});
      continue;
    }
    const int32_t id = runs[static_cast<size_t>(up)].part;
    r.part = id;
    Component& c = out.parts[static_cast<size_t>(id)];
    c.area += len;
    c.sum_x2 += int64_t{len} * (r.x0 + r.x1);
    c.sum_y += int64_t{len} * r.y;
    c.x0 = std::min(c.x0, r.x0);
    c.x1 = std::max(c.x1, r.x1);
    c.y1 = std::max(c.y1, r.y);
  }
  return out;
}

// The component across the outer boundary of c: the one left of its first
// run, whose row below holds none of c. -1 at the picture's edge.
int32_t enclosing(const Component& c, const Labelling& l) {
  const Run& first = l.runs[static_cast<size_t>(c.first)];
  if (first.x0 == 0) return -1;
  return l.runs[static_cast<size_t>(c.first) - 1].part;
}

QrPoint centroid(const Component& c) {
  const auto area = static_cast<double>(c.area);
  return {static_cast<float>(static_cast<double>(c.sum_x2) / 2.0 / area),
          static_cast<float>(static_cast<double>(c.sum_y) / area)};
}

bool inside(const Component& a, const Component& b) {
  return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
}

float cross(QrPoint o, QrPoint a, QrPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of at least three points, no two alike, sorted by one
// coordinate and then the other, from the first point round (the monotone
// chain); points on an edge are left out.
std::vector<QrPoint> chain_hull(const std::vector<QrPoint>& p) {
  std::vector<QrPoint> hull(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
    hull[k++] = p[i - 1];
  }
  hull.resize(k - 1);
  return hull;
}

std::vector<QrPoint> convex_hull(std::vector<QrPoint> p) {
  std::sort(p.begin(), p.end(),
            [](QrPoint a, QrPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end(),
                      [](QrPoint a, QrPoint b) { return a.x == b.x && a.y == b.y; }),
          p.end());
  if (p.size() < 3) return p;
  return chain_hull(p);
}

// Boxes less than this many pixels across, at pixel places below
// kExactPlace, keep their pixels' corners and every cross product of their
// hull exact in float: the corners' differences are whole pixels below 2^11,
// and the products and their differences stay below 2^23.
constexpr int32_t kExactHullExtent = 1024;
constexpr int32_t kExactPlace = int32_t{1} << 21;

bool exact_hull(const Component& c) {
  return c.x1 - c.x0 < kExactHullExtent && c.y1 - c.y0 < kExactHullExtent && c.x1 < kExactPlace &&
         c.y1 < kExactPlace;
}

// convex_hull of the outer pixel corners of rows of pixels, row i spanning
// lo[i] to hi[i] at y0 + i, the same vertices in the same order, without
// sorting them: at each pixel edge between rows only the leftmost and the
// rightmost corner can be a vertex, and in order of rows they are sorted
// already. Exact, and so equal to the sorted hull, where exact_hull holds.
std::vector<QrPoint> rows_hull(const std::vector<int32_t>& lo, const std::vector<int32_t>& hi,
                               int32_t y0) {
  const size_t rows = lo.size();
  // The extreme corners along each pixel edge, bottom edges after top ones:
  // sorted by y, then x.
  std::vector<QrPoint> p;
  p.reserve(2 * rows + 2);
  for (size_t j = 0; j <= rows; ++j) {
    int32_t left = INT32_MAX;
    int32_t right = -1;
    for (const size_t i : {j - 1, j}) {
      if (i >= rows || hi[i] < 0) continue;
      left = std::min(left, lo[i]);
      right = std::max(right, hi[i]);
    }
    if (right < 0) continue;
    const float y = static_cast<float>(y0) + static_cast<float>(j) - 0.5f;
    p.push_back({static_cast<float>(left) - 0.5f, y});
    p.push_back({static_cast<float>(right) + 0.5f, y});
  }
  std::vector<QrPoint> hull = chain_hull(p);
  // Both turn the same way round; convex_hull starts at the least x, then y.
  const auto first = std::min_element(hull.begin(), hull.end(), [](QrPoint a, QrPoint b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::rotate(hull.begin(), first, hull.end());
  return hull;
}

float polygon_area(const std::vector<QrPoint>& p) {
  float a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const QrPoint& q = p[i];
    const QrPoint& r = p[(i + 1) % p.size()];
    a += q.x * r.y - q.y * r.x;
  }
  return std::fabs(a) / 2;
}

// The line through points by total least squares: a point on it and its
// unit direction. False for fewer than three points.
bool fit_line(std::span<const QrPoint> points, QrLine* out) {
  if (points.size() < 3) return false;
  double mx = 0, my = 0;
  for (const QrPoint& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (const QrPoint& p : points) {
    sxx += (p.x - mx) * (p.x - mx);
    sxy += (p.x - mx) * (p.y - my);
    syy += (p.y - my) * (p.y - my);
  }
  const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
  *out = QrLine{static_cast<float>(mx), static_cast<float>(my), static_cast<float>(std::cos(angle)),
                static_cast<float>(std::sin(angle))};
  return true;
}

// Each side of the hull's quadrilateral refitted to the boundary points along
// its middle, and the corners moved to where the refitted sides meet: a
// threshold rounds the corners of a blurred square, and the hull's corners
// sit inside them.
void refine_corners(const std::vector<QrPoint>& boundary, float module, QrPoint corner[4]) {
  QrLine sides[4];
  const float near = std::max(1.0f, 0.5f * module);
  for (int k = 0; k < 4; ++k) {
    const QrPoint a = corner[k];
    const QrPoint b = corner[(k + 1) % 4];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len = std::hypot(dx, dy);
    if (!(len > 1.0f)) return;
    std::vector<QrPoint> along;
    for (const QrPoint& p : boundary) {
      const float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len);
      const float d = std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
      if (t > 0.15f && t < 0.85f && d <= near) along.push_back(p);
    }
    if (!fit_line(along, &sides[k])) return;
  }
  QrPoint refined[4];
  for (int k = 0; k < 4; ++k) {
    // Corner k lies where side k - 1 meets side k.
    if (qr_line_intersect(&refined[k], sides[(k + 3) % 4], sides[k]) == 0) return;
    if (!(std::hypot(refined[k].x - corner[k].x, refined[k].y - corner[k].y) <= module)) return;
  }
  for (int k = 0; k < 4; ++k) corner[k] = refined[k];
}

// Where the diagonals of the quadrilateral cross: the image of the pattern's
// centre under any projective map.
bool diagonal_centre(const QrPoint c[4], QrPoint* out) {
  const QrLine d0{c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y};
  const QrLine d1{c[1].x, c[1].y, c[3].x - c[1].x, c[3].y - c[1].y};
  return qr_line_intersect(out, d0, d1) != 0;
}

// Edges refined on the grey plane. The binary plane puts an edge on a pixel
// boundary wherever within the pixel it lies, and a threshold away from the
// middle of the two levels moves a blurred edge further; on a reduced copy of
// a large picture both errors grow with the reduction. Along normals to a
// side, an edge lies where the grey level crosses midway between the levels
// on either side of it. A blur, or a level off the middle, still moves that
// crossing toward the lighter or the darker side, and moves the two edges of
// a band one module wide apart or together alike: the band's middle stays.
constexpr float kProfileStep = 0.25f;
// Edges of less contrast than this say too little of where they lie.
constexpr float kMinEdgeContrast = 16.0f;

// The first offset from p toward `to` along the unit normal from p where the
// level crosses mid, given the level `at` p; NaN where it does not or leaves
// the picture.
float crossing(const QrImage& image, QrPoint p, QrPoint normal, float at, float to, float mid) {
  const float dir = to > 0.0f ? 1.0f : -1.0f;
  int32_t steps = 0;
  if (!qr_trunc_to_int(std::fabs(to) / kProfileStep, &steps)) return NAN;
  float before = at;
  if (before < 0) return NAN;
  for (int k = 1; k <= steps; ++k) {
    const float s = dir * static_cast<float>(k) * kProfileStep;
    const float g = qr_grey_bilinear(&image, p.x + s * normal.x, p.y + s * normal.y);
    if (g < 0) return NAN;
    if ((before < mid) != (g < mid)) return s - dir * kProfileStep * (g - mid) / (g - before);
    before = g;
  }
  return NAN;
}

// What a side of a quadrilateral follows: an edge between two levels, or the
// middle of a band one module wide between two edges.
enum class QrSideKind : uint8_t { kEdge, kBand };

// The offset along the unit normal from p of the edge (the crossing midway
// between the levels half a module before and beyond p, nearest p) or of the
// band's middle (midway between its two edges, each the first crossing from
// p of the level midway between the band's and that of the modules on either
// side). NaN where the contrast is too low or the crossings are missing.
float side_offset(const QrImage& image, QrPoint p, QrPoint normal, float module, QrSideKind kind) {
  auto level = [&](float s) {
    return qr_grey_bilinear(&image, p.x + s * normal.x, p.y + s * normal.y);
  };
  if (kind == QrSideKind::kEdge) {
    const float half = 0.5f * module;
    const float inner = level(-half);
    const float outer = level(half);
    if (inner < 0 || outer < 0 || !(std::fabs(outer - inner) >= kMinEdgeContrast)) return NAN;
    const float mid = 0.5f * (inner + outer);
    const float at = level(0.0f);
    const float up = crossing(image, p, normal, at, half, mid);
    const float down = crossing(image, p, normal, at, -half, mid);
    if (!std::isfinite(down)) return up;
    if (!std::isfinite(up)) return down;
    return up < -down ? up : down;
  }
  const float band = level(0.0f);
  const float inner = level(-module);
  const float outer = level(module);
  if (band < 0 || inner < 0 || outer < 0) return NAN;
  const float beside = 0.5f * (inner + outer);
  if (!(std::fabs(beside - band) >= kMinEdgeContrast)) return NAN;
  const float mid = 0.5f * (band + beside);
  const float up = crossing(image, p, normal, band, module, mid);
  const float down = crossing(image, p, normal, band, -module, mid);
  const float width = up - down;
  if (!(width >= 0.4f * module && width <= 1.6f * module)) return NAN;
  return 0.5f * (up + down);
}

// The most normals a side is refined along.
constexpr int kMaxNormals = 32;

// The line along one side of a quadrilateral, from points found along
// normals through the middle three fifths of the side (clear of the corners,
// where the neighbouring side joins in); false unless most normals find it.
// Points far off the first line (specks, a neighbouring module that met a
// normal) go, and the line is fitted again to the rest.
bool refine_side(const QrImage& image, QrPoint a, QrPoint b, QrPoint inside, float module,
                 QrSideKind kind, QrLine* side) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  if (!(len > 2.0f)) return false;
  QrPoint normal{(b.y - a.y) / len, -(b.x - a.x) / len};
  if (normal.x * ((a.x + b.x) / 2 - inside.x) + normal.y * ((a.y + b.y) / 2 - inside.y) < 0) {
    normal = {-normal.x, -normal.y};
  }
  int32_t count = 0;
  if (!qr_trunc_to_int(0.6f * len, &count)) return false;
  count = std::clamp(count, 6, kMaxNormals);
  // Held on the stack: the four sides of every candidate are refined.
  QrPoint found[kMaxNormals];
  size_t founds = 0;
  for (int i = 0; i < count; ++i) {
    const float t = 0.2f + 0.6f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
    const QrPoint p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    const float s = side_offset(image, p, normal, module, kind);
    if (std::isfinite(s)) found[founds++] = {p.x + s * normal.x, p.y + s * normal.y};
  }
  if (2 * static_cast<int>(founds) < count || !fit_line({found, founds}, side)) return false;
  float off[kMaxNormals];
  for (size_t i = 0; i < founds; ++i) {
    off[i] = std::fabs((found[i].x - side->x) * side->dy - (found[i].y - side->y) * side->dx);
  }
  float sorted[kMaxNormals];
  std::copy(off, off + founds, sorted);
  float* const median = sorted + founds / 2;
  std::nth_element(sorted, median, sorted + founds);
  const float bound = std::max(0.5f, 3.0f * *median);
  QrPoint kept[kMaxNormals];
  size_t keeps = 0;
  for (size_t i = 0; i < founds; ++i) {
    if (off[i] <= bound) kept[keeps++] = found[i];
  }
  return 2 * static_cast<int>(keeps) >= count && fit_line({kept, keeps}, side);
}

// The corners of a quadrilateral of a pattern, in order around it, moved to
// where its sides refined on the grey plane meet; false, leaving them, unless
// every side is found and each corner stays within half a module.
bool refine_on_grey(const QrImage& image, float module, QrSideKind kind, QrPoint corner[4]) {
  if (image.grey == nullptr || !(module >= 1.0f)) return false;
  const QrPoint inside{(corner[0].x + corner[1].x + corner[2].x + corner[3].x) / 4,
                       (corner[0].y + corner[1].y + corner[2].y + corner[3].y) / 4};
  QrLine sides[4];
  for (int k = 0; k < 4; ++k) {
    if (!refine_side(image, corner[k], corner[(k + 1) % 4], inside, module, kind, &sides[k])) {
      return false;
    }
  }
  QrPoint refined[4];
  for (int k = 0; k < 4; ++k) {
    // Corner k lies where side k - 1 meets side k.
    if (qr_line_intersect(&refined[k], sides[(k + 3) % 4], sides[k]) == 0) return false;
    const float moved = std::hypot(refined[k].x - corner[k].x, refined[k].y - corner[k].y);
    if (!(moved <= 0.5f * module)) return false;
  }
  for (int k = 0; k < 4; ++k) corner[k] = refined[k];
  return true;
}

// The outer corners of a finder quad through the middle of its dark ring,
// refined on the grey plane: the ring's middle runs half a module inside the
// outer edge, and a projective map takes one quadrilateral to the other.
bool refine_finder_on_grey(const QrImage& image, QrFinderQuad* quad) {
  const QrPoint outer[4] = {{0, 0}, {7, 0}, {7, 7}, {0, 7}};
  const QrPoint middle[4] = {{0.5f, 0.5f}, {6.5f, 0.5f}, {6.5f, 6.5f}, {0.5f, 6.5f}};
  QrHomography traced{};
  if (qr_fit_homography(outer, quad->corner, 4, &traced) == 0) return false;
  QrPoint ring[4];
  for (int k = 0; k < 4; ++k) {
    if (qr_homography_apply(traced, middle[k].x, middle[k].y, &ring[k]) == 0) return false;
  }
  if (!refine_on_grey(image, quad->module, QrSideKind::kBand, ring)) return false;
  QrHomography refined{};
  if (qr_fit_homography(middle, ring, 4, &refined) == 0) return false;
  QrPoint corner[4];
  for (int k = 0; k < 4; ++k) {
    if (qr_homography_apply(refined, outer[k].x, outer[k].y, &corner[k]) == 0) return false;
    const float moved =
        std::hypot(corner[k].x - quad->corner[k].x, corner[k].y - quad->corner[k].y);
    if (!(moved <= 0.5f * quad->module)) return false;
  }
  for (int k = 0; k < 4; ++k) quad->corner[k] = corner[k];
  return true;
}

// The quadrilateral of largest area with its corners among the vertices of
// the convex hull, in order around it.
bool quadrilateral_in_hull(std::vector<QrPoint> hull, QrPoint corners[4]) {
  if (hull.size() < 4) return false;
  // A digitised square's hull has few vertices; thin out any beyond 64.
  if (hull.size() > 64) {
    const size_t step = (hull.size() + 63) / 64;
    std::vector<QrPoint> thin;
    for (size_t i = 0; i < hull.size(); i += step) thin.push_back(hull[i]);
    hull = std::move(thin);
    if (hull.size() < 4) return false;
  }
  const size_t n = hull.size();
  float best = 0;
  size_t pick[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 2; j < n; ++j) {
      float left = 0, right = 0;
      size_t k_best = i, l_best = j;
      for (size_t k = i + 1; k < j; ++k) {
        const float a = std::fabs(cross(hull[i], hull[k], hull[j]));
        if (a > left) {
          left = a;
          k_best = k;
        }
      }
      for (size_t l = j + 1; l < n + i; ++l) {
        const float a = std::fabs(cross(hull[i], hull[l % n], hull[j]));
        if (a > right) {
          right = a;
          l_best = l % n;
        }
      }
      if (left > 0 && right > 0 && left + right > best) {
        best = left + right;
        pick[0] = i;
        pick[1] = k_best;
        pick[2] = j;
        pick[3] = l_best;
      }
    }
  }
  if (!(best > 0)) return false;
  for (int k = 0; k < 4; ++k) corners[k] = hull[pick[k]];
  return true;
}

// The quad of the dark ring `ring`, from the extreme pixels of its rows and
// columns (their outer pixel edges), or false when the ring is no
// quadrilateral of the size of the pattern.
bool trace_ring(const Labelling& l, int32_t ring, int64_t pattern_area, QrFinderQuad* out) {
  const Component& c = l.parts[static_cast<size_t>(ring)];
  const auto rows = static_cast<size_t>(c.y1 - c.y0 + 1);
  const auto cols = static_cast<size_t>(c.x1 - c.x0 + 1);
  std::vector<int32_t> row_lo(rows, INT32_MAX), row_hi(rows, -1);
  std::vector<int32_t> col_lo(cols, INT32_MAX), col_hi(cols, -1);
  // The ring's runs lie between its first run and the last row of its box.
  for (size_t k = static_cast<size_t>(c.first); k < l.runs.size() && l.runs[k].y <= c.y1; ++k) {
    const Run& r = l.runs[k];
    if (r.part != ring) continue;
    const auto y = static_cast<size_t>(r.y - c.y0);
    row_lo[y] = std::min(row_lo[y], r.x0);
    row_hi[y] = std::max(row_hi[y], r.x1);
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const auto i = static_cast<size_t>(x - c.x0);
      col_lo[i] = std::min(col_lo[i], r.y);
      col_hi[i] = std::max(col_hi[i], r.y);
    }
  }
  std::vector<QrPoint> hull_points;
  std::vector<QrPoint> boundary;
  for (size_t i = 0; i < rows; ++i) {
    if (row_hi[i] < 0) continue;
    const float fy = static_cast<float>(c.y0) + static_cast<float>(i);
    const float lo = static_cast<float>(row_lo[i]) - 0.5f;
    const float hi = static_cast<float>(row_hi[i]) + 0.5f;
    hull_points.insert(hull_points.end(),
                       {{lo, fy - 0.5f}, {lo, fy + 0.5f}, {hi, fy - 0.5f}, {hi, fy + 0.5f}});
    boundary.insert(boundary.end(), {{lo, fy}, {hi, fy}});
  }
  for (size_t i = 0; i < cols; ++i) {
    if (col_hi[i] < 0) continue;
    const float fx = static_cast<float>(c.x0) + static_cast<float>(i);
    boundary.insert(boundary.end(), {{fx, static_cast<float>(col_lo[i]) - 0.5f},
                                     {fx, static_cast<float>(col_hi[i]) + 0.5f}});
  }
  const std::vector<QrPoint> hull =
      exact_hull(c) ? rows_hull(row_lo, row_hi, c.y0) : convex_hull(hull_points);
  const float hull_area = polygon_area(hull);
  const auto area = static_cast<float>(pattern_area);
  // The ring with its one hole fills its hull; a ring that holds more, or is
  // joined to other dark modules, does not.
  if (!(hull_area <= 1.4f * area + 8.0f) || hull_area < 0.8f * area) return false;
  QrFinderQuad quad;
  quad.module = std::sqrt(area) / 7.0f;
  if (!quadrilateral_in_hull(hull, quad.corner)) return false;
  refine_corners(boundary, quad.module, quad.corner);
  // A pattern fills its corners' quadrilateral; the hull of more than the
  // pattern has room outside it.
  std::vector<QrPoint> corners(quad.corner, quad.corner + 4);
  if (polygon_area(corners) < 0.88f * hull_area) return false;
  if (!diagonal_centre(quad.corner, &quad.centre)) return false;
  *out = quad;
  return true;
}

}  // namespace

bool qr_fit_quadrilateral(std::vector<QrPoint> points, QrPoint corners[4]) {
  return quadrilateral_in_hull(convex_hull(std::move(points)), corners);
}

std::vector<QrFinderQuad> qr_find_finder_quads(const QrImage& image, int max_quads) {
  std::vector<QrFinderQuad> quads;
  if (image.binary == nullptr || image.width < 8 || image.height < 8) return quads;
  const Labelling labelling = label_components(image);
  const std::vector<Component>& parts = labelling.parts;
  struct Found {
    int32_t ring;
    int64_t area;
    QrFinderQuad quad;
  };
  std::vector<Found> found;
  std::vector<uint8_t> ring_seen(parts.size(), 0);
  // Components each one encloses, specks of a pixel or two aside: the core
  // holds none, the light ring only the core, the outer ring only the light
  // ring.
  std::vector<int32_t> holes(parts.size(), 0);
  // The components large enough for a core, in order: on a plane of specks
  // they are few, and the search below visits only them.
  std::vector<int32_t> cores;
  for (size_t id = 0; id < parts.size(); ++id) {
    const Component& c = parts[id];
    if (c.area <= 2) continue;
    const int32_t around = enclosing(c, labelling);
    if (around >= 0) ++holes[static_cast<size_t>(around)];
    if (c.area >= 4) cores.push_back(static_cast<int32_t>(id));
  }
  for (const int32_t core_id : cores) {
    const auto id = static_cast<size_t>(core_id);
    const Component& core = parts[id];
    const int32_t gap_id = enclosing(core, labelling);
    if (gap_id < 0) continue;
    const Component& gap = parts[static_cast<size_t>(gap_id)];
    if (gap.dark == core.dark) continue;
    const int32_t ring_id = enclosing(gap, labelling);
    if (ring_id < 0 || ring_seen[static_cast<size_t>(ring_id)] != 0) continue;
    const Component& ring = parts[static_cast<size_t>(ring_id)];
    if (ring.dark != core.dark || !inside(core, gap) || !inside(gap, ring)) continue;
    if (holes[id] != 0 || holes[static_cast<size_t>(gap_id)] != 1 ||
        holes[static_cast<size_t>(ring_id)] != 1) {
      continue;
    }
    // Areas 9 : 16 : 24 modules, widely: thresholds grow or shrink the dark
    // parts by a pixel, which at a few pixels per module moves the ratios far.
    const auto c = static_cast<float>(core.area);
    const auto g = static_cast<float>(gap.area);
    const auto r = static_cast<float>(ring.area);
    if (g < 0.5f * c || g > 5.0f * c || r < 0.8f * c || r > 8.0f * c || r < 0.6f * g ||
        r > 4.0f * g) {
      continue;
    }
    const int64_t total = int64_t{core.area} + gap.area + ring.area;
    if (total < 49) continue;
    const float module = std::sqrt(static_cast<float>(total)) / 7.0f;
    const QrPoint core_mean = centroid(core);
    const QrPoint ring_mean = centroid(ring);
    if (!(std::hypot(core_mean.x - ring_mean.x, core_mean.y - ring_mean.y) <= 1.5f * module)) {
      continue;
    }
    QrFinderQuad quad;
    if (!trace_ring(labelling, ring_id, total, &quad)) continue;
    // The core sits where the ring's diagonals cross, unless more than the
    // pattern joined the ring.
    if (!(std::hypot(core_mean.x - quad.centre.x, core_mean.y - quad.centre.y) <=
          0.75f * module + 0.5f)) {
      continue;
    }
    if (refine_finder_on_grey(image, &quad) && !diagonal_centre(quad.corner, &quad.centre)) {
      continue;
    }
    ring_seen[static_cast<size_t>(ring_id)] = 1;
    quad.light_on_dark = !core.dark;
    found.push_back({ring_id, total, quad});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.area > b.area; });
  int kept[2] = {0, 0};
  for (const Found& f : found) {
    int& k = kept[f.quad.light_on_dark ? 1 : 0];
    if (k >= max_quads) continue;
    ++k;
    quads.push_back(f.quad);
  }
  return quads;
}

namespace {

QrPoint minus(QrPoint a, QrPoint b) { return {a.x - b.x, a.y - b.y}; }
float cross2(QrPoint a, QrPoint b) { return a.x * b.y - a.y * b.x; }
float length(QrPoint a) { return std::hypot(a.x, a.y); }

// |sin| of the angle between v and the nearer of the quad's two edge
// directions, and which one that is.
float edge_deviation(const QrFinderQuad& q, QrPoint v, int* which) {
  const QrPoint d[2] = {{q.corner[1].x - q.corner[0].x + q.corner[2].x - q.corner[3].x,
                         q.corner[1].y - q.corner[0].y + q.corner[2].y - q.corner[3].y},
                        {q.corner[2].x - q.corner[1].x + q.corner[3].x - q.corner[0].x,
                         q.corner[2].y - q.corner[1].y + q.corner[3].y - q.corner[0].y}};
  const float lv = length(v);
  float best = 2.0f;
  for (int k = 0; k < 2; ++k) {
    const float ld = length(d[k]);
    if (!(ld > 0) || !(lv > 0)) continue;
    const float s = std::fabs(cross2(v, d[k])) / (lv * ld);
    if (s < best) {
      best = s;
      if (which != nullptr) *which = k;
    }
  }
  return best;
}

// Centre-to-centre lines must run within about 17 degrees of the quads'
// edges: under perspective the edges of one pattern converge, but slowly.
constexpr float kMaxEdgeDeviation = 0.3f;

struct Labelled {
  const QrFinderQuad* tl;
  const QrFinderQuad* tr;
  const QrFinderQuad* bl;
  float deviation;
};

bool label_triple(const QrFinderQuad* q[3], Labelled* out) {
  float best = 1e9f;
  for (int t = 0; t < 3; ++t) {
    const QrFinderQuad* tl = q[t];
    const QrFinderQuad* p = q[(t + 1) % 3];
    const QrFinderQuad* r = q[(t + 2) % 3];
    const QrPoint a = minus(p->centre, tl->centre);
    const QrPoint b = minus(r->centre, tl->centre);
    int wa = -1, wb = -1;
    const float da = edge_deviation(*tl, a, &wa);
    const float db = edge_deviation(*tl, b, &wb);
    if (wa == wb) continue;
    const float dp = edge_deviation(*p, a, nullptr);
    const float dr = edge_deviation(*r, b, nullptr);
    const float worst = std::max(std::max(da, db), std::max(dp, dr));
    if (worst > kMaxEdgeDeviation) continue;
    const float sum = da + db + dp + dr;
    if (sum >= best) continue;
    best = sum;
    // The strict labelling: the top-right centre turns positively into the
    // bottom-left one about the top-left centre, in the plane.
    const bool positive = cross2(a, b) > 0;
    *out = Labelled{tl, positive ? p : r, positive ? r : p, sum};
  }
  return best < 1e9f;
}

// Module coordinates (centres at whole numbers) of the quad's corners for a
// pattern whose top-left module is at (u0, v0), the symbol's axes along a and
// b. False unless each corner lies in a quadrant of its own.
bool corner_modules(const QrFinderQuad& q, QrPoint a, QrPoint b, float u0, float v0,
                    QrPoint module[4]) {
  const float det = cross2(a, b);
  if (!(std::fabs(det) > 0)) return false;
  int seen = 0;
  for (int k = 0; k < 4; ++k) {
    const QrPoint d = minus(q.corner[k], q.centre);
    const float s = cross2(d, b) / det;
    const float t = cross2(a, d) / det;
    const int quadrant = (s > 0 ? 1 : 0) + (t > 0 ? 2 : 0);
    seen |= 1 << quadrant;
    module[k] = {u0 + (s > 0 ? 6.5f : -0.5f), v0 + (t > 0 ? 6.5f : -0.5f)};
  }
  return seen == 15;
}

// The map of one pattern alone: module coordinates of its corners with its
// top-left module at (0, 0), inverted (plane to module).
bool local_inverse(const QrFinderQuad& q, QrPoint a, QrPoint b, QrHomography* inverse) {
  QrPoint module[4];
  if (!corner_modules(q, a, b, 0.0f, 0.0f, module)) return false;
  return qr_fit_homography(q.corner, module, 4, inverse) != 0;
}

// The symbol size the spacing of the centres gives in each pattern's own
// modules, averaged over the four ends of the two legs.
float estimate_size(const Labelled& s) {
  const QrPoint a = minus(s.tr->centre, s.tl->centre);
  const QrPoint b = minus(s.bl->centre, s.tl->centre);
  QrHomography tl{}, tr{}, bl{};
  if (!local_inverse(*s.tl, a, b, &tl) || !local_inverse(*s.tr, a, b, &tr) ||
      !local_inverse(*s.bl, a, b, &bl)) {
    return 0;
  }
  QrPoint p{};
  float sum = 0;
  int n = 0;
  // Seen from the top-left pattern the top-right centre lies at u = N - 4;
  // seen from the top-right one the top-left centre at u = 3 - (N - 7).
  if (qr_homography_apply(tl, s.tr->centre.x, s.tr->centre.y, &p)) sum += p.x + 4, ++n;
  if (qr_homography_apply(tr, s.tl->centre.x, s.tl->centre.y, &p)) sum += 10 - p.x, ++n;
  if (qr_homography_apply(tl, s.bl->centre.x, s.bl->centre.y, &p)) sum += p.y + 4, ++n;
  if (qr_homography_apply(bl, s.tl->centre.x, s.tl->centre.y, &p)) sum += 10 - p.y, ++n;
  return n == 4 ? sum / 4 : 0;
}

struct FitPoints {
  std::vector<QrPoint> module;
  std::vector<QrPoint> image;
};

bool corner_points(const Labelled& s, int version, FitPoints* out) {
  const QrPoint a = minus(s.tr->centre, s.tl->centre);
  const QrPoint b = minus(s.bl->centre, s.tl->centre);
  const auto far = static_cast<float>(qr_symbol_size(version) - 7);
  QrPoint m[12];
  if (!corner_modules(*s.tl, a, b, 0, 0, m) || !corner_modules(*s.tr, a, b, far, 0, m + 4) ||
      !corner_modules(*s.bl, a, b, 0, far, m + 8)) {
    return false;
  }
  out->module.assign(m, m + 12);
  out->image.clear();
  for (const QrFinderQuad* q : {s.tl, s.tr, s.bl})
    out->image.insert(out->image.end(), q->corner, q->corner + 4);
  return true;
}

bool fit(const FitPoints& points, QrHomography* map) {
  return qr_fit_homography(points.module.data(), points.image.data(),
                           static_cast<int>(points.module.size()), map) != 0;
}

// The affine map nearest the points in least squares: x and y each a linear
// function of (u, v), solved by Cramer's rule on the normal equations.
bool fit_affine(const FitPoints& points, QrHomography* map) {
  double m[3][3] = {};
  double bx[3] = {}, by[3] = {};
  for (size_t k = 0; k < points.module.size(); ++k) {
    const double r[3] = {points.module[k].x, points.module[k].y, 1.0};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += r[i] * r[j];
      bx[i] += r[i] * points.image[k].x;
      by[i] += r[i] * points.image[k].y;
    }
  }
  auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det3(m);
  if (!(std::fabs(d) > 1e-9)) return false;
  double px[3], py[3];
  for (int col = 0; col < 3; ++col) {
    double a[3][3], b[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        a[i][j] = j == col ? bx[i] : m[i][j];
        b[i][j] = j == col ? by[i] : m[i][j];
      }
    }
    px[col] = det3(a) / d;
    py[col] = det3(b) / d;
  }
  *map = QrHomography{{px[0], px[1], px[2], py[0], py[1], py[2], 0.0, 0.0, 1.0}};
  for (const double h : map->h) {
    if (!std::isfinite(h)) return false;
  }
  return true;
}

// Grey levels at the map's module centres; -1 outside the picture.
float grey_at(const QrImage& image, const QrHomography& map, float u, float v) {
  QrPoint p{};
  if (!qr_homography_apply(map, u, v, &p)) return -1;
  return qr_grey_bilinear(&image, p.x, p.y);
}

// Share of the two timing patterns read as they alternate, against the mean
// of their levels; and that mean in *level.
float timing_share(const QrImage& image, const QrHomography& map, int version, float* level) {
  const int n = qr_symbol_size(version);
  std::vector<float> g;
  std::vector<uint8_t> dark;
  for (int k = 8; k <= n - 9; ++k) {
    for (const QrPoint m :
         {QrPoint{static_cast<float>(k), 6.0f}, QrPoint{6.0f, static_cast<float>(k)}}) {
      const float v = grey_at(image, map, m.x, m.y);
      if (v < 0) return 0;
      g.push_back(v);
      dark.push_back(k % 2 == 0 ? 1 : 0);
    }
  }
  if (g.empty()) return 0;
  const float mean = std::accumulate(g.begin(), g.end(), 0.0f) / static_cast<float>(g.size());
  int agree = 0;
  for (size_t k = 0; k < g.size(); ++k) agree += (g[k] < mean) == (dark[k] != 0);
  if (level != nullptr) *level = mean;
  return static_cast<float>(agree) / static_cast<float>(g.size());
}

// The version the information block beside the top-right pattern reads
// through the map, or its transpose beside the bottom-left one (a mirror
// swaps them), or 0.
int read_version(const QrImage& image, const QrHomography& map, int version, float level) {
  const int n = qr_symbol_size(version);
  for (int block = 0; block < 2; ++block) {
    uint32_t bits = 0;
    bool ok = true;
    for (int i = 0; i < 18 && ok; ++i) {
      const float u = static_cast<float>(n - 11 + i % 3);
      const float v = static_cast<float>(i / 3);
      const float g = block == 0 ? grey_at(image, map, u, v) : grey_at(image, map, v, u);
      if (g < 0) ok = false;
      if (g < level) bits |= 1u << i;
    }
    if (!ok) continue;
    for (int candidate = 7; candidate <= kQrMaxVersion; ++candidate) {
      if (std::popcount(qr_version_info_codeword(candidate) ^ bits) <= 3) return candidate;
    }
  }
  return 0;
}

// The centre of the alignment pattern the search found at *at, where the
// diagonals of its light ring's outer edge, refined on the grey plane, cross:
// the search steps a quarter pixel, and over a sharp print with large modules
// its template's contrast stays flat across a fifth of a module. A blur moves
// opposite sides of that edge out or in alike, which leaves the centre.
void refine_alignment_centre(const QrImage& image, const QrHomography& map, float u, float v,
                             QrPoint* at) {
  QrPoint predicted{};
  if (!qr_homography_apply(map, u, v, &predicted)) return;
  const QrPoint shift = minus(*at, predicted);
  QrPoint corner[4];
  const float offsets[4][2] = {{-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}, {-1.5f, 1.5f}};
  float perimeter = 0;
  for (int k = 0; k < 4; ++k) {
    if (!qr_homography_apply(map, u + offsets[k][0], v + offsets[k][1], &corner[k])) return;
    corner[k] = {corner[k].x + shift.x, corner[k].y + shift.y};
  }
  for (int k = 0; k < 4; ++k) perimeter += length(minus(corner[(k + 1) % 4], corner[k]));
  const float module = perimeter / 12.0f;
  QrPoint centre{};
  if (!refine_on_grey(image, module, QrSideKind::kEdge, corner) ||
      !diagonal_centre(corner, &centre)) {
    return;
  }
  if (length(minus(centre, *at)) <= 0.5f * module) *at = centre;
}

// Joins the alignment patterns the search finds near where the map puts
// them, nearest the top-left pattern first, refitting after each; a pattern
// counts three times against one corner, as it is found to a fraction of a
// pixel and lies away from the finders.
int refine_on_alignment(const QrImage& image, int version, FitPoints points, QrHomography* map) {
  if (version < 2) return 0;
  QrAlignmentGrid grid{};
  qr_fill_alignment_grid(version, &grid);
  const int n = grid.node_count;
  struct Node {
    float u, v;
  };
  std::vector<Node> nodes;
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      if ((k == 0 && i == 0) || (k == 0 && i == n - 1) || (k == n - 1 && i == 0)) continue;
      nodes.push_back({grid.module_pos[k][i][1], grid.module_pos[k][i][0]});
    }
  }
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](Node a, Node b) { return a.u * a.u + a.v * a.v < b.u * b.u + b.v * b.v; });
  int joined = 0;
  for (const Node& node : nodes) {
    const float reach = joined == 0 ? 4.0f : 2.5f;
    QrPoint at{};
    if (qr_search_alignment(&image, *map, node.u, node.v, reach, kQrAlignmentMinContrast,
                            kQrAlignmentMinAgree, &at) == 0) {
      continue;
    }
    refine_alignment_centre(image, *map, node.u, node.v, &at);
    for (int k = 0; k < 3; ++k) {
      points.module.push_back({node.u, node.v});
      points.image.push_back(at);
    }
    QrHomography refit{};
    if (!fit(points, &refit)) break;
    *map = refit;
    ++joined;
  }
  return joined;
}

// Least share of the timing modules a map must read right.
constexpr float kMinTiming = 0.7f;

// The fits of one triple, best first, each refined on the alignment patterns
// only once `take` refused the one before it; `*left` counts down the fits
// still to hand. True when `take` accepted one.
bool fits_of(const QrImage& image, const Labelled& s, int* left, const QrCornerFitTaker& take) {
  const float size = estimate_size(s);
  if (!(size >= 17.0f) || size > 200.0f) return false;
  const int estimate = std::clamp(static_cast<int>(std::lround((size - 17.0f) / 4.0f)), 1, 40);
  std::vector<int> versions;
  for (const int d : {0, -1, 1, -2, 2}) {
    const int v = estimate + d;
    if (v >= kQrMinVersion && v <= kQrMaxVersion) versions.push_back(v);
  }
  std::vector<QrCornerFit> fits;
  std::vector<FitPoints> fit_points;
  for (size_t k = 0; k < versions.size(); ++k) {
    const int version = versions[k];
    FitPoints points;
    QrCornerFit f;
    f.version = version;
    if (!corner_points(s, version, &points) || !fit(points, &f.map)) continue;
    float level = 0;
    f.timing = timing_share(image, f.map, version, &level);
    if (version >= 7) {
      const int read = read_version(image, f.map, version, level);
      if (read > 0 && read != version &&
          std::find(versions.begin(), versions.end(), read) == versions.end()) {
        versions.push_back(read);
      }
      // A version that its own information block names comes first.
      if (read == version) f.timing += 1.0f;
    }
    // On a curved surface the map misses the middle of the timing patterns,
    // but the patterns still show exactly the version's count of modules.
    // A cylinder seen square on moves each row along one axis and each
    // column along the other, which an affine map keeps apart.
    if (!fit_affine(points, &f.corner_map)) f.corner_map = f.map;
    fits.push_back(std::move(f));
    fit_points.push_back(std::move(points));
  }
  // A fit whose map reads the timing patterns too poorly stays only with the
  // warp they show, and then ranks at kMinTiming, behind every fit read
  // better and, in their own order, behind the fits before it at kMinTiming.
  // At most two fits are kept. The alignment patterns move a map but not its
  // timing share, so only a fit about to be handed is refined on them, and a
  // warp is measured only once every fit ahead of it was refused.
  constexpr size_t kKept = 2;
  const auto hand = [&](QrCornerFit& f, size_t k) {
    --*left;
    f.alignments = refine_on_alignment(image, f.version, std::move(fit_points[k]), &f.map);
    return take(f);
  };
  std::vector<size_t> better;
  for (size_t k = 0; k < fits.size(); ++k) {
    if (!(fits[k].timing <= kMinTiming)) better.push_back(k);
  }
  std::stable_sort(better.begin(), better.end(),
                   [&](size_t a, size_t b) { return fits[a].timing > fits[b].timing; });
  if (better.size() > kKept) better.resize(kKept);
  for (const size_t k : better) {
    if (*left <= 0) return false;
    if (hand(fits[k], k)) return true;
  }
  size_t handed = better.size();
  for (size_t k = 0; k < fits.size() && handed < kKept; ++k) {
    QrCornerFit& f = fits[k];
    if (!(f.timing <= kMinTiming)) continue;
    if (*left <= 0) return false;
    if (f.timing < kMinTiming) {
      QrTimingWarp warp;
      if (!qr_measure_timing_warp(image, f, &warp)) continue;
      f.timing = kMinTiming;
      f.warp = std::move(warp);
    }
    ++handed;
    if (hand(f, k)) return true;
  }
  return false;
}

}  // namespace

bool qr_each_corner_fit(const QrImage& image, const std::vector<QrFinderQuad>& quads, int max_fits,
                        const QrCornerFitTaker& take) {
  std::vector<Labelled> triples;
  const size_t n = quads.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      for (size_t k = j + 1; k < n; ++k) {
        const QrFinderQuad* q[3] = {&quads[i], &quads[j], &quads[k]};
        const float lo = std::min({q[0]->module, q[1]->module, q[2]->module});
        const float hi = std::max({q[0]->module, q[1]->module, q[2]->module});
        if (!(hi <= 3.0f * lo)) continue;
        Labelled s{};
        if (!label_triple(q, &s)) continue;
        const float legs[2] = {length(minus(s.tr->centre, s.tl->centre)),
                               length(minus(s.bl->centre, s.tl->centre))};
        const float mean = (q[0]->module + q[1]->module + q[2]->module) / 3.0f;
        if (legs[0] < 8.0f * mean || legs[1] < 8.0f * mean) continue;
        if (legs[0] > 4.0f * legs[1] || legs[1] > 4.0f * legs[0]) continue;
        triples.push_back(s);
      }
    }
  }
  std::stable_sort(triples.begin(), triples.end(),
                   [](const Labelled& a, const Labelled& b) { return a.deviation < b.deviation; });
  int left = max_fits;
  for (const Labelled& s : triples) {
    if (left <= 0) break;
    if (fits_of(image, s, &left, take)) return true;
  }
  return false;
}

std::vector<QrCornerFit> qr_fit_finder_corners(const QrImage& image,
                                               const std::vector<QrFinderQuad>& quads,
                                               int max_fits) {
  std::vector<QrCornerFit> fits;
  qr_each_corner_fit(image, quads, max_fits, [&fits](const QrCornerFit& fit) {
    fits.push_back(fit);
    return false;
  });
  return fits;
}

namespace {

// A finder pattern's 9 x 9 modules with its separator, centre at (0, 0): the
// dark ring three modules out and the dark core, the light ring between them
// and the light separator around them.
bool finder_module_dark(int i, int j) {
  const int ring = std::max(std::abs(i), std::abs(j));
  return ring == 3 || ring <= 1;
}

// How well the 81 modules around (u, v) through the map read as a finder
// pattern in its separator: the share of them on the side of the midpoint
// between the dark and light means that the pattern puts them on, and the
// difference of those means; false where a module leaves the picture.
bool finder_evidence(const QrImage& image, const QrHomography& map, float u, float v, float* agree,
                     float* contrast) {
  float level[81];
  float dark = 0.0f;
  float light = 0.0f;
  int darks = 0;
  for (int j = -4; j <= 4; ++j) {
    for (int i = -4; i <= 4; ++i) {
      const float g = grey_at(image, map, u + static_cast<float>(i), v + static_cast<float>(j));
      if (g < 0) return false;
      level[(j + 4) * 9 + (i + 4)] = g;
      if (finder_module_dark(i, j)) {
        dark += g;
        ++darks;
      } else {
        light += g;
      }
    }
  }
  dark /= static_cast<float>(darks);
  light /= static_cast<float>(81 - darks);
  const float mid = (dark + light) / 2.0f;
  int right = 0;
  for (int j = -4; j <= 4; ++j) {
    for (int i = -4; i <= 4; ++i) {
      right += (level[(j + 4) * 9 + (i + 4)] < mid) == finder_module_dark(i, j);
    }
  }
  *agree = static_cast<float>(right) / 81.0f;
  *contrast = light - dark;
  return true;
}

// Least share of a predicted pattern's modules that must read as a finder's,
// and least contrast there against the found patterns' own.
constexpr float kMinPredictedAgree = 0.9f;
constexpr float kMinPredictedContrast = 0.5f;

// The third pattern of a symbol whose other two patterns are `a` and `b`, at
// the version nearest their spacing and its neighbours, where the plane
// confirms it; appended to *out.
void predict_from_pair(const QrImage& image, const QrFinderQuad& a, const QrFinderQuad& b,
                       std::vector<QrFinderQuad>* out) {
  const QrPoint d = minus(b.centre, a.centre);
  const float module = (a.module + b.module) / 2.0f;
  if (!(length(d) >= 8.0f * module)) return;
  // The symbol's axes along the edges of a, turned so that b lies at
  // positive or zero steps along both.
  QrPoint axis[2] = {{a.corner[1].x - a.corner[0].x + a.corner[2].x - a.corner[3].x,
                      a.corner[1].y - a.corner[0].y + a.corner[2].y - a.corner[3].y},
                     {a.corner[2].x - a.corner[1].x + a.corner[3].x - a.corner[0].x,
                      a.corner[2].y - a.corner[1].y + a.corner[3].y - a.corner[0].y}};
  const float det = cross2(axis[0], axis[1]);
  if (!(std::fabs(det) > 0.0f)) return;
  float s = cross2(d, axis[1]) / det;
  float t = cross2(axis[0], d) / det;
  if (s < 0) {
    axis[0] = {-axis[0].x, -axis[0].y};
    s = -s;
  }
  if (t < 0) {
    axis[1] = {-axis[1].x, -axis[1].y};
    t = -t;
  }
  // Along one axis (a side of the symbol) or along the diagonal (the two
  // patterns beside the missing top-left one).
  const float lo = std::min(s, t);
  const float hi = std::max(s, t);
  const bool diagonal = lo > 0.7f * hi;
  if (!diagonal && lo > 0.3f * hi) return;
  if (!diagonal && t > s) {
    std::swap(axis[0], axis[1]);
    std::swap(s, t);
  }
  // b's steps in a's modules: its centre lies N - 7 modules from a's.
  QrHomography inverse{};
  if (!local_inverse(a, axis[0], axis[1], &inverse)) return;
  QrPoint seen{};
  if (!qr_homography_apply(inverse, b.centre.x, b.centre.y, &seen)) return;
  const float span = diagonal ? (seen.x + seen.y) / 2.0f - 3.0f : seen.x - 3.0f;
  const float size = span + 7.0f;
  if (!(size >= 17.0f) || size > 200.0f) return;
  const int estimate = std::clamp(static_cast<int>(std::lround((size - 17.0f) / 4.0f)), 1, 40);
  for (const int version : {estimate, estimate - 1, estimate + 1}) {
    if (version < kQrMinVersion || version > kQrMaxVersion) continue;
    const auto far = static_cast<float>(qr_symbol_size(version) - 7);
    FitPoints points;
    QrPoint m[8];
    if (!corner_modules(a, axis[0], axis[1], 0.0f, 0.0f, m) ||
        !corner_modules(b, axis[0], axis[1], far, diagonal ? far : 0.0f, m + 4)) {
      continue;
    }
    points.module.assign(m, m + 8);
    points.image.assign(a.corner, a.corner + 4);
    points.image.insert(points.image.end(), b.corner, b.corner + 4);
    QrHomography map{};
    if (!fit_affine(points, &map)) continue;
    // The contrast of the found patterns, read the same way.
    float agree = 0.0f;
    float found_contrast = 0.0f;
    float other = 0.0f;
    if (!finder_evidence(image, map, 3.0f, 3.0f, &agree, &found_contrast) ||
        !finder_evidence(image, map, far + 3.0f, diagonal ? far + 3.0f : 3.0f, &agree, &other)) {
      continue;
    }
    found_contrast = std::min(found_contrast, other);
    if (!(found_contrast > 0.0f)) continue;
    struct Place {
      float u, v;
    };
    std::vector<Place> places;
    if (diagonal) {
      places = {{far, 0.0f}, {0.0f, far}};
    } else {
      places = {{0.0f, far}, {far, far}, {0.0f, -far}, {far, -far}};
    }
    for (const Place place : places) {
      // The pattern searched within a module and a half of where the map
      // puts it, in half-module steps and then quarter-module ones.
      float best_u = 0.0f;
      float best_v = 0.0f;
      float best = -1.0f;
      float best_agree = 0.0f;
      auto try_at = [&](float du, float dv) {
        float share = 0.0f;
        float c = 0.0f;
        if (!finder_evidence(image, map, place.u + 3.0f + du, place.v + 3.0f + dv, &share, &c)) {
          return;
        }
        const float score = share * c;
        if (score > best) {
          best = score;
          best_agree = share;
          best_u = du;
          best_v = dv;
        }
      };
      for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i)
          try_at(0.5f * static_cast<float>(i), 0.5f * static_cast<float>(j));
      }
      const float cu = best_u;
      const float cv = best_v;
      for (const float dv : {-0.25f, 0.0f, 0.25f}) {
        for (const float du : {-0.25f, 0.0f, 0.25f}) {
          if (du != 0.0f || dv != 0.0f) try_at(cu + du, cv + dv);
        }
      }
      if (best_agree < kMinPredictedAgree ||
          best < kMinPredictedAgree * kMinPredictedContrast * found_contrast) {
        continue;
      }
      QrFinderQuad q;
      const float u0 = place.u + best_u;
      const float v0 = place.v + best_v;
      const float box[4][2] = {{-0.5f, -0.5f}, {6.5f, -0.5f}, {6.5f, 6.5f}, {-0.5f, 6.5f}};
      bool placed = qr_homography_apply(map, u0 + 3.0f, v0 + 3.0f, &q.centre) != 0;
      for (int k = 0; k < 4 && placed; ++k) {
        placed = qr_homography_apply(map, u0 + box[k][0], v0 + box[k][1], &q.corner[k]) != 0;
      }
      if (!placed) continue;
      q.module = module;
      q.light_on_dark = a.light_on_dark;
      out->push_back(q);
    }
  }
}

constexpr float kEdgeStep = 0.05f;

// Timing lines start inside the first finder's ring.
constexpr float kTimingFrom = 4.0f;

// The positions along a timing line: from kTimingFrom by kEdgeStep as a float
// that accumulates it, as far as the largest symbol's line reaches.
constexpr float kTimingLast = static_cast<float>(qr_symbol_size(kQrMaxVersion)) - 5.0f;

constexpr size_t timing_position_count() {
  size_t count = 0;
  for (float t = kTimingFrom; t <= kTimingLast; t += kEdgeStep) ++count;
  return count;
}

struct TimingPositions {
  float t[timing_position_count()] = {};
};

constexpr TimingPositions make_timing_positions() {
  TimingPositions p;
  size_t k = 0;
  for (float t = kTimingFrom; t <= kTimingLast; t += kEdgeStep) p.t[k++] = t;
  return p;
}

constexpr TimingPositions kTimingPositions = make_timing_positions();

float level_along(const QrImage& image, const QrHomography& map, bool along_u, float t,
                  float across) {
  return along_u ? grey_at(image, map, t, across) : grey_at(image, map, across, t);
}

// Where the level first crosses `mid` going from t0 toward t1, starting on
// the light side; NaN when it does not start light, leaves the picture or
// never crosses.
float first_crossing(const QrImage& image, const QrHomography& map, bool along_u, float across,
                     float t0, float t1, float mid) {
  const float dir = t1 > t0 ? 1.0f : -1.0f;
  int32_t steps = 0;
  if (!qr_trunc_to_int(std::fabs(t1 - t0) / kEdgeStep, &steps)) return NAN;
  float before = level_along(image, map, along_u, t0, across);
  if (!(before >= mid)) return NAN;
  for (int k = 1; k <= steps; ++k) {
    const float t = t0 + dir * static_cast<float>(k) * kEdgeStep;
    const float g = level_along(image, map, along_u, t, across);
    if (g < 0) return NAN;
    if (g < mid) {
      const float f = before == g ? 0.5f : (before - mid) / (before - g);
      return t - dir * kEdgeStep * (1.0f - f);
    }
    before = g;
  }
  return NAN;
}

// The edges a timing pattern crosses, in module coordinates along it, sampled
// through the map at `across` on the other axis: the outer edges of the two
// finders at -0.5 and n - 0.5 where a light quiet zone shows them (else
// their nominal places), and those from the finder edge at 6.5 to the one at
// n - 7.5; false unless there are n - 13 of the latter in turn.
bool timing_edges(const QrImage& image, const QrHomography& map, int n, bool along_u, float across,
                  std::vector<float>* edges) {
  // From inside one finder's ring to inside the other's: along row or
  // column 6 the rings are dark from module 0 to 6.
  const float from = kTimingFrom;
  const float to = static_cast<float>(n) - 5.0f;
  std::vector<float> level;
  if (!qr_timing_line_levels(image, map, n, along_u, across, &level)) return false;
  if (level.size() < 4) return false;
  float lo = 255, hi = 0;
  for (const float g : level) {
    lo = std::min(lo, g);
    hi = std::max(hi, g);
  }
  if (hi - lo < 20.0f) return false;
  const float mid = (lo + hi) / 2;
  // Dark at the finder, then alternating.
  bool dark = level[0] < mid;
  if (!dark) return false;
  // Every crossing past the pattern's own count of edges, or one too few,
  // refuses the line: most maps tried are of a wrong version, whose count is
  // off. Counted first without a branch on each level, the edges are placed
  // only for a line that has the count.
  const auto inner_edges = static_cast<size_t>(n - 13);
  size_t crossings = 0;
  for (size_t k = 1; k < level.size(); ++k) {
    crossings += (level[k] < mid) != (level[k - 1] < mid) ? 1 : 0;
  }
  if (crossings != inner_edges) return false;
  // The outer finder edge goes in front once the pattern's own edges count
  // right.
  edges->assign(1, -0.5f);
  for (size_t k = 1; k < level.size(); ++k) {
    const bool now = level[k] < mid;
    if (now == dark) continue;
    if (edges->size() > inner_edges) return false;
    const float a = level[k - 1] - mid;
    const float b = level[k] - mid;
    const float f = a == b ? 0.5f : a / (a - b);
    edges->push_back(from + (static_cast<float>(k - 1) + f) * kEdgeStep);
    dark = now;
  }
  if (static_cast<int>(edges->size()) != n - 12) return false;
  const float first = first_crossing(image, map, along_u, across, -2.5f, from, mid);
  if (std::isfinite(first) && std::fabs(first + 0.5f) < 1.5f) edges->front() = first;
  const auto last_edge = static_cast<float>(n) - 0.5f;
  const float last = first_crossing(image, map, along_u, across, last_edge + 2.0f, to, mid);
  edges->push_back(std::isfinite(last) && std::fabs(last - last_edge) < 1.5f ? last : last_edge);
  return true;
}

// Module centres 0 .. n - 1 through the piecewise linear map that takes the
// nominal edges -0.5, 6.5, 7.5, ..., n - 7.5, n - 0.5 to the measured ones.
std::vector<float> centres_from(const std::vector<float>& edges, int n) {
  std::vector<float> nominal = {-0.5f};
  for (size_t k = 1; k + 1 < edges.size(); ++k) nominal.push_back(5.5f + static_cast<float>(k));
  nominal.push_back(static_cast<float>(n) - 0.5f);
  const std::vector<float>& measured = edges;
  std::vector<float> out(static_cast<size_t>(n));
  size_t seg = 0;
  for (int u = 0; u < n; ++u) {
    const auto x = static_cast<float>(u);
    while (seg + 2 < nominal.size() && nominal[seg + 1] < x) ++seg;
    const float t = (x - nominal[seg]) / (nominal[seg + 1] - nominal[seg]);
    out[static_cast<size_t>(u)] = measured[seg] + t * (measured[seg + 1] - measured[seg]);
  }
  return out;
}

}  // namespace

bool qr_map_grey_levels(const QrImage& image, const QrHomography& map, const float* u,
                        const float* v, size_t count, float* level, QrGreyLanes lanes) {
  if (lanes == QrGreyLanes::kSeveral && image.grey != nullptr) {
    qr_grey_at_points(&image, map, u, v, count, level);
    return std::none_of(level, level + count, [](float g) { return g < 0.0f; });
  }
  for (size_t k = 0; k < count; ++k) {
    level[k] = grey_at(image, map, u[k], v[k]);
    if (level[k] < 0) return false;
  }
  return true;
}

bool qr_timing_line_levels(const QrImage& image, const QrHomography& map, int n, bool along_u,
                           float across, std::vector<float>* level, QrGreyLanes lanes) {
  const float to = static_cast<float>(n) - 5.0f;
  level->clear();
  if (lanes == QrGreyLanes::kSeveral && to <= kTimingLast && image.grey != nullptr) {
    // The line's positions are the table's first ones up to `to`: the loop
    // below accumulates the same float steps from the same start.
    const float* t = kTimingPositions.t;
    const size_t count =
        static_cast<size_t>(std::upper_bound(t, t + std::size(kTimingPositions.t), to) - t);
    level->resize(count);
    if (count == 0) return true;
    // A level below 0 anywhere refuses the whole line, so the line's far end
    // is read first: a map that leaves the picture mostly does so there.
    if (level_along(image, map, along_u, t[count - 1], across) < 0) return false;
    const std::vector<float> fixed(count, across);
    return qr_map_grey_levels(image, map, along_u ? t : fixed.data(), along_u ? fixed.data() : t,
                              count, level->data(), lanes);
  }
  level->reserve(static_cast<size_t>(std::max(n, 0)) * 20);
  for (float t = kTimingFrom; t <= to; t += kEdgeStep) {
    const float g = level_along(image, map, along_u, t, across);
    if (g < 0) return false;
    level->push_back(g);
  }
  return true;
}

bool qr_measure_timing_warp(const QrImage& image, const QrCornerFit& fit, QrTimingWarp* out) {
  if (fit.version < kQrMinVersion || fit.version > kQrMaxVersion) return false;
  const int n = qr_symbol_size(fit.version);
  const QrHomography& map = fit.corner_map;
  // One timing pattern where the map puts it, the other where the first
  // puts its line, the first again where the second puts its line. The map
  // places the pattern that runs along the curved axis right (its line lies
  // across the straight one) and misses the other, so that one must go
  // first; both orders are tried, the first that holds is kept.
  for (const bool along_u_first : {false, true}) {
    std::vector<float> edges;
    std::vector<float>& first = along_u_first ? out->col : out->row;
    std::vector<float>& second = along_u_first ? out->row : out->col;
    if (!timing_edges(image, map, n, along_u_first, 6.0f, &edges)) continue;
    first = centres_from(edges, n);
    if (!timing_edges(image, map, n, !along_u_first, first[6], &edges)) continue;
    second = centres_from(edges, n);
    if (!timing_edges(image, map, n, along_u_first, second[6], &edges)) continue;
    first = centres_from(edges, n);
    return true;
  }
  return false;
}

QrStaged<QrModuleGrid> qr_sample_warped_grey(const QrImage& image, int version,
                                             const QrHomography& map, const QrTimingWarp& warp,
                                             int window) {
  QrStaged<QrModuleGrid> sampled;
  const QrStaged<QrModuleGrid> unsampled{.outcome = QrOutcome::kNoFormatInformation};
  if (qr_alloc_module_matrix(version, &sampled.value) == 0) return unsampled;
  const int size = sampled.value.size;
  if (static_cast<int>(warp.col.size()) != size || static_cast<int>(warp.row.size()) != size) {
    return unsampled;
  }
  QrModuleGrid& modules = sampled.value;
  const int read = qr_no_throw([&]() -> int {
    const auto cells = static_cast<size_t>(size) * static_cast<size_t>(size);
    std::vector<float> level(cells);
    auto step = [&](const std::vector<float>& c, int k) {
      const int a = k > 0 ? k - 1 : k;
      const int b = k + 1 < size ? k + 1 : k;
      return (c[static_cast<size_t>(b)] - c[static_cast<size_t>(a)]) / static_cast<float>(b - a);
    };
    // A row's five points a module, as qr_module_level places and sums them,
    // read together.
    constexpr size_t kPoints = 5;
    const auto row_points = static_cast<size_t>(size) * kPoints;
    std::vector<float> pu(row_points), pv(row_points), g(row_points);
    for (int v = 0; v < size; ++v) {
      const float cv = warp.row[static_cast<size_t>(v)];
      const float sv = step(warp.row, v);
      for (int u = 0; u < size; ++u) {
        const float cu = warp.col[static_cast<size_t>(u)];
        const float su = step(warp.col, u);
        const float offsets[kPoints][2] = {{0.0f, 0.0f},
                                           {-0.25f * su, 0.0f},
                                           {0.25f * su, 0.0f},
                                           {0.0f, -0.25f * sv},
                                           {0.0f, 0.25f * sv}};
        for (size_t i = 0; i < kPoints; ++i) {
          pu[static_cast<size_t>(u) * kPoints + i] = cu + offsets[i][0];
          pv[static_cast<size_t>(u) * kPoints + i] = cv + offsets[i][1];
        }
      }
      if (!qr_map_grey_levels(image, map, pu.data(), pv.data(), row_points, g.data())) return 0;
      for (int u = 0; u < size; ++u) {
        float sum = 0.0f;
        for (size_t i = 0; i < kPoints; ++i) sum += g[static_cast<size_t>(u) * kPoints + i];
        level[static_cast<size_t>(v) * static_cast<size_t>(size) + static_cast<size_t>(u)] =
            sum / 5.0f;
      }
    }
    qr_threshold_module_levels(level, size, window, modules.modules.data());
    return 1;
  });
  return read != 0 ? sampled : unsampled;
}

std::vector<QrFinderQuad> qr_predict_missing_finders(const QrImage& image,
                                                     const std::vector<QrFinderQuad>& quads,
                                                     int max_pairs) {
  std::vector<QrFinderQuad> predicted;
  int pairs = 0;
  for (size_t i = 0; i < quads.size(); ++i) {
    for (size_t j = i + 1; j < quads.size(); ++j) {
      const QrFinderQuad& a = quads[i];
      const QrFinderQuad& b = quads[j];
      if (a.light_on_dark != b.light_on_dark) continue;
      if (!(std::max(a.module, b.module) <= 1.5f * std::min(a.module, b.module))) continue;
      if (pairs++ >= max_pairs) return predicted;
      predict_from_pair(image, a, b, &predicted);
    }
  }
  return predicted;
}

}  // namespace qrscan
