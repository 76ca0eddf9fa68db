#include "grid/qr_grey_read.h"

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_grid.h"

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

float qr_grey_bilinear(const QrImage* image, float x, float y) {
  if (image->grey == nullptr || image->width < 1 || image->height < 1) return -1.0f;
  const auto last_x = static_cast<float>(image->width - 1);
  const auto last_y = static_cast<float>(image->height - 1);
  if (!(x >= 0.0f && y >= 0.0f && x <= last_x && y <= last_y)) return -1.0f;
  int32_t x0 = 0;
  int32_t y0 = 0;
  if (!qr_trunc_to_int(x, &x0) || !qr_trunc_to_int(y, &y0)) return -1.0f;
  const int32_t x1 = x0 + 1 < image->width ? x0 + 1 : x0;
  const int32_t y1 = y0 + 1 < image->height ? y0 + 1 : y0;
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  const auto w = static_cast<size_t>(image->width);
  const uint8_t* r0 = image->grey + static_cast<size_t>(y0) * w;
  const uint8_t* r1 = image->grey + static_cast<size_t>(y1) * w;
  const float top = static_cast<float>(r0[x0]) * (1.0f - fx) + static_cast<float>(r0[x1]) * fx;
  const float bottom = static_cast<float>(r1[x0]) * (1.0f - fx) + static_cast<float>(r1[x1]) * fx;
  return top * (1.0f - fy) + bottom * fy;
}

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

  int coords[7];
  int n = 0;
  if (version > 1) {
    for (int k = 0; k < 7; ++k) {
      const int c = qr_alignment_coord(version, k);
      if (k > 0 && c == 0) break;
      coords[n++] = c;
    }
  }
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
