#include "decoder/qr_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "conditioning/qr_morphology.h"
#include "conditioning/qr_resample.h"
#include "conditioning/qr_threshold.h"
#include "conditioning/qr_window_threshold.h"
#include "core/qr_geometry.h"
#include "core/qr_options.h"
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

void binarize(QrImage* image, QrThreshold threshold) {
  if (threshold == QrThreshold::kTiles) {
    qr_binarize(image);
    return;
  }
  if (image->rotated == 0) qr_tile_thresholds(image, image->tile_count, image->tile_threshold);
  qr_binarize_windowed(image);
}

// The one repair after a failed finder location: a deskew when the skew
// segment is tilted and the picture was not rotated yet, else opening and
// closing of the binary plane. Returns false when no repair applies.
bool repair(QrImage* image, const QrFinderSet& failed, QrThreshold threshold) {
  const QrSegment skew{failed.skew_segment[0], failed.skew_segment[1], failed.skew_segment[2],
                       failed.skew_segment[3]};
  const float length = qr_segment_length(skew);
  if (!(length > kQrEpsilon)) return false;
  const float sin_a = (skew.y1 - skew.y0) / length;
  const float cos_a = (skew.x1 - skew.x0) / length;
  if (image->rotated == 0 && std::fabs(sin_a) > kSkewBound && std::fabs(cos_a) > kSkewBound) {
    qr_deskew(image, sin_a, cos_a, skew.x0, skew.y0);
    binarize(image, threshold);
  } else {
    qr_morph_open(image);
    qr_morph_close(image);
  }
  return true;
}

void build_grid(const QrImage* image, QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table) {
  if (symbol->version == 1) {
    qr_grid_build_v1(symbol, image, table);
  } else if (symbol->version <= 6) {
    qr_grid_build_v2_6(symbol, grid, table);
  } else if (symbol->version <= 13) {
    qr_grid_build_v7_13(symbol, grid, table);
  } else {
    qr_grid_build_v14_40(symbol, grid, table);
  }
}

QrOutcome fail(QrSymbol* symbol, QrOutcome outcome) {
  qr_symbol_free(symbol);
  return outcome;
}

// The data stream of a corrected symbol, and the symbol into the result list.
QrOutcome append(QrDecoder* decoder, QrSymbol* symbol) {
  const QrOutcome stream = qr_decode_segments(symbol);
  if (stream != QrOutcome::kOk) return fail(symbol, stream);
  if (qr_decoder_append(decoder, symbol) == 0) return fail(symbol, QrOutcome::kDataStream);
  return QrOutcome::kOk;
}

bool any_erased(const QrSymbol& symbol) {
  const size_t cells = static_cast<size_t>(symbol.size) * static_cast<size_t>(symbol.stride);
  for (size_t k = 0; k < cells; ++k) {
    if (symbol.matrix[k] == 2) return true;
  }
  return false;
}

// Format information to error correction on a sampled matrix.
QrOutcome read_matrix_once(QrSymbol* symbol, QrAlignmentGrid* grid) {
  if (qr_read_format_info(symbol) == 0) return QrOutcome::kNoFormatInformation;
  if (qr_alloc_codewords(symbol) == 0) return QrOutcome::kVersion;
  // Both passes test the same modules: the test is worked out once.
  QrFunctionMask function;
  qr_function_mask_init(&function, symbol, grid);
  qr_unmask_with(symbol, function);
  qr_extract_codewords_with(symbol, function);
  return qr_correct_blocks(symbol) != 0 ? QrOutcome::kOk : QrOutcome::kReedSolomon;
}

// The read of the matrix and, with `mirrored`, of its transpose when that
// fails. The function modules and the alignment positions are symmetric
// about the diagonal, so the grid serves both. A transposed read that
// succeeds swaps the bottom-left and top-right finders back to those of the
// symbol as printed.
QrOutcome read_matrix(QrSymbol* symbol, QrAlignmentGrid* grid, bool mirrored) {
  const auto size = static_cast<size_t>(symbol->size < 0 ? 0 : symbol->size);
  const auto stride = static_cast<size_t>(symbol->stride < 0 ? 0 : symbol->stride);
  if (!mirrored || size < 1 || stride < size || symbol->matrix.size() < size * stride) {
    return read_matrix_once(symbol, grid);
  }
  // The record as sampled, before the read unmasks its matrix and fills the
  // codeword buffers.
  QrSymbol sampled = *symbol;
  const QrOutcome outcome = read_matrix_once(symbol, grid);
  if (outcome == QrOutcome::kOk) return outcome;
  *symbol = std::move(sampled);
  std::vector<uint8_t>& m = symbol->matrix;
  for (size_t r = 0; r < size; ++r) {
    for (size_t c = r + 1; c < size; ++c) std::swap(m[r * stride + c], m[c * stride + r]);
  }
  // A transpose that fails says nothing of why the matrix as sampled did
  // (with three corrections per copy, its format information often passes
  // by chance).
  if (read_matrix_once(symbol, grid) != QrOutcome::kOk) return outcome;
  std::swap(symbol->finder_bl[0], symbol->finder_tr[0]);
  std::swap(symbol->finder_bl[1], symbol->finder_tr[1]);
  std::swap(symbol->finder_width_bl, symbol->finder_width_tr);
  return QrOutcome::kOk;
}

// A sampled matrix read on; a sampler's failure (no memory, or erasures where
// none may be) stops the read before the format information.
QrOutcome read_sampled(bool sampled, QrSymbol* symbol, QrAlignmentGrid* grid, bool mirrored) {
  if (!sampled) return QrOutcome::kNoFormatInformation;
  return read_matrix(symbol, grid, mirrored);
}

// Under strong perspective the map through the three finder centres misses
// the far corner by modules, and the alignment location, which starts from
// the line grid, misses with it. The pattern nearest the far corner, searched
// for widely on the grey plane, is the fourth point of an exact projective
// map. On failure the symbol is left for qr_symbol_free.
QrOutcome read_searched_alignment(const QrImage& image, const QrFinderSet& found, QrSymbol* symbol,
                                  QrAlignmentGrid* grid, const QrReadOptions& options) {
  const int version = found.version_estimate;
  if (version < 2 || version > 40) return QrOutcome::kVersion;
  *symbol = qr_symbol_from(found);
  symbol->version = version;
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  const auto corner = static_cast<float>(qr_symbol_size(version) - 7);
  QrPoint module[4] = {{3.0f, 3.0f}, {far, 3.0f}, {3.0f, far}, {corner, corner}};
  QrPoint picture[4] = {{found.finder_tl[0], found.finder_tl[1]},
                        {found.finder_tr[0], found.finder_tr[1]},
                        {found.finder_bl[0], found.finder_bl[1]},
                        {0.0f, 0.0f}};
  QrHomography affine{};
  if (qr_fit_homography(module, picture, 3, &affine) == 0) return QrOutcome::kNoFormatInformation;
  if (qr_search_alignment(&image, affine, corner, corner,
                          static_cast<float>(options.alignment_search_reach),
                          kQrAlignmentMinContrast, kQrAlignmentMinAgree, &picture[3]) == 0) {
    return QrOutcome::kNoFormatInformation;
  }
  QrHomography map{};
  if (qr_fit_homography(module, picture, 4, &map) == 0) return QrOutcome::kNoFormatInformation;
  const bool binary =
      qr_sample_modules_mapped(&image, symbol, map, options.mapped_sample_radius) != 0;
  if (!binary || any_erased(*symbol)) return QrOutcome::kNoFormatInformation;
  const QrOutcome outcome = read_matrix(symbol, grid, options.mirrored);
  if (outcome == QrOutcome::kOk) return outcome;
  // Blur and light that changes across the symbol put the binary plane's
  // tile thresholds wrong on many modules; each module against its own
  // neighbourhood on the grey plane reads them.
  *symbol = qr_symbol_from(found);
  symbol->version = version;
  const bool grey = qr_sample_modules_grey(&image, symbol, map, kQrGreyThresholdWindow) != 0;
  if (!grey) return outcome;
  return qr_further_outcome(outcome,
                            read_sampled(!any_erased(*symbol), symbol, grid, options.mirrored));
}

// Everything after finder location, on a finder set read at `version`: the
// line grid, then the reads the options add.
QrOutcome read_symbol(QrDecoder* decoder, QrGridTable* table, const QrFinderSet& set, int version,
                      const QrReadOptions& options) {
  QrImage* image = &decoder->image;
  QrFinderSet found = set;
  found.version_estimate = version;
  QrSymbol symbol = qr_symbol_from(found);
  symbol.version = symbol.version_estimate;

  QrAlignmentGrid grid{};
  if (symbol.version > 1) qr_locate_alignment(image, &symbol, &grid);
  build_grid(image, &symbol, &grid, table);

  if (qr_sample_modules(image, &symbol, table) == 0) {
    return fail(&symbol, QrOutcome::kNoFormatInformation);
  }
  QrOutcome outcome = read_matrix(&symbol, &grid, options.mirrored);
  if (outcome != QrOutcome::kOk && options.mapped_grid) {
    // The line grid follows the finders' edges; under perspective and blur a
    // projective map through the finder and alignment centres lands better.
    symbol = qr_symbol_from(found);
    symbol.version = symbol.version_estimate;
    QrHomography map{};
    // A map that puts modules outside the picture when the three finders lie
    // inside it has not fitted; its erasures would only spend the correction
    // capacity that guards against a wrong read.
    const bool sampled =
        qr_fit_symbol_homography(&symbol, &grid, &map) != 0 &&
        qr_sample_modules_mapped(image, &symbol, map, options.mapped_sample_radius) != 0 &&
        !any_erased(symbol);
    outcome = qr_further_outcome(outcome, read_sampled(sampled, &symbol, &grid, options.mirrored));
  }
  if (outcome != QrOutcome::kOk && options.alignment_search_reach > 0) {
    outcome = qr_further_outcome(outcome,
                                 read_searched_alignment(*image, found, &symbol, &grid, options));
  }
  if (outcome != QrOutcome::kOk) return fail(&symbol, outcome);
  return append(decoder, &symbol);
}

// One triple read from the grey plane at the given version, through the map
// refitted on the alignment patterns found there: blur leaves the binary
// plane too coarse, and the line grid and the fitted map land off the
// modules when the alignment search on the binary plane strays.
QrOutcome read_symbol_grey(QrDecoder* decoder, const QrFinderSet& found, int version,
                           bool mirrored) {
  QrSymbol symbol = qr_symbol_from(found);
  symbol.version = version;
  symbol.version_estimate = version;
  QrHomography map{};
  if (qr_fit_refined_homography(&decoder->image, &symbol, &map) < 0) {
    return QrOutcome::kNoFormatInformation;
  }
  // As for the fitted map: erasures would only spend the correction capacity.
  const bool sampled =
      qr_sample_modules_grey(&decoder->image, &symbol, map, kQrGreyThresholdWindow) != 0 &&
      !any_erased(symbol);
  QrAlignmentGrid grid{};
  if (sampled) qr_fill_alignment_grid(version, &grid);
  const QrOutcome outcome = read_sampled(sampled, &symbol, &grid, mirrored);
  if (outcome != QrOutcome::kOk) return fail(&symbol, outcome);
  return append(decoder, &symbol);
}

// One read of a run: a finder set at a version, through the line grid and
// the reads the options add, or from the grey plane.
struct ReadCandidate {
  size_t set;
  int version;
  bool grey;
};

// The reads of a run, in order: every set at its estimate; below version 7,
// where the version comes from the finder spacing alone, measured in finder
// widths that blur makes too small or too large, the neighbours within the
// spread, nearest first; then, with the grey read, every set again from the
// grey plane at its estimate and its neighbours (the finder spacing
// misjudges versions above 6 too, and the grey read needs no version
// information to sample).
std::vector<ReadCandidate> read_candidates(const std::vector<QrFinderSet>& sets,
                                           const QrDecodeOptions& options) {
  std::vector<ReadCandidate> reads;
  for (size_t k = 0; k < sets.size(); ++k) reads.push_back({k, sets[k].version_estimate, false});
  for (size_t k = 0; k < sets.size(); ++k) {
    const int estimate = sets[k].version_estimate;
    if (estimate > 6) continue;
    for (int d = 1; d <= options.version_spread; ++d) {
      for (const int version : {estimate - d, estimate + d}) {
        if (version >= 1 && version <= 6) reads.push_back({k, version, false});
      }
    }
  }
  if (!options.grey_read) return reads;
  for (size_t k = 0; k < sets.size(); ++k) {
    const int estimate = sets[k].version_estimate;
    for (int d = 0; d <= options.version_spread; ++d) {
      const int versions[2] = {estimate - d, estimate + d};
      for (int j = 0; j < (d == 0 ? 1 : 2); ++j) {
        const int version = versions[j];
        if (version >= kQrMinVersion && version <= kQrMaxVersion) {
          reads.push_back({k, version, true});
        }
      }
    }
  }
  return reads;
}

}  // namespace

QrOutcome qr_further_outcome(QrOutcome a, QrOutcome b) {
  auto depth = [](QrOutcome o) {
    switch (o) {
      case QrOutcome::kNoFinderPatterns:
        return 1;
      case QrOutcome::kNoAcceptedTriple:
        return 2;
      case QrOutcome::kVersion:
        return 3;
      case QrOutcome::kNoFormatInformation:
        return 4;
      case QrOutcome::kReedSolomon:
        return 5;
      case QrOutcome::kDataStream:
        return 6;
      case QrOutcome::kOk:
        return 7;
      default:
        return 0;
    }
  };
  return depth(b) > depth(a) ? b : a;
}

QrRun qr_decode_symbol(QrDecoder* decoder, const QrDecodeOptions& options) {
  QrImage* image = &decoder->image;
  if (options.tile_count >= 1 && options.tile_count <= kQrMaxTilesPerSide) {
    image->tile_count = options.tile_count;
  }
  binarize(image, options.threshold);

  QrRun run;
  QrFinderSets located = qr_locate_finder_sets(decoder, options.locate);
  run.centres = located.centres;
  run.outcome = located.outcome;
  run.light_cores = located.light_cores;
  if (located.sets.empty()) {
    if (!options.locate_repair || !repair(image, located.failed, options.threshold)) return run;
    located = qr_locate_finder_sets(decoder, options.locate);
    run.centres = std::max(run.centres, located.centres);
    run.light_cores = run.light_cores || located.light_cores;
    run.outcome = qr_further_outcome(run.outcome, located.outcome);
    if (located.sets.empty()) return run;
  }
  run.outcome = QrOutcome::kNoFormatInformation;
  // About 700 KB, shared by the reads of the run one after the other.
  const auto table = std::make_unique_for_overwrite<QrGridTable>();
  for (const ReadCandidate& read : read_candidates(located.sets, options)) {
    const QrFinderSet& set = located.sets[read.set];
    const QrOutcome outcome =
        read.grey ? read_symbol_grey(decoder, set, read.version, options.read.mirrored)
                  : read_symbol(decoder, table.get(), set, read.version, options.read);
    if (outcome == QrOutcome::kOk) {
      run.outcome = outcome;
      run.result_count = decoder->result_count;
      return run;
    }
    run.outcome = qr_further_outcome(run.outcome, outcome);
  }
  return run;
}

}  // namespace qrscan
