#include "grid/qr_grey_read.h"

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_alignment_search.h"

namespace qrscan {

namespace {

// Each alignment pattern is searched for within 2.5 modules of where the
// map puts it; where nothing matches there while the map is still the
// finders' alone, within 5: under perspective that map misjudges where a
// pattern far from the finders lies, and the first pattern found corrects it.
constexpr float kNearReach = 2.5f;
constexpr float kWideReach = 5.0f;

struct NodeOrder {
  int u;
  int v;
};

// Nearer the finders first: by the larger coordinate, then by the sum, then
// by u.
bool before(const NodeOrder& a, const NodeOrder& b) {
  const int ma = a.u > a.v ? a.u : a.v;
  const int mb = b.u > b.v ? b.u : b.v;
  if (ma != mb) return ma < mb;
  if (a.u + a.v != b.u + b.v) return a.u + a.v < b.u + b.v;
  return a.u < b.u;
}

}  // namespace

int qr_fit_refined_homography(const QrImage* image, const QrSymbol* symbol, QrHomography* out) {
  const int version = symbol->version;
  if (version < kQrMinVersion || version > kQrMaxVersion) return -1;
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  QrPoint module[3 + 49];
  QrPoint picture[3 + 49];
  module[0] = {3.0f, 3.0f};
  picture[0] = {symbol->finder_tl[0], symbol->finder_tl[1]};
  module[1] = {far, 3.0f};
  picture[1] = {symbol->finder_tr[0], symbol->finder_tr[1]};
  module[2] = {3.0f, far};
  picture[2] = {symbol->finder_bl[0], symbol->finder_bl[1]};
  int count = 3;
  QrHomography map{};
  if (qr_fit_homography(module, picture, count, &map) == 0) return -1;

  int coords[7] = {};
  const int n = qr_alignment_coords(version, coords);
  NodeOrder nodes[49];
  int node_count = 0;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      const bool beside_finder =
          (a == 0 && b == 0) || (a == 0 && b == n - 1) || (a == n - 1 && b == 0);
      if (beside_finder) continue;
      NodeOrder node{coords[b], coords[a]};
      int at = node_count++;
      while (at > 0 && before(node, nodes[at - 1])) {
        nodes[at] = nodes[at - 1];
        --at;
      }
      nodes[at] = node;
    }
  }

  int joined = 0;
  for (int k = 0; k < node_count; ++k) {
    const auto u = static_cast<float>(nodes[k].u);
    const auto v = static_cast<float>(nodes[k].v);
    QrPoint p{};
    int found = qr_search_alignment(image, map, u, v, kNearReach, kQrAlignmentMinContrast,
                                    kQrAlignmentMinAgree, &p);
    if (found == 0 && joined == 0) {
      found = qr_search_alignment(image, map, u, v, kWideReach, kQrAlignmentMinContrast,
                                  kQrAlignmentMinAgree, &p);
    }
    if (found == 0) continue;
    module[count] = {u, v};
    picture[count] = p;
    ++count;
    QrHomography refitted{};
    if (qr_fit_homography(module, picture, count, &refitted) == 0) {
      --count;
      continue;
    }
    map = refitted;
    ++joined;
  }
  *out = map;
  return joined;
}

}  // namespace qrscan
