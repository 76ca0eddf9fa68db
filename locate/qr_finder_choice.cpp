// Choice of three centres that form an isosceles right triangle, and their
// labelling by the hypotenuse and the turn from top-right to bottom-left.
#include <algorithm>
#include <cmath>

#include "locate/qr_finder.h"

namespace qrscan {

namespace {

// Chooses three finder centres that can belong to one symbol and settles which is which.
// qr_pick_finder_centres builds the candidates in the shared QrFinderSearch, ranks them by run
// count and moves the first triple that passes the options' triangle test into slots 0 to 2.
// qr_order_finders must run after it and relies on a centre_count of exactly 3 as the sign of an
// accepted triple. It then rewrites those slots as top-left, bottom-left and top-right and sets
// the down vector.
QrPoint centre_point(const QrFinderCentre& c) { return QrPoint{c.x, c.y}; }

// Exact comparison is enough here, since the points compared are copies of the same stored values.
bool same_point(QrPoint a, QrPoint b) { return a.x == b.x && a.y == b.y; }

constexpr double kPi = 3.14159265358979323846;

// Keeps fractions of a pixel, unlike the whole-pixel sides of isosceles_right.
double distance(QrPoint a, QrPoint b) {
  const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
  const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
  return std::sqrt(dx * dx + dy * dy);
}

int isosceles_right(QrPoint a, QrPoint b, QrPoint c, double leg_bound, double hypotenuse_bound) {
  // The sides are whole pixels; the quotients are formed in double so that a
  // deviation of exactly one tenth (90 against 100) stays inside the bound.
  double side[3] = {qr_point_distance(a, b), qr_point_distance(a, c), qr_point_distance(b, c)};
  // Once sorted, side[1] is the longer leg and divides both quotients. Legs 90 and 100 with a
  // hypotenuse of 135 deviate by 0.1 and about 0.064.
  std::sort(side, side + 3);
  if (!(side[1] > 0.0)) return 0;
  if (std::fabs(side[0] / side[1] - 1.0) > leg_bound) return 0;
  if (std::fabs(side[2] / side[1] - 1.4142135) > hypotenuse_bound) return 0;
  return 1;
}

}  // namespace

int qr_compare_centre_runs(const QrFinderCentre& a, const QrFinderCentre& b) {
  if (a.run_count < b.run_count) return 1;
  if (a.run_count > b.run_count) return -1;
  return 0;
}

int qr_is_finder_triangle(QrPoint a, QrPoint b, QrPoint c) {
  constexpr QrLocateOptions kStrict{};
  return isosceles_right(a, b, c, kStrict.leg_bound, kStrict.hypotenuse_bound);
}

int qr_is_finder_triangle_in(const QrLocateOptions& options, const QrFinderCentre& a,
                             const QrFinderCentre& b, const QrFinderCentre& c) {
  const QrPoint pa = centre_point(a);
  const QrPoint pb = centre_point(b);
  const QrPoint pc = centre_point(c);
  if (options.triangle == QrTriangleTest::kIsosceles) {
    return isosceles_right(pa, pb, pc, options.leg_bound, options.hypotenuse_bound);
  }
  double side[3] = {distance(pb, pc), distance(pa, pc), distance(pa, pb)};
  std::sort(side, side + 3);
  // Coincident centres stop here, as a zero leg would make the cosine's divisor zero.
  if (!(side[0] > 0.0)) return 0;
  if (side[0] / side[1] < static_cast<double>(options.min_leg_ratio)) return 0;
  // The corner faces the longest side: law of cosines on the two legs.
  const double cos_corner =
      (side[0] * side[0] + side[1] * side[1] - side[2] * side[2]) / (2.0 * side[0] * side[1]);
  // Rounding can push the cosine of collinear centres just past 1 or -1, where acos gives NaN;
  // both comparisons below are false for NaN, so the corner would pass. Sides 30, 40 and 50 give
  // cosine 0, hence 90 degrees.
  const double corner_deg = std::acos(std::clamp(cos_corner, -1.0, 1.0)) * (180.0 / kPi);
  if (corner_deg < static_cast<double>(options.min_corner_deg) ||
      corner_deg > static_cast<double>(options.max_corner_deg)) {
    return 0;
  }
  const double lengths[3] = {a.length, b.length, c.length};
  const double small = *std::min_element(lengths, lengths + 3);
  const double large = *std::max_element(lengths, lengths + 3);
  if (!(small > 0.0) || large / small > static_cast<double>(options.max_size_ratio)) return 0;
  return 1;
}

void qr_pick_finder_centres(QrFinderSearch* search) {
  qr_build_finder_centres(search);
  const int n = search->centre_count;
  QrFinderCentre* centres = search->centres;
  if (n < 3) return;
  if (n == 3) {
    if (!qr_is_finder_triangle_in(search->options, centres[0], centres[1], centres[2])) {
      // A count of 2 makes qr_order_finders refuse, while the three centres stay readable in their
      // slots.
      search->centre_count = 2;
    }
    return;
  }
  // Centres of longer chains first; equal run counts keep their list order.
  std::stable_sort(centres, centres + n, [](const QrFinderCentre& a, const QrFinderCentre& b) {
    return qr_compare_centre_runs(a, b) < 0;
  });
  // The first fit wins, not the best: four centres are tried as 012, 013, 023, 123. When none
  // fits, the count stays above 3, which qr_order_finders refuses too.
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      for (int c = b + 1; c < n; ++c) {
        if (!qr_is_finder_triangle_in(search->options, centres[a], centres[b], centres[c])) {
          continue;
        }
        const QrFinderCentre chosen[3] = {centres[a], centres[b], centres[c]};
        std::copy(chosen, chosen + 3, centres);
        search->centre_count = 3;
        return;
      }
    }
  }
}

int qr_order_finders(QrFinderSearch* search) {
  if (search->centre_count != 3) return 0;
  const QrPoint p[3] = {centre_point(search->centres[0]), centre_point(search->centres[1]),
                        centre_point(search->centres[2])};
  // Sides P0->P1, P1->P2, P2->P0; a later side wins only when strictly longer.
  int hyp = 0;
  float longest = -1.0f;
  for (int k = 0; k < 3; ++k) {
    const QrPoint from = p[k];
    const QrPoint to = p[(k + 1) % 3];
    const float len = qr_segment_length(QrSegment{from.x, from.y, to.x, to.y});
    if (len > longest) {
      longest = len;
      hyp = k;
    }
  }
  const QrPoint s = p[hyp];
  const QrPoint e = p[(hyp + 1) % 3];
  QrPoint corner = p[(hyp + 2) % 3];
  for (const QrPoint& q : p) {
    if (!same_point(q, s) && !same_point(q, e)) {
      corner = q;
      break;
    }
  }
  const QrPoint mid = qr_segment_midpoint(QrSegment{s.x, s.y, e.x, e.y});
  // The sign tells on which side of the corner-to-midpoint line s lies. With corner (0,0), s
  // (0,100) and e (100,0), d is 100 * 50 - 0 * 50 = 5000, so s is bottom-left; swapping s and e
  // gives -5000 and the same labels.
  const float d = (s.y - corner.y) * (mid.x - corner.x) - (s.x - corner.x) * (mid.y - corner.y);
  const QrPoint bl = d > 0.0f ? s : e;
  const QrPoint tr = d > 0.0f ? e : s;
  const float down_len = qr_segment_length(QrSegment{corner.x, corner.y, bl.x, bl.y});
  search->down_y = (bl.y - corner.y) / down_len;
  search->down_x = (bl.x - corner.x) / down_len;
  // Only the coordinates are relabelled; length and run_count stay with the slot.
  search->centres[0].x = corner.x;
  search->centres[0].y = corner.y;
  search->centres[1].x = bl.x;
  search->centres[1].y = bl.y;
  search->centres[2].x = tr.x;
  search->centres[2].y = tr.y;
  return 1;
}

}  // namespace qrscan
