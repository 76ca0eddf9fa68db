// Chaining of run segments into stacks, one representative per stack, and the
// crossings of horizontal and vertical representatives as centre candidates.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "locate/qr_finder.h"

namespace qrscan {

namespace {

QrSegment as_segment(const QrRunSegment& s) { return QrSegment{s.x0, s.y0, s.x1, s.y1}; }
QrSegment as_segment(const QrRunGroup& g) { return QrSegment{g.x0, g.y0, g.x1, g.y1}; }

// The segment tests, inlined into the loops over pairs.
[[gnu::always_inline]] inline bool is_horizontal(const QrSegment& s) { return s.y0 == s.y1; }
[[gnu::always_inline]] inline bool is_vertical(const QrSegment& s) { return s.x0 == s.x1; }

[[gnu::always_inline]] inline bool is_near(const QrSegment& a, const QrSegment& b) {
  return std::fabs(a.x0 - b.x0) < 3.0f && std::fabs(a.y0 - b.y0) < 3.0f &&
         std::fabs(a.x1 - b.x1) < 3.0f && std::fabs(a.y1 - b.y1) < 3.0f;
}

// A horizontal h and a vertical v crossing strictly inside both.
[[gnu::always_inline]] inline bool cross_hv(const QrSegment& h, const QrSegment& v) {
  return (v.y0 < h.y0) & (h.y0 < v.y1) & (h.x0 < v.x0) & (v.x0 < h.x1);
}

[[gnu::always_inline]] inline bool cross(const QrSegment& a, const QrSegment& b) {
  if (is_horizontal(a) && is_vertical(b)) return cross_hv(a, b);
  if (is_vertical(a) && is_horizontal(b)) return cross_hv(b, a);
  return false;
}

[[gnu::always_inline]] inline bool apart(const QrSegment& last, const QrSegment& s) {
  if (cross(last, s)) return true;
  if (is_horizontal(last)) return std::fabs(last.y0 - s.y0) > 1.0f;
  return std::fabs(last.x0 - s.x0) > 1.0f;
}

// Marks the chain's members (all marked 'n' between the head and the last
// member) as taken, stores the member at position ceil(n/2) as the chain's
// representative and leaves the chain's extent in skew_segment.
void accept_chain(QrFinderSearch* search, int head, int last, int n) {
  const QrRunSegment& first = search->segments[head];
  const QrRunSegment& tail = search->segments[last];
  const QrRunSegment& origin = first.x0 < tail.x0 ? first : tail;
  const float start_x = origin.x0;
  const float start_y = origin.y0;
  float end_x = start_x;
  float end_y = start_y;
  int k = n;
  for (int j = head + 1; j <= last; ++j) {
    QrRunSegment& s = search->segments[j];
    if (s.mark != kQrMarkChain) continue;
    --k;
    s.mark = kQrMarkTaken;
    if (k == n / 2) qr_add_run_group(search, &s, n);
    if (s.x0 > end_x) {
      end_x = s.x0;
      end_y = s.y0;
    }
  }
  search->skew_segment[0] = start_x;
  search->skew_segment[1] = start_y;
  search->skew_segment[2] = end_x;
  search->skew_segment[3] = end_y;
}

// Appends (or merges) the centre of the crossing of groups a and j, a the
// earlier, horizontal telling which of the two is the horizontal one.
void add_crossing(QrFinderSearch* search, int a, int j, bool horizontal) {
  const QrSegment ga = as_segment(search->groups[a]);
  const QrSegment gj = as_segment(search->groups[j]);
  const QrPoint ma = qr_segment_midpoint(ga);
  const QrPoint mj = qr_segment_midpoint(gj);
  // x from the horizontal representative, y from the vertical one.
  const QrPoint point = horizontal ? QrPoint{ma.x, mj.y} : QrPoint{mj.x, ma.y};
  const int run_count = search->groups[a].run_count > search->groups[j].run_count
                            ? search->groups[a].run_count
                            : search->groups[j].run_count;
  qr_add_finder_centre(search, point, qr_segment_length(gj), run_count);
}

// The crossings of group a with every later group, in list order.
void add_crossings_in_order(QrFinderSearch* search, int a) {
  const QrSegment ga = as_segment(search->groups[a]);
  // Only a horizontal and a vertical representative can cross; one that is
  // both (a point) crosses nothing, its own extent being empty.
  const bool horizontal = is_horizontal(ga);
  if (horizontal == is_vertical(ga)) return;
  for (int j = a + 1; j < search->group_count; ++j) {
    const QrSegment gj = as_segment(search->groups[j]);
    const bool crossing =
        horizontal ? is_vertical(gj) && cross_hv(ga, gj) : is_horizontal(gj) && cross_hv(gj, ga);
    if (crossing) add_crossing(search, a, j, horizontal);
  }
}

// A representative by the coordinate its partners must hold strictly inside
// their extent: x of a vertical, y of a horizontal.
struct SortedEnd {
  float key;
  int index;
};

// Below this many groups the pairwise walk is the quicker.
constexpr int kSortedSearchFrom = 48;

}  // namespace

int qr_segment_is_horizontal(const QrSegment& s) { return is_horizontal(s) ? 1 : 0; }

int qr_segment_is_vertical(const QrSegment& s) { return is_vertical(s) ? 1 : 0; }

QrPoint qr_segment_midpoint(const QrSegment& s) {
  return QrPoint{(s.x0 + s.x1) * 0.5f, (s.y0 + s.y1) * 0.5f};
}

int qr_segments_near(const QrSegment& a, const QrSegment& b) { return is_near(a, b) ? 1 : 0; }

int qr_segments_cross(const QrSegment& a, const QrSegment& b) { return cross(a, b) ? 1 : 0; }

int qr_segments_apart(const QrSegment& last, const QrSegment& s) { return apart(last, s) ? 1 : 0; }

int qr_add_run_group(QrFinderSearch* search, QrRunSegment* segment, int chain_length) {
  if (search->group_count >= kQrGroupCapacity) return 0;
  segment->mark = kQrMarkFree;
  search->groups[search->group_count++] =
      QrRunGroup{segment->x0, segment->y0, segment->x1, segment->y1,
                 static_cast<uint8_t>(static_cast<unsigned>(chain_length) & 0xffu)};
  return 1;
}

void qr_group_run_segments(QrFinderSearch* search) {
  const int count = search->segment_count;
  // The strict bounds 7 and 5 exactly; a wider aspect scales both.
  const float aspect = search->options.chain_aspect;
  const float final_aspect = aspect == 7.0f ? 5.0f : aspect * (5.0f / 7.0f);
  for (int head = 0; head <= count - 2; ++head) {
    if (search->segments[head].mark == kQrMarkTaken) continue;
    int last = head;
    int n = 1;
    QrSegment tail = as_segment(search->segments[head]);
    for (int j = head + 1; j < count; ++j) {
      QrRunSegment& s = search->segments[j];
      if (s.mark == kQrMarkTaken) continue;
      s.mark = kQrMarkFree;
      const bool final_segment = j == count - 1;
      const QrSegment candidate = as_segment(s);
      if (is_near(tail, candidate)) {
        ++n;
        last = j;
        tail = candidate;
        s.mark = kQrMarkChain;
        if (final_segment && qr_segment_length(candidate) < final_aspect * static_cast<float>(n)) {
          accept_chain(search, head, last, n);
        }
        continue;
      }
      if (final_segment || apart(tail, candidate)) {
        if (!(qr_segment_length(tail) > aspect * static_cast<float>(n))) {
          accept_chain(search, head, last, n);
        }
        break;
      }
    }
  }
}

int qr_add_finder_centre(QrFinderSearch* search, QrPoint point, float length, int run_count) {
  const int capacity = search->options.centre_capacity < kQrCentreSlots
                           ? search->options.centre_capacity
                           : kQrCentreSlots;
  if (search->centre_count >= capacity) return 0;
  for (int k = 0; k < search->centre_count; ++k) {
    QrFinderCentre& c = search->centres[k];
    if (std::fabs(c.x - point.x) < 5.0f && std::fabs(c.y - point.y) < 5.0f) {
      c.x = (c.x + point.x) * 0.5f;
      c.y = (c.y + point.y) * 0.5f;
      return 1;
    }
  }
  search->centres[search->centre_count++] = QrFinderCentre{point.x, point.y, length, run_count};
  return 1;
}

void qr_build_finder_centres(QrFinderSearch* search) {
  const int count = search->group_count;
  std::unique_ptr<SortedEnd[]> scratch;
  std::unique_ptr<int[]> partner_list;
  if (count >= kSortedSearchFrom) {
    scratch.reset(new (std::nothrow) SortedEnd[static_cast<size_t>(count) * 2]);
    partner_list.reset(new (std::nothrow) int[static_cast<size_t>(count)]);
  }
  if (!scratch || !partner_list) {
    for (int a = 0; a < count; ++a) add_crossings_in_order(search, a);
    return;
  }
  // The crossings of a horizontal representative lie among the verticals
  // whose x is strictly inside its extent, and those of a vertical one among
  // the horizontals whose y is: both kept sorted by that coordinate. The
  // partners found are taken in list order, as the pairwise walk takes them.
  SortedEnd* verticals = scratch.get();
  SortedEnd* horizontals = verticals + count;
  int* partners = partner_list.get();
  int vertical_count = 0;
  int horizontal_count = 0;
  for (int k = 0; k < count; ++k) {
    const QrSegment g = as_segment(search->groups[k]);
    const bool h = is_horizontal(g);
    if (h == is_vertical(g)) continue;
    if (h) {
      horizontals[horizontal_count++] = SortedEnd{g.y0, k};
    } else {
      verticals[vertical_count++] = SortedEnd{g.x0, k};
    }
  }
  const auto by_key = [](const SortedEnd& p, const SortedEnd& q) { return p.key < q.key; };
  std::sort(verticals, verticals + vertical_count, by_key);
  std::sort(horizontals, horizontals + horizontal_count, by_key);
  for (int a = 0; a < count; ++a) {
    const QrSegment ga = as_segment(search->groups[a]);
    const bool horizontal = is_horizontal(ga);
    if (horizontal == is_vertical(ga)) continue;
    const SortedEnd* list = horizontal ? verticals : horizontals;
    const int listed = horizontal ? vertical_count : horizontal_count;
    const float low = horizontal ? ga.x0 : ga.y0;
    const float high = horizontal ? ga.x1 : ga.y1;
    if (!(low < high)) continue;  // an empty or unordered extent holds no key
    const SortedEnd probe{low, 0};
    const SortedEnd* it = std::upper_bound(list, list + listed, probe, by_key);
    int found = 0;
    for (; it != list + listed && it->key < high; ++it) {
      if (it->index <= a) continue;
      const QrSegment gj = as_segment(search->groups[it->index]);
      if (horizontal ? cross_hv(ga, gj) : cross_hv(gj, ga)) partners[found++] = it->index;
    }
    std::sort(partners, partners + found);
    for (int k = 0; k < found; ++k) add_crossing(search, a, partners[k], horizontal);
  }
}

}  // namespace qrscan
