#include "decoder/qr_pipeline.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "conditioning/qr_morphology.h"
#include "conditioning/qr_resample.h"
#include "conditioning/qr_threshold.h"
#include "core/qr_geometry.h"
#include "core/qr_profile.h"
#include "core/qr_tables.h"
#include "grid/qr_alignment.h"
#include "grid/qr_alignment_search.h"
#include "grid/qr_frame.h"
#include "grid/qr_grey_read.h"
#include "grid/qr_grid.h"
#include "grid/qr_homography.h"
#include "grid/qr_sampler.h"
#include "locate/qr_finder.h"
#include "read/qr_blocks.h"
#include "read/qr_codewords.h"
#include "read/qr_format.h"
#include "read/qr_segments.h"
#include "read/qr_unmask.h"

namespace qrscan {

namespace {

// Bound of the repair decision: below it in |sin| or |cos| the skew segment
// lies within about 1.15 degrees of an axis and a rotation would not help.
constexpr float kSkewBound = 0.02f;

// The one repair after a failed finder location: a deskew when the skew
// segment is tilted and the picture was not rotated yet, else opening and
// closing of the binary plane. Returns false when no repair applies.
bool repair(QrImage* image, const QrSymbol& failed) {
  const QrSegment skew{failed.skew_segment[0], failed.skew_segment[1], failed.skew_segment[2],
                       failed.skew_segment[3]};
  const float length = qr_segment_length(skew);
  if (!(length > kQrEpsilon)) return false;
  const float sin_a = (skew.y1 - skew.y0) / length;
  const float cos_a = (skew.x1 - skew.x0) / length;
  if (image->rotated == 0 && std::fabs(sin_a) > kSkewBound && std::fabs(cos_a) > kSkewBound) {
    qr_deskew(image, sin_a, cos_a, skew.x0, skew.y0);
    qr_binarize(image);
  } else {
    qr_morph_open(image);
    qr_morph_close(image);
  }
  return true;
}

void build_grid(QrDecoder* decoder, QrSymbol* symbol, QrAlignmentGrid* grid) {
  if (symbol->version == 1) {
    qr_grid_build_v1(symbol, decoder);
  } else if (symbol->version <= 6) {
    qr_grid_build_v2_6(symbol, grid, decoder);
  } else if (symbol->version <= 13) {
    qr_grid_build_v7_13(symbol, grid, decoder);
  } else {
    qr_grid_build_v14_40(symbol, grid, decoder);
  }
}

// Kept for the callers that decide whether a further attempt is worth its
// cost: a picture where no location finds two centres rarely yields later.
void note_centres(QrDecoder* decoder, int count) {
  if (count > decoder->centres_seen) decoder->centres_seen = count;
}

int fail(QrSymbol* symbol) {
  qr_symbol_free(symbol);
  return 0;
}

}  // namespace

namespace {

bool any_erased(const QrSymbol& symbol) {
  const size_t cells = static_cast<size_t>(symbol.size) * static_cast<size_t>(symbol.stride);
  for (size_t k = 0; k < cells; ++k) {
    if (symbol.matrix[k] == 2) return true;
  }
  return false;
}

// Format information to error correction on a sampled matrix.
bool read_matrix(QrSymbol* symbol, QrAlignmentGrid* grid) {
  if (qr_read_format_info(symbol) == 0) return false;
  if (qr_alloc_codewords(symbol) == 0) return false;
  // Both passes test the same modules: the test is worked out once.
  QrFunctionMask function;
  qr_function_mask_init(&function, symbol, grid);
  qr_unmask_with(symbol, function);
  qr_extract_codewords_with(symbol, function);
  return qr_correct_blocks(symbol) != 0;
}

// Under strong perspective the map through the three finder centres misses
// the far corner by modules, and the alignment location, which starts from
// the line grid, misses with it. The pattern nearest the far corner, searched
// for widely on the grey plane, is the fourth point of an exact projective
// map. On failure the symbol is left for qr_symbol_free.
bool read_searched_alignment(QrDecoder* decoder, const QrSymbol& found, QrSymbol* symbol,
                             QrAlignmentGrid* grid, const QrProfile& profile) {
  const int version = found.version_estimate;
  if (version < 2 || version > 40) return false;
  qr_symbol_free(symbol);
  *symbol = found;
  symbol->version = version;
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  const auto corner = static_cast<float>(qr_symbol_size(version) - 7);
  QrPoint module[4] = {{3.0f, 3.0f}, {far, 3.0f}, {3.0f, far}, {corner, corner}};
  QrPoint image[4] = {{found.finder_tl[0], found.finder_tl[1]},
                      {found.finder_tr[0], found.finder_tr[1]},
                      {found.finder_bl[0], found.finder_bl[1]},
                      {0.0f, 0.0f}};
  QrHomography affine{};
  if (qr_fit_homography(module, image, 3, &affine) == 0) return false;
  if (qr_search_alignment(&decoder->image, affine, corner, corner,
                          static_cast<float>(profile.alignment_search_reach),
                          kQrAlignmentMinContrast, kQrAlignmentMinAgree, &image[3]) == 0) {
    return false;
  }
  QrHomography map{};
  if (qr_fit_homography(module, image, 4, &map) == 0) return false;
  if (qr_sample_modules_mapped(&decoder->image, symbol, map, profile.mapped_sample_radius) == 0) {
    return false;
  }
  if (any_erased(*symbol)) return false;
  if (read_matrix(symbol, grid)) return true;
  // Blur and light that changes across the symbol put the binary plane's
  // tile thresholds wrong on many modules; each module against its own
  // neighbourhood on the grey plane reads them.
  qr_symbol_free(symbol);
  *symbol = found;
  symbol->version = version;
  if (qr_sample_modules_grey(&decoder->image, symbol, map, kQrGreyThresholdWindow) == 0)
    return false;
  if (any_erased(*symbol)) return false;
  return read_matrix(symbol, grid);
}

// Everything after finder location, on a symbol whose finder fields are set.
int read_symbol(QrDecoder* decoder, QrSymbol* found) {
  QrImage* image = &decoder->image;
  QrSymbol symbol = *found;
  symbol.version = symbol.version_estimate;

  QrAlignmentGrid grid{};
  if (symbol.version > 1) qr_locate_alignment(decoder, &symbol, &grid);
  build_grid(decoder, &symbol, &grid);

  if (qr_sample_modules(image, &symbol, decoder) == 0) return fail(&symbol);
  bool read = read_matrix(&symbol, &grid);
  const QrProfile& profile = qr_profile_or_strict(decoder->profile);
  if (!read && profile.mapped_grid != 0) {
    // The line grid follows the finders' edges; under perspective and blur a
    // projective map through the finder and alignment centres lands better.
    qr_symbol_free(&symbol);
    symbol = *found;
    symbol.version = symbol.version_estimate;
    QrHomography map{};
    // A map that puts modules outside the picture when the three finders lie
    // inside it has not fitted; its erasures would only spend the correction
    // capacity that guards against a wrong read.
    read = qr_fit_symbol_homography(&symbol, &grid, &map) != 0 &&
           qr_sample_modules_mapped(image, &symbol, map, profile.mapped_sample_radius) != 0 &&
           !any_erased(symbol) && read_matrix(&symbol, &grid);
  }
  if (!read && profile.alignment_search_reach > 0) {
    read = read_searched_alignment(decoder, *found, &symbol, &grid, profile);
  }
  if (!read) return fail(&symbol);
  qr_decode_segments(&symbol);

  const int count = qr_decoder_append(decoder, &symbol);
  if (count == 0) return fail(&symbol);
  return count;
}

// One triple read from the grey plane at the given version, through the map
// refitted on the alignment patterns found there: blur leaves the binary
// plane too coarse, and the line grid and the fitted map land off the
// modules when the alignment search on the binary plane strays.
int read_symbol_grey(QrDecoder* decoder, const QrSymbol& found, int version) {
  QrSymbol symbol = found;
  symbol.version = version;
  symbol.version_estimate = version;
  QrHomography map{};
  if (qr_fit_refined_homography(&decoder->image, &symbol, &map) < 0) return 0;
  if (qr_sample_modules_grey(&decoder->image, &symbol, map, kQrGreyThresholdWindow) == 0)
    return fail(&symbol);
  // As for the fitted map: erasures would only spend the correction capacity.
  if (any_erased(symbol)) return fail(&symbol);
  QrAlignmentGrid grid{};
  qr_fill_alignment_grid(version, &grid);
  if (!read_matrix(&symbol, &grid)) return fail(&symbol);
  qr_decode_segments(&symbol);
  const int count = qr_decoder_append(decoder, &symbol);
  if (count == 0) return fail(&symbol);
  return count;
}

// The grey read of every triple, at its estimate and then, within the
// spread, the neighbours: the finder spacing misjudges versions above 6 too,
// and the grey read needs no version information to sample.
int read_candidates_grey(QrDecoder* decoder, const QrSymbol* found, int n, int spread) {
  for (int k = 0; k < n; ++k) {
    const int estimate = found[k].version_estimate;
    for (int d = 0; d <= spread; ++d) {
      const int versions[2] = {estimate - d, estimate + d};
      for (int j = 0; j < (d == 0 ? 1 : 2); ++j) {
        const int version = versions[j];
        if (version < kQrMinVersion || version > kQrMaxVersion) continue;
        const int count = read_symbol_grey(decoder, found[k], version);
        if (count != 0) return count;
      }
    }
  }
  return 0;
}

// Upper bound of the triples a profile may have read in one run.
constexpr int kMaxTripleAttempts = 16;

// Several triples per run: each accepted triple is read in turn until one
// decodes; the repair applies when no triple is accepted at all.
int decode_candidates(QrDecoder* decoder, int attempts) {
  QrImage* image = &decoder->image;
  QrSymbol found[kMaxTripleAttempts]{};
  const int max = attempts < kMaxTripleAttempts ? attempts : kMaxTripleAttempts;
  int n = qr_locate_finder_candidates(decoder, found, max);
  note_centres(decoder, n > 0 ? 3 : found[0].finder_count);
  if (n == 0) {
    if (qr_profile_or_strict(decoder->profile).locate_repair == 0 || !repair(image, found[0])) {
      return 0;
    }
    n = qr_locate_finder_candidates(decoder, found, max);
    note_centres(decoder, n > 0 ? 3 : found[0].finder_count);
  }
  const int spread = qr_profile_or_strict(decoder->profile).version_spread;
  for (int k = 0; k < n; ++k) {
    const int count = read_symbol(decoder, &found[k]);
    if (count != 0) return count;
  }
  // Below version 7 the version comes from the finder spacing alone, measured
  // in finder widths that blur makes too small or too large: the neighbours
  // are read too, nearest first.
  for (int k = 0; k < n && spread > 0; ++k) {
    const int estimate = found[k].version_estimate;
    if (estimate > 6) continue;
    for (int d = 1; d <= spread; ++d) {
      for (const int version : {estimate - d, estimate + d}) {
        if (version < 1 || version > 6) continue;
        QrSymbol other = found[k];
        other.version_estimate = version;
        const int count = read_symbol(decoder, &other);
        if (count != 0) return count;
      }
    }
  }
  if (qr_profile_or_strict(decoder->profile).grey_read != 0) {
    return read_candidates_grey(decoder, found, n, spread);
  }
  return 0;
}

}  // namespace

int qr_decode_symbol(QrDecoder* decoder) {
  QrImage* image = &decoder->image;
  const QrProfile& profile = qr_profile_or_strict(decoder->profile);
  if (profile.tile_count >= 1 && profile.tile_count <= kQrMaxTilesPerSide) {
    image->tile_count = profile.tile_count;
  }
  qr_binarize(image);

  if (profile.triple_attempts > 1) return decode_candidates(decoder, profile.triple_attempts);

  QrSymbol symbol{};
  qr_symbol_clear(&symbol);
  const int located = qr_locate_finders(decoder, &symbol);
  note_centres(decoder, symbol.finder_count);
  if (located != 1) {
    if (profile.locate_repair == 0 || !repair(image, symbol)) return 0;
    qr_symbol_clear(&symbol);
    const int again = qr_locate_finders(decoder, &symbol);
    note_centres(decoder, symbol.finder_count);
    if (again != 1) return 0;
  }
  return read_symbol(decoder, &symbol);
}

}  // namespace qrscan
