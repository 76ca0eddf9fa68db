// Chaining of run segments into stacks, one representative per stack, and the
// crossings of horizontal and vertical representatives as centre candidates.
#include <cmath>

#include "locate/qr_finder.h"

namespace {

QrSegment as_segment(const QrRunSegment& s) { return QrSegment{s.x0, s.y0, s.x1, s.y1}; }
QrSegment as_segment(const QrRunGroup& g) { return QrSegment{g.x0, g.y0, g.x1, g.y1}; }

// Marks the chain's members (all marked 'n' between the seed and the last
// member) as taken, stores the member at position ceil(n/2) as the chain's
// representative and leaves the chain's extent in skew_segment.
void accept_chain(QrFinderSearch* search, int seed, int last, int n) {
  const QrRunSegment& first = search->segments[seed];
  const QrRunSegment& tail = search->segments[last];
  const QrRunSegment& origin = first.x0 < tail.x0 ? first : tail;
  const float start_x = origin.x0;
  const float start_y = origin.y0;
  float end_x = start_x;
  float end_y = start_y;
  int k = n;
  for (int j = seed + 1; j <= last; ++j) {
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

}  // namespace

int qr_segment_is_horizontal(const QrSegment& s) { return s.y0 == s.y1 ? 1 : 0; }

int qr_segment_is_vertical(const QrSegment& s) { return s.x0 == s.x1 ? 1 : 0; }

QrPoint qr_segment_midpoint(const QrSegment& s) {
  return QrPoint{(s.x0 + s.x1) * 0.5f, (s.y0 + s.y1) * 0.5f};
}

int qr_segments_near(const QrSegment& a, const QrSegment& b) {
  return std::fabs(a.x0 - b.x0) < 3.0f && std::fabs(a.y0 - b.y0) < 3.0f &&
                 std::fabs(a.x1 - b.x1) < 3.0f && std::fabs(a.y1 - b.y1) < 3.0f
             ? 1
             : 0;
}

int qr_segments_cross(const QrSegment& a, const QrSegment& b) {
  if (qr_segment_is_horizontal(a) && qr_segment_is_vertical(b)) {
    return b.y0 < a.y0 && a.y0 < b.y1 && a.x0 < b.x0 && b.x0 < a.x1 ? 1 : 0;
  }
  if (qr_segment_is_vertical(a) && qr_segment_is_horizontal(b)) {
    return b.x0 < a.x0 && a.x0 < b.x1 && a.y0 < b.y0 && b.y0 < a.y1 ? 1 : 0;
  }
  return 0;
}

int qr_segments_apart(const QrSegment& last, const QrSegment& s) {
  if (qr_segments_cross(last, s)) return 1;
  if (qr_segment_is_horizontal(last)) return std::fabs(last.y0 - s.y0) > 1.0f ? 1 : 0;
  return std::fabs(last.x0 - s.x0) > 1.0f ? 1 : 0;
}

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
  for (int seed = 0; seed <= count - 2; ++seed) {
    if (search->segments[seed].mark == kQrMarkTaken) continue;
    int last = seed;
    int n = 1;
    for (int j = seed + 1; j < count; ++j) {
      QrRunSegment& s = search->segments[j];
      if (s.mark == kQrMarkTaken) continue;
      s.mark = kQrMarkFree;
      const bool final_segment = j == count - 1;
      const QrSegment candidate = as_segment(s);
      const QrSegment tail = as_segment(search->segments[last]);
      if (qr_segments_near(tail, candidate)) {
        ++n;
        last = j;
        s.mark = kQrMarkChain;
        if (final_segment && qr_segment_length(candidate) < 5.0f * static_cast<float>(n)) {
          accept_chain(search, seed, last, n);
        }
        continue;
      }
      if (qr_segments_apart(tail, candidate) || final_segment) {
        if (!(qr_segment_length(tail) > 7.0f * static_cast<float>(n))) {
          accept_chain(search, seed, last, n);
        }
        break;
      }
    }
  }
}

int qr_add_finder_centre(QrFinderSearch* search, QrPoint point, float length, int run_count) {
  const int capacity = search->profile.centre_capacity < kQrCentreSlots
                           ? search->profile.centre_capacity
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
  for (int a = 0; a < search->group_count; ++a) {
    const QrSegment ga = as_segment(search->groups[a]);
    for (int j = a + 1; j < search->group_count; ++j) {
      const QrSegment gj = as_segment(search->groups[j]);
      if (!qr_segments_cross(ga, gj)) continue;
      const QrPoint ma = qr_segment_midpoint(ga);
      const QrPoint mj = qr_segment_midpoint(gj);
      // x from the horizontal representative, y from the vertical one.
      const QrPoint point =
          qr_segment_is_horizontal(ga) ? QrPoint{ma.x, mj.y} : QrPoint{mj.x, ma.y};
      const int run_count = search->groups[a].run_count > search->groups[j].run_count
                                ? search->groups[a].run_count
                                : search->groups[j].run_count;
      qr_add_finder_centre(search, point, qr_segment_length(gj), run_count);
    }
  }
}
