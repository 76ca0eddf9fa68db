// The finder-location driver, the finder widths and the version estimate from
// the distance between the top-left and bottom-left centres.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/qr_numeric.h"
#include "locate/qr_finder.h"

namespace qrscan {

namespace {

// Positions beside the row are light: a pattern that touches the left or right
// edge of the picture still has its outer edge there.
uint8_t dark_at(const uint8_t* row, int width, int x) {
  if (x < 0 || x >= width) return 0;
  return row[x] != 0 ? 1 : 0;
}

// Number of pixels from the outer left edge to the outer right edge of the
// pattern on the row through (col, row), both included; 0 when the centre
// lies outside the plane.
int finder_chord(const QrImage& image, float cx, float cy) {
  int32_t row = 0;
  int32_t col = 0;
  if (!qr_pixel_index(cy, &row) || !qr_pixel_index(cx, &col)) return 0;
  if (row < 0 || row >= image.height || col < 0 || col >= image.width) return 0;
  const uint8_t* line = image.binary + static_cast<size_t>(row) * static_cast<size_t>(image.width);
  int i = col;
  for (int edges = 0; i >= 0; --i) {
    if (dark_at(line, image.width, i) && !dark_at(line, image.width, i - 1) && ++edges == 2) break;
  }
  int j = col;
  for (int edges = 0; j < image.width; ++j) {
    if (dark_at(line, image.width, j) && !dark_at(line, image.width, j + 1) && ++edges == 2) break;
  }
  return j - i + 1;
}

// Whether most of the pixels at and around a centre are dark. Five runs in the
// proportion 1:1:3:1:1 are found light-dark-light-dark-light as well, so a
// pattern printed light on dark (an inverted picture) yields a centre in a
// light core. The width measurement takes the first dark edge out from the
// centre for the core's: there it would run past the rings into the dark
// surroundings, and the version estimate from that width would be a fraction
// of the symbol's.
bool core_is_dark(const QrImage& image, float cx, float cy) {
  int32_t row = 0;
  int32_t col = 0;
  if (image.binary == nullptr || !qr_pixel_index(cy, &row) || !qr_pixel_index(cx, &col)) {
    return false;
  }
  int seen = 0;
  int dark = 0;
  for (int y = row - 1; y <= row + 1; ++y) {
    for (int x = col - 1; x <= col + 1; ++x) {
      if (y < 0 || y >= image.height || x < 0 || x >= image.width) continue;
      ++seen;
      if (image.binary[static_cast<size_t>(y) * static_cast<size_t>(image.width) + x] != 0) ++dark;
    }
  }
  return 2 * dark > seen;
}

void copy_point(float out[2], const QrFinderCentre& c) {
  out[0] = c.x;
  out[1] = c.y;
}

void find_centres(QrDecoder* decoder, QrFinderSearch* search, const QrLocateOptions& options) {
  qr_finder_search_reset(search);
  search->options = options;
  qr_scan_finder_runs(decoder, search);
  qr_group_run_segments(search);
}

// What a failed attempt leaves in the set: the first three centres, the skew
// segment and the centre count.
void note_attempt(QrFinderSet* symbol, const QrFinderSearch& search) {
  float* slots[3] = {symbol->finder_tl, symbol->finder_bl, symbol->finder_tr};
  for (int k = 0; k < 3; ++k) {
    if (k < search.centre_count) {
      copy_point(slots[k], search.centres[k]);
    } else {
      slots[k][0] = 0.0f;
      slots[k][1] = 0.0f;
    }
  }
  for (int k = 0; k < 4; ++k) symbol->skew_segment[k] = search.skew_segment[k];
  symbol->finder_count = search.centre_count;
}

// From the three chosen centres on: labels, widths, version.
QrOutcome finish_with(QrDecoder* decoder, QrFinderSet* symbol, QrFinderSearch* search) {
  if (search->centre_count < 3) return QrOutcome::kNoFinderPatterns;
  if (!qr_order_finders(search)) return QrOutcome::kNoAcceptedTriple;
  for (int k = 0; k < 3; ++k) {
    if (!core_is_dark(decoder->image, search->centres[k].x, search->centres[k].y)) {
      ++search->light_triples;
      return QrOutcome::kNoAcceptedTriple;
    }
  }
  qr_measure_finder_widths(decoder, search);
  search->module_bl = search->finder_widths[1] * kQrInv7;
  search->module_tr = search->finder_widths[2] * kQrInv7;
  int version = qr_estimate_version(search);
  if (version > 6) {
    const int read = qr_read_version_info(decoder, search);
    version = read <= 0 && version <= 6 + search->options.version_info_fallback ? 6 : read;
  }
  if (version <= 0 || version > 40) return QrOutcome::kVersion;

  int32_t widths[3] = {};
  for (int k = 0; k < 3; ++k) {
    if (!qr_trunc_to_int(search->finder_widths[k], &widths[k])) return QrOutcome::kVersion;
  }
  copy_point(symbol->finder_tl, search->centres[0]);
  copy_point(symbol->finder_bl, search->centres[1]);
  copy_point(symbol->finder_tr, search->centres[2]);
  symbol->skew_segment[0] = search->centres[0].x;
  symbol->skew_segment[1] = search->centres[0].y;
  symbol->skew_segment[2] = search->centres[1].x;
  symbol->skew_segment[3] = search->centres[1].y;
  symbol->down_y = search->down_y;
  symbol->down_x = search->down_x;
  symbol->version_estimate = version;
  symbol->finder_width_tl = widths[0];
  symbol->finder_width_bl = widths[1];
  symbol->finder_width_tr = widths[2];
  symbol->module_size = search->module_bl;
  return QrOutcome::kOk;
}

QrOutcome locate_with(QrDecoder* decoder, QrFinderSet* symbol, QrFinderSearch* search,
                      const QrLocateOptions& options) {
  find_centres(decoder, search, options);
  qr_pick_finder_centres(search);
  note_attempt(symbol, *search);
  return finish_with(decoder, symbol, search);
}

// Chains thinner than the first grouping keeps arise where the finders are
// turned between about 25 and 65 degrees from the axes: sets of the second
// grouping whose sides lie nearer an axis are left out.
constexpr float kDiagonalMinComponent = 0.42f;  // sin 25 degrees

bool turned_off_axes(const QrFinderSet& set) {
  const float x = set.down_x < 0.0f ? -set.down_x : set.down_x;
  const float y = set.down_y < 0.0f ? -set.down_y : set.down_y;
  return x >= kDiagonalMinComponent && y >= kDiagonalMinComponent;
}

// Every accepted triangle of the centres found, longer chains first, up to
// max_triples, into out->sets (with `diagonal`, only sets turned off the
// axes); the centres, so sorted, into *sorted.
void choose_triples(QrDecoder* decoder, QrFinderSearch* search, const QrLocateOptions& options,
                    bool diagonal, std::vector<QrFinderCentre>* sorted, QrFinderSets* out) {
  qr_build_finder_centres(search);
  const int n = search->centre_count;
  // Centres of longer chains first, as in the choice of one triple.
  sorted->assign(search->centres, search->centres + n);
  std::stable_sort(sorted->begin(), sorted->end(),
                   [](const QrFinderCentre& a, const QrFinderCentre& b) {
                     return qr_compare_centre_runs(a, b) < 0;
                   });
  const std::vector<QrFinderCentre>& by_runs = *sorted;
  const auto max = static_cast<size_t>(options.max_triples < 1 ? 1 : options.max_triples);
  // A second grouping reports the further of the two failures.
  if (n >= 3 && out->outcome == QrOutcome::kNoFinderPatterns) {
    out->outcome = QrOutcome::kNoAcceptedTriple;
  }
  for (int a = 0; a < n && out->sets.size() < max; ++a) {
    for (int b = a + 1; b < n && out->sets.size() < max; ++b) {
      for (int c = b + 1; c < n && out->sets.size() < max; ++c) {
        if (!qr_is_finder_triangle_in(search->options, by_runs[a], by_runs[b], by_runs[c]))
          continue;
        search->centres[0] = by_runs[a];
        search->centres[1] = by_runs[b];
        search->centres[2] = by_runs[c];
        search->centre_count = 3;
        QrFinderSet candidate{};
        const QrOutcome outcome = finish_with(decoder, &candidate, search);
        if (outcome == QrOutcome::kOk && (!diagonal || turned_off_axes(candidate))) {
          candidate.finder_count = 3;
          out->sets.push_back(candidate);
        } else if (outcome == QrOutcome::kVersion) {
          out->outcome = outcome;
        }
      }
    }
  }
  search->centre_count = n;
}

// The run segments grouped once more at another aspect: marks, chains,
// centres and the skew segment start afresh.
void regroup(QrFinderSearch* search, float aspect) {
  for (int k = 0; k < search->segment_count; ++k) search->segments[k].mark = kQrMarkFree;
  search->group_count = 0;
  search->centre_count = 0;
  for (float& end : search->skew_segment) end = 0.0f;
  search->options.chain_aspect = aspect;
  qr_group_run_segments(search);
}

void candidates_with(QrDecoder* decoder, QrFinderSearch* search, const QrLocateOptions& options,
                     QrFinderSets* out) {
  find_centres(decoder, search, options);
  std::vector<QrFinderCentre> sorted;
  choose_triples(decoder, search, options, false, &sorted, out);
  if (out->sets.empty()) {
    std::copy(sorted.begin(), sorted.end(), search->centres);
    note_attempt(&out->failed, *search);
    out->centres = out->failed.finder_count;
    // What the pipeline repairs from stays that of the first grouping. Where
    // three finders were labelled and only their version failed, thinner
    // chains would find nothing better.
    if (!(options.wide_chain_aspect > options.chain_aspect) ||
        out->outcome == QrOutcome::kVersion) {
      return;
    }
    regroup(search, options.wide_chain_aspect);
    choose_triples(decoder, search, options, true, &sorted, out);
    out->centres = std::max(out->centres, static_cast<int32_t>(sorted.size()));
    if (out->sets.empty()) return;
  }
  out->outcome = QrOutcome::kOk;
  out->centres = 3;
}

}  // namespace

void qr_measure_finder_widths(QrDecoder* decoder, QrFinderSearch* search) {
  const QrImage& image = decoder->image;
  const float across = search->down_x < 0.0f ? -search->down_x : search->down_x;
  const float down = search->down_y < 0.0f ? -search->down_y : search->down_y;
  for (int k = 0; k < search->centre_count && k < 3; ++k) {
    int chord = 0;
    if (image.binary != nullptr && image.width > 0 && image.height > 0) {
      chord = finder_chord(image, search->centres[k].x, search->centres[k].y);
    }
    const float n = static_cast<float>(chord);
    const float a = n * across;
    const float b = n * down;
    search->finder_widths[k] = a > b ? a : b;
  }
}

int qr_estimate_version(const QrFinderSearch* search) {
  const QrFinderCentre& tl = search->centres[0];
  const QrFinderCentre& bl = search->centres[1];
  const float dist = qr_segment_length(QrSegment{tl.x, tl.y, bl.x, bl.y});
  const float module = search->finder_widths[0] * 2.0f * kQrInv14;
  if (module == 0.0f) return 0;
  const float q = dist / module;
  int32_t v = 0;
  int32_t whole = 0;
  if (!qr_trunc_to_int((q - 10.0f) * 0.25f, &v) || !qr_trunc_to_int(q, &whole)) return 0;
  const int64_t r = (static_cast<int64_t>(whole) - 10) % 4;
  if (r >= 2) ++v;
  return v;
}

QrSymbol qr_symbol_from(const QrFinderSet& set) {
  QrSymbol s{};
  std::copy_n(set.finder_tl, 2, s.finder_tl);
  std::copy_n(set.finder_bl, 2, s.finder_bl);
  std::copy_n(set.finder_tr, 2, s.finder_tr);
  std::copy_n(set.skew_segment, 4, s.skew_segment);
  s.down_y = set.down_y;
  s.down_x = set.down_x;
  s.version_estimate = set.version_estimate;
  s.finder_width_tl = set.finder_width_tl;
  s.finder_width_bl = set.finder_width_bl;
  s.finder_width_tr = set.finder_width_tr;
  s.module_size = set.module_size;
  s.finder_count = set.finder_count;
  return s;
}

QrFinderSets qr_locate_finder_sets(QrDecoder* decoder, const QrLocateOptions& options) {
  QrFinderSets out;
  if (decoder == nullptr) return out;
  // About 180 KB: kept off the caller's stack, which may be a small thread stack.
  auto search = std::make_unique_for_overwrite<QrFinderSearch>();  // reset by find_centres
  // Counted over every search of this location, so find_centres leaves it.
  search->light_triples = 0;
  if (options.choice == QrFinderChoice::kEveryTriangle) {
    candidates_with(decoder, search.get(), options, &out);
    out.light_cores = search->light_triples > 0;
    return out;
  }
  QrFinderSet set{};
  out.outcome = locate_with(decoder, &set, search.get(), options);
  out.centres = set.finder_count;
  out.light_cores = search->light_triples > 0;
  if (out.outcome == QrOutcome::kOk) {
    out.sets.push_back(set);
  } else {
    out.failed = set;
  }
  return out;
}

int qr_locate_finders(QrDecoder* decoder, QrSymbol* symbol, const QrLocateOptions& options) {
  if (decoder == nullptr || symbol == nullptr) return 0;
  return qr_no_throw([&] {
    const QrFinderSets found = qr_locate_finder_sets(decoder, options);
    *symbol = qr_symbol_from(found.sets.empty() ? found.failed : found.sets[0]);
    return found.sets.empty() ? 0 : 1;
  });
}

}  // namespace qrscan
