#include "decoder/qr_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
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
#include "grid/qr_finder_corners.h"
#include "grid/qr_frame.h"
#include "grid/qr_grey_read.h"
#include "grid/qr_grid.h"
#include "grid/qr_homography.h"
#include "grid/qr_map_refine.h"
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

// Finder patterns the corner run keeps, largest first, and the fitted
// symbols it reads: a picture holds one symbol, or a few.
constexpr int kMaxFinderQuads = 12;
constexpr int kMaxCornerFits = 6;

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
    qr_morph_open_close(image);
  }
  return true;
}

// What the read of a sampled grid hands on: its format, the erased modules the
// walk met and the corrected blocks.
struct CorrectedRead {
  QrFormat format;
  int32_t erasure_count = 0;
  QrCorrectedBlocks blocks;
};

// Format information to error correction on a sampled grid.
QrStaged<CorrectedRead> read_grid_once(QrModuleGrid modules, const QrAlignmentGrid* grid) {
  const QrStaged<QrFormat> format = qr_read_format_info(modules);
  if (!format.ok()) return {.outcome = format.outcome};
  QrStaged<QrCodewords> codewords = qr_read_codewords(std::move(modules), format.value, grid);
  if (!codewords.ok()) return {.outcome = codewords.outcome};
  const int32_t erased = codewords.value.erasure_count;
  QrStaged<QrCorrectedBlocks> blocks = qr_correct_blocks(std::move(codewords.value), format.value);
  if (!blocks.ok()) return {.outcome = blocks.outcome};
  return {.value = {
              .format = format.value, .erasure_count = erased, .blocks = std::move(blocks.value)}};
}

// Whether the grid's buffer holds its size x size modules at its stride.
bool transposable(const QrModuleGrid& modules) {
  const auto size = static_cast<size_t>(modules.size < 0 ? 0 : modules.size);
  const auto stride = static_cast<size_t>(modules.stride < 0 ? 0 : modules.stride);
  return size >= 1 && stride >= size && modules.modules.size() >= size * stride;
}

// The grid mirrored about its diagonal, in place; the grid is transposable.
void transpose(QrModuleGrid* modules) {
  const auto size = static_cast<size_t>(modules->size);
  const auto stride = static_cast<size_t>(modules->stride);
  std::vector<uint8_t>& m = modules->modules;
  for (size_t r = 0; r < size; ++r) {
    for (size_t c = r + 1; c < size; ++c) std::swap(m[r * stride + c], m[c * stride + r]);
  }
}

// The read of the grid and, with `mirrored`, of its transpose when that
// fails. The function modules and the alignment positions are symmetric
// about the diagonal, so the alignment grid serves both. A transposed read
// that succeeds swaps the bottom-left and top-right finders of the frame back
// to those of the symbol as printed.
QrStaged<CorrectedRead> read_grid(QrModuleGrid modules, const QrAlignmentGrid* grid, bool mirrored,
                                  QrSymbol* frame) {
  if (!mirrored || !transposable(modules)) return read_grid_once(std::move(modules), grid);
  // The grid as sampled, before the read unmasks it.
  QrModuleGrid transposed = modules;
  QrStaged<CorrectedRead> read = read_grid_once(std::move(modules), grid);
  if (read.ok()) return read;
  transpose(&transposed);
  // A transpose that fails says nothing of why the grid as sampled did (with
  // three corrections per copy, its format information often passes by
  // chance).
  QrStaged<CorrectedRead> again = read_grid_once(std::move(transposed), grid);
  if (!again.ok()) return read;
  std::swap(frame->finder_bl[0], frame->finder_tr[0]);
  std::swap(frame->finder_bl[1], frame->finder_tr[1]);
  std::swap(frame->finder_width_bl, frame->finder_width_tr);
  return again;
}

// A grid sampled through a map, read on; a sampler's failure (no memory) or an
// erased module, which the map's reads do not admit, stops the read before the
// format information.
QrStaged<CorrectedRead> read_sampled(QrStaged<QrModuleGrid> sampled, const QrAlignmentGrid* grid,
                                     bool mirrored, QrSymbol* frame) {
  if (!sampled.ok()) return {.outcome = sampled.outcome};
  if (sampled.value.any_erased()) return {.outcome = QrOutcome::kNoFormatInformation};
  return read_grid(std::move(sampled.value), grid, mirrored, frame);
}

// The data stream of a corrected read, and the symbol into the result list.
QrOutcome append(QrDecoder* decoder, const QrSymbol& frame, QrStaged<CorrectedRead> read,
                 const QrHomography* outer = nullptr) {
  if (!read.ok()) return read.outcome;
  QrStaged<QrDecodedData> data = qr_decode_segments(read.value.blocks);
  if (!data.ok()) return data.outcome;
  QrDecodedSymbol symbol{.frame = frame,
                         .format = read.value.format,
                         .erasure_count = read.value.erasure_count,
                         .data = std::move(data.value)};
  if (outer != nullptr) {
    // The outer edges lie half a module beyond the centres of the edge
    // modules, in the order of qr_symbol_corners: the corner at the first
    // finder, then along its second axis, the far corner, along its first.
    const float edge = static_cast<float>(qr_symbol_size(frame.version)) - 0.5f;
    const QrPoint module[4] = {{-0.5f, -0.5f}, {-0.5f, edge}, {edge, edge}, {edge, -0.5f}};
    bool placed = true;
    for (int k = 0; k < 4 && placed; ++k) {
      QrPoint at{};
      placed = qr_homography_apply(*outer, module[k].x, module[k].y, &at) != 0;
      symbol.outer_corners[k][0] = at.x;
      symbol.outer_corners[k][1] = at.y;
    }
    symbol.has_outer_corners = placed;
  }
  if (qr_decoder_append(decoder, std::move(symbol)) == 0) return QrOutcome::kDataStream;
  return QrOutcome::kOk;
}

// The frame of a finder set read at `version`, before any fitting.
QrSymbol frame_at(const QrFinderSet& found, int version) {
  QrSymbol frame = qr_symbol_from(found);
  frame.version = version;
  return frame;
}

// Under strong perspective the map through the three finder centres misses
// the far corner by modules, and the alignment location, which starts from
// the line grid, misses with it. The pattern nearest the far corner, searched
// for widely on the grey plane, is the fourth point of an exact projective
// map. *frame becomes the frame the read used.
QrStaged<CorrectedRead> read_searched_alignment(const QrImage& image, const QrFinderSet& found,
                                                QrSymbol* frame, const QrAlignmentGrid* grid,
                                                const QrReadOptions& options) {
  constexpr QrStaged<CorrectedRead> kUnsampled{.outcome = QrOutcome::kNoFormatInformation};
  const int version = found.version_estimate;
  if (version < 2 || version > 40) return {.outcome = QrOutcome::kVersion};
  *frame = frame_at(found, version);
  const auto far = static_cast<float>(qr_symbol_size(version) - 4);
  const auto corner = static_cast<float>(qr_symbol_size(version) - 7);
  QrPoint module[4] = {{3.0f, 3.0f}, {far, 3.0f}, {3.0f, far}, {corner, corner}};
  QrPoint picture[4] = {{found.finder_tl[0], found.finder_tl[1]},
                        {found.finder_tr[0], found.finder_tr[1]},
                        {found.finder_bl[0], found.finder_bl[1]},
                        {0.0f, 0.0f}};
  QrHomography affine{};
  if (qr_fit_homography(module, picture, 3, &affine) == 0) return kUnsampled;
  if (qr_search_alignment(&image, affine, corner, corner,
                          static_cast<float>(options.alignment_search_reach),
                          kQrAlignmentMinContrast, kQrAlignmentMinAgree, &picture[3]) == 0) {
    return kUnsampled;
  }
  QrHomography map{};
  if (qr_fit_homography(module, picture, 4, &map) == 0) return kUnsampled;
  QrStaged<QrModuleGrid> binary =
      qr_sample_modules_mapped_whole(&image, version, map, options.mapped_sample_radius);
  if (!binary.ok() || binary.value.any_erased()) return kUnsampled;
  QrStaged<CorrectedRead> read = read_grid(std::move(binary.value), grid, options.mirrored, frame);
  if (read.ok()) return read;
  // Blur and light that changes across the symbol put the binary plane's
  // tile thresholds wrong on many modules; each module against its own
  // neighbourhood on the grey plane reads them.
  *frame = frame_at(found, version);
  QrStaged<QrModuleGrid> grey =
      qr_sample_modules_grey(&image, version, map, kQrGreyThresholdWindow);
  if (!grey.ok()) return read;
  QrStaged<CorrectedRead> again = read_sampled(std::move(grey), grid, options.mirrored, frame);
  if (again.ok()) return again;
  return {.outcome = qr_further_outcome(read.outcome, again.outcome)};
}

// The line grid follows the finders' edges; under perspective and blur a
// projective map through the finder and alignment centres lands better.
// *frame becomes the frame the read used.
QrStaged<CorrectedRead> read_fitted_map(const QrImage& image, const QrFinderSet& found,
                                        QrSymbol* frame, const QrAlignmentGrid* grid,
                                        const QrReadOptions& options) {
  *frame = frame_at(found, found.version_estimate);
  QrHomography map{};
  // A map that puts modules outside the picture when the three finders lie
  // inside it has not fitted; its erasures would only spend the correction
  // capacity that guards against a wrong read.
  if (qr_fit_symbol_homography(frame, grid, &map) == 0) {
    return {.outcome = QrOutcome::kNoFormatInformation};
  }
  return read_sampled(
      qr_sample_modules_mapped_whole(&image, frame->version, map, options.mapped_sample_radius),
      grid, options.mirrored, frame);
}

// The reads that follow a failed line-grid read of the same set and version.
enum class Fallback : uint8_t { kFittedMap, kSearchedAlignment };

// The fallbacks the options ask for, in the order they are tried.
struct Fallbacks {
  Fallback order[2];
  int count = 0;
  const Fallback* begin() const { return order; }
  const Fallback* end() const { return order + count; }
};

Fallbacks fallbacks(const QrReadOptions& options) {
  Fallbacks list{};
  if (options.mapped_grid) list.order[list.count++] = Fallback::kFittedMap;
  if (options.alignment_search_reach > 0) list.order[list.count++] = Fallback::kSearchedAlignment;
  return list;
}

// The grid table of the line-grid reads, allocated by the first of them and
// shared by the reads of the run one after the other.
using GridTablePtr = std::unique_ptr<QrGridTable>;

// Everything after finder location, on a finder set read at `version`: the
// line grid, then the reads the options add.
QrOutcome read_symbol(QrDecoder* decoder, GridTablePtr* table, const QrFinderSet& set, int version,
                      const QrReadOptions& options) {
  QrImage* image = &decoder->image;
  QrFinderSet found = set;
  found.version_estimate = version;
  QrSymbol frame = frame_at(found, found.version_estimate);

  if (!*table) {
    // About 700 KB, its slots left unfilled (see QrGridTable).
    *table = std::make_unique_for_overwrite<QrGridTable>();
  }
  QrAlignmentGrid grid{};
  qr_lay_line_grid(image, &frame, &grid, table->get());

  QrStaged<QrModuleGrid> sampled = qr_sample_modules(image, frame.version, table->get());
  if (!sampled.ok()) return sampled.outcome;
  QrStaged<CorrectedRead> read =
      read_grid(std::move(sampled.value), &grid, options.mirrored, &frame);
  for (const Fallback fallback : fallbacks(options)) {
    if (read.ok()) break;
    QrStaged<CorrectedRead> again =
        fallback == Fallback::kFittedMap
            ? read_fitted_map(*image, found, &frame, &grid, options)
            : read_searched_alignment(*image, found, &frame, &grid, options);
    read =
        again.ok()
            ? std::move(again)
            : QrStaged<CorrectedRead>{.outcome = qr_further_outcome(read.outcome, again.outcome)};
  }
  return append(decoder, frame, std::move(read));
}

// Whether the format information, or with `mirrored` that of the transpose,
// reads from the band levels at the grey read's window, as it would from
// the whole levels: where neither does, the grey read stops there whatever
// the other modules read.
bool format_may_read(std::span<const float> band, int version, bool mirrored) {
  QrStaged<QrModuleGrid> sampled =
      qr_modules_from_levels(band, version, kQrGreyThresholdWindow, kQrGreyFormatBand);
  if (!sampled.ok()) return true;
  if (qr_read_format_info(sampled.value).ok()) return true;
  if (!mirrored || !transposable(sampled.value)) return false;
  transpose(&sampled.value);
  return qr_read_format_info(sampled.value).ok();
}

// The grey read through `map` with the grey read's window and, when that
// fails with `narrow_window`, with that window.
QrOutcome read_grey_windows(QrDecoder* decoder, const QrSymbol& fitted, int version,
                            const QrHomography& map, bool mirrored, int narrow_window) {
  QrOutcome outcome = QrOutcome::kNoFormatInformation;
  // As for the fitted map: erasures would only spend the correction capacity.
  std::vector<float> level = qr_grey_band_levels(&decoder->image, version, map);
  if (level.empty() || !format_may_read(level, version, mirrored)) return outcome;
  if (!qr_complete_grey_levels(&decoder->image, version, map, &level)) return outcome;
  const int windows[2] = {kQrGreyThresholdWindow, narrow_window};
  const int count = narrow_window >= 1 && narrow_window != kQrGreyThresholdWindow ? 2 : 1;
  for (int k = 0; k < count; ++k) {
    const int window = windows[k];
    QrSymbol frame = fitted;
    QrStaged<QrModuleGrid> sampled = qr_modules_from_levels(level, version, window);
    QrAlignmentGrid grid{};
    if (sampled.ok() && !sampled.value.any_erased()) qr_fill_alignment_grid(version, &grid);
    const QrOutcome read =
        append(decoder, frame, read_sampled(std::move(sampled), &grid, mirrored, &frame));
    if (read == QrOutcome::kOk) return read;
    outcome = k == 0 ? read : qr_further_outcome(outcome, read);
    // Format information that reads says the map lies on the modules; where
    // it does not, a narrower window rarely reads more.
    if (qr_further_outcome(read, QrOutcome::kReedSolomon) != read) break;
  }
  return outcome;
}

// One triple read from the grey plane at the given version, through the map
// refitted on the alignment patterns found there: blur leaves the binary
// plane too coarse, and the line grid and the fitted map land off the
// modules when the alignment search on the binary plane strays. With a
// narrow window, the same map read again with thresholds from that window
// when the first read fails; with `refine`, the map refined by module
// contrast read again where the error correction failed.
QrOutcome read_symbol_grey(QrDecoder* decoder, const QrFinderSet& found, int version, bool mirrored,
                           int narrow_window, bool refine) {
  QrSymbol fitted = frame_at(found, version);
  fitted.version_estimate = version;
  QrHomography map{};
  if (qr_fit_refined_homography(&decoder->image, &fitted, &map) < 0) {
    return QrOutcome::kNoFormatInformation;
  }
  const QrOutcome outcome =
      read_grey_windows(decoder, fitted, version, map, mirrored, narrow_window);
  if (!refine || outcome != QrOutcome::kReedSolomon) return outcome;
  QrHomography refined{};
  if (!qr_refine_map_by_contrast(&decoder->image, version, map, &refined)) return outcome;
  return qr_further_outcome(
      outcome, read_grey_windows(decoder, fitted, version, refined, mirrored, narrow_window));
}

// The map of a corner fit with the module axes of the frame as read: a
// transposed read swapped the frame's bottom-left and top-right finders.
QrHomography map_as_read(const QrHomography& map, const QrSymbol& frame, const QrFinderSet& found) {
  if (frame.finder_tr[0] == found.finder_tr[0] && frame.finder_tr[1] == found.finder_tr[1]) {
    return map;
  }
  QrHomography swapped = map;
  for (const int row : {0, 3, 6}) std::swap(swapped.h[row], swapped.h[row + 1]);
  return swapped;
}

// A symbol read through the map fitted to the corners of its finder
// patterns: from the grey plane, each module against its neighbourhood, then
// from the binary plane.
QrOutcome read_corner_fit(QrDecoder* decoder, const QrImage& image, const QrCornerFit& fit,
                          bool mirrored, bool refine) {
  QrFinderSet found;
  const auto far = static_cast<float>(qr_symbol_size(fit.version) - 4);
  QrPoint centre[3] = {};
  const QrPoint module[3] = {{3.0f, 3.0f}, {far, 3.0f}, {3.0f, far}};
  for (int k = 0; k < 3; ++k) {
    if (qr_homography_apply(fit.map, module[k].x, module[k].y, &centre[k]) == 0) {
      return QrOutcome::kNoFormatInformation;
    }
  }
  found.finder_tl[0] = centre[0].x;
  found.finder_tl[1] = centre[0].y;
  found.finder_tr[0] = centre[1].x;
  found.finder_tr[1] = centre[1].y;
  found.finder_bl[0] = centre[2].x;
  found.finder_bl[1] = centre[2].y;
  found.version_estimate = fit.version;
  found.module_size =
      (qr_point_distance(centre[0], centre[1]) + qr_point_distance(centre[0], centre[2])) /
      (2.0f * (far - 3.0f));
  found.finder_count = 3;
  QrAlignmentGrid grid{};
  qr_fill_alignment_grid(fit.version, &grid);
  QrOutcome outcome = QrOutcome::kNoFormatInformation;
  // The sampled modules read on: what appending a decoded read gives, with the
  // outer corners of `map`, or nothing, the failure kept in `outcome`.
  const auto read_through = [&](QrStaged<QrModuleGrid> sampled,
                                const QrHomography& map) -> std::optional<QrOutcome> {
    QrSymbol frame = frame_at(found, fit.version);
    QrStaged<CorrectedRead> read = read_sampled(std::move(sampled), &grid, mirrored, &frame);
    if (read.ok()) {
      const QrHomography outer = map_as_read(map, frame, found);
      return append(decoder, frame, std::move(read), &outer);
    }
    outcome = qr_further_outcome(outcome, read.outcome);
    return std::nullopt;
  };
  for (const bool grey : {true, false}) {
    const std::optional<QrOutcome> done = read_through(
        grey ? qr_modules_from_levels(qr_grey_module_levels(&image, fit.version, fit.map),
                                      fit.version, kQrGreyThresholdWindow)
             : qr_sample_modules_mapped_whole(&image, fit.version, fit.map, 0),
        fit.map);
    if (done) return *done;
  }
  // Corners traced a fraction of a module off put the far modules of small
  // modules on their edges; the format information beside the finders reads
  // all the same.
  QrHomography refined{};
  if (refine && outcome == QrOutcome::kReedSolomon &&
      qr_refine_map_by_contrast(&image, fit.version, fit.map, &refined)) {
    const std::optional<QrOutcome> done = read_through(
        qr_sample_modules_grey(&image, fit.version, refined, kQrGreyThresholdWindow), refined);
    if (done) return *done;
  }
  // A curved surface bends the rows or columns away from any projective map;
  // the timing patterns show where each one lies.
  QrTimingWarp measured;
  const bool known = !fit.warp.col.empty();
  if (!known && !qr_measure_timing_warp(image, fit, &measured)) return outcome;
  const QrTimingWarp& warp = known ? fit.warp : measured;
  const std::optional<QrOutcome> done = read_through(
      qr_sample_warped_grey(image, fit.version, fit.corner_map, warp, kQrGreyThresholdWindow),
      fit.map);
  return done ? *done : outcome;
}

// The run through the corners of the finder patterns. Light-on-dark patterns
// count as light cores, for the attempts on the inverted picture.
QrRun run_finder_corners(QrDecoder* decoder, const QrDecodeOptions& options) {
  QrRun run;
  const QrImage& image = decoder->image;
  std::vector<QrFinderQuad> quads = qr_find_finder_quads(image, kMaxFinderQuads);
  const auto light = std::stable_partition(quads.begin(), quads.end(),
                                           [](const QrFinderQuad& q) { return !q.light_on_dark; });
  run.light_cores = quads.end() - light >= 3;
  quads.erase(light, quads.end());
  // No centres: the gates of later attempts count the run scan's. The outcome
  // goes past the finders only with a fitted symbol.
  const auto read = [&](const QrCornerFit& fit) {
    const QrOutcome outcome =
        read_corner_fit(decoder, image, fit, options.read.mirrored, options.refine_by_contrast);
    if (outcome == QrOutcome::kOk) {
      run.outcome = outcome;
      run.result_count = qr_decoder_result_count(*decoder);
      return true;
    }
    run.outcome = qr_further_outcome(run.outcome, outcome);
    return false;
  };
  if (qr_each_corner_fit(image, quads, kMaxCornerFits, read)) return run;
  // Two patterns and no more, which make no triple: the third may be there,
  // its rings joined to the modules beside it.
  if (options.predict_finder && quads.size() == 2) {
    const std::vector<QrFinderQuad> predicted = qr_predict_missing_finders(image, quads, 1);
    if (!predicted.empty()) {
      quads.insert(quads.end(), predicted.begin(), predicted.end());
      qr_each_corner_fit(image, quads, kMaxCornerFits, read);
    }
  }
  return run;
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

// The three centres in a fixed order, as the grey read takes them.
void centres_of(const QrFinderSet& set, float out[6]) {
  out[0] = set.finder_tl[0];
  out[1] = set.finder_tl[1];
  out[2] = set.finder_tr[0];
  out[3] = set.finder_tr[1];
  out[4] = set.finder_bl[0];
  out[5] = set.finder_bl[1];
}

// The options as far as a run depends on them once its planes are made.
QrDecodeOptions without_threshold(const QrDecodeOptions& options) {
  QrDecodeOptions rest = options;
  rest.threshold = QrThreshold::kTiles;
  return rest;
}

// A 64-bit digest of the binary plane and the tile thresholds, eight bytes at
// a time.
uint64_t plane_print(const QrImage& image) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  auto mix = [&h](uint64_t word) {
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  auto take = [&mix](const uint8_t* bytes, size_t count) {
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + k, 8);
      mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes + k, count - k);
    mix(tail ^ (uint64_t{count - k} << 56));
  };
  take(image.binary, static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  const auto tiles = static_cast<size_t>(image.tile_count) * static_cast<size_t>(image.tile_count);
  take(image.tile_threshold, std::min(tiles, sizeof image.tile_threshold));
  mix(static_cast<uint64_t>(image.tile_count));
  return h;
}

}  // namespace

void QrRunMemo::keep(const QrImage& image, QrThreshold threshold) {
  if (!keep_planes_) return;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const auto tiles =
      std::min(static_cast<size_t>(image.tile_count) * static_cast<size_t>(image.tile_count),
               sizeof image.tile_threshold);
  planes_.threshold = threshold;
  planes_.tile_count = image.tile_count;
  planes_.binary.assign(image.binary, image.binary + count);
  planes_.tile_threshold.assign(image.tile_threshold, image.tile_threshold + tiles);
}

bool QrRunMemo::take(QrImage* image, QrThreshold threshold) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  if (planes_.binary.empty() || planes_.binary.size() != count || planes_.threshold != threshold ||
      planes_.tile_count != image->tile_count) {
    return false;
  }
  std::copy(planes_.binary.begin(), planes_.binary.end(), image->binary);
  std::copy(planes_.tile_threshold.begin(), planes_.tile_threshold.end(), image->tile_threshold);
  planes_ = Planes{};
  return true;
}

bool QrRunMemo::holds_run_like(const QrDecodeOptions& options) const {
  const QrDecodeOptions rest = without_threshold(options);
  return std::any_of(runs_.begin(), runs_.end(),
                     [&](const Run& run) { return run.options == rest; });
}

std::optional<QrRun> QrRunMemo::find_run(const QrDecodeOptions& options, uint64_t print) const {
  const QrDecodeOptions rest = without_threshold(options);
  for (const Run& run : runs_) {
    if (run.print == print && run.options == rest) return run.run;
  }
  return std::nullopt;
}

void QrRunMemo::add_run(const QrDecodeOptions& options, uint64_t print, const QrRun& run) {
  runs_.push_back(Run{.options = without_threshold(options), .print = print, .run = run});
}

std::optional<QrOutcome> QrRunMemo::find(const QrFinderSet& set, int version, bool mirrored,
                                         int narrow_window, bool refined) const {
  float centres[6];
  centres_of(set, centres);
  for (const Read& read : reads_) {
    if (read.version == version && read.mirrored == mirrored &&
        read.narrow_window == narrow_window && read.refined == refined &&
        std::equal(centres, centres + 6, read.centres)) {
      return read.outcome;
    }
  }
  return std::nullopt;
}

void QrRunMemo::add(const QrFinderSet& set, int version, bool mirrored, int narrow_window,
                    bool refined, QrOutcome outcome) {
  Read read{.centres = {},
            .version = version,
            .mirrored = mirrored,
            .narrow_window = narrow_window,
            .refined = refined,
            .outcome = outcome};
  centres_of(set, read.centres);
  reads_.push_back(read);
}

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

namespace {

// The run on planes made already: finder location and the reads, or the
// finder corners. *repaired tells whether a failed location repaired the
// picture, the one step that binarises again with the run's threshold.
QrRun run_on_planes(QrDecoder* decoder, const QrDecodeOptions& options, QrRunMemo* memo,
                    bool* repaired) {
  QrImage* image = &decoder->image;
  if (options.finder_corners) return run_finder_corners(decoder, options);

  QrRun run;
  QrFinderSets located = qr_locate_finder_sets(decoder, options.locate);
  run.centres = located.centres;
  run.outcome = located.outcome;
  run.light_cores = located.light_cores;
  if (located.sets.empty()) {
    if (!options.locate_repair) return run;
    *repaired = repair(image, located.failed, options.threshold);
    if (!*repaired) return run;
    located = qr_locate_finder_sets(decoder, options.locate);
    run.centres = std::max(run.centres, located.centres);
    run.light_cores = run.light_cores || located.light_cores;
    run.outcome = qr_further_outcome(run.outcome, located.outcome);
    if (located.sets.empty()) return run;
  }
  run.outcome = QrOutcome::kNoFormatInformation;
  GridTablePtr table;
  // A deskew made the grey plane anew.
  QrRunMemo* const known = image->rotated == 0 ? memo : nullptr;
  const bool mirrored = options.read.mirrored;
  const int narrow = options.grey_narrow_window;
  const bool refine = options.refine_by_contrast;
  for (const ReadCandidate& read : read_candidates(located.sets, options)) {
    const QrFinderSet& set = located.sets[read.set];
    QrOutcome outcome = QrOutcome::kNoFormatInformation;
    if (!read.grey) {
      outcome = read_symbol(decoder, &table, set, read.version, options.read);
    } else if (const std::optional<QrOutcome> before =
                   known != nullptr ? known->find(set, read.version, mirrored, narrow, refine)
                                    : std::nullopt) {
      outcome = *before;
    } else {
      outcome = read_symbol_grey(decoder, set, read.version, mirrored, narrow, refine);
      if (known != nullptr && outcome != QrOutcome::kOk) {
        known->add(set, read.version, mirrored, narrow, refine, outcome);
      }
    }
    if (outcome == QrOutcome::kOk) {
      run.outcome = outcome;
      run.result_count = qr_decoder_result_count(*decoder);
      return run;
    }
    run.outcome = qr_further_outcome(run.outcome, outcome);
  }
  return run;
}

}  // namespace

QrRun qr_decode_symbol(QrDecoder* decoder, const QrDecodeOptions& options, QrRunMemo* memo) {
  QrImage* image = &decoder->image;
  if (options.tile_count >= 1 && options.tile_count <= kQrMaxTilesPerSide) {
    image->tile_count = options.tile_count;
  }
  QrRunMemo* const known = image->rotated == 0 ? memo : nullptr;
  if (known == nullptr || !known->take(image, options.threshold)) {
    binarize(image, options.threshold);
  }
  if (known != nullptr) known->keep(*image, options.threshold);
  // The planes' print only where a run may end as a held one or be held.
  const bool looked_up = known != nullptr && known->holds_run_like(options);
  const bool held = known != nullptr && known->keeps_runs();
  const uint64_t print = looked_up || held ? plane_print(*image) : 0;
  if (looked_up) {
    if (const std::optional<QrRun> before = known->find_run(options, print)) return *before;
  }
  bool repaired = false;
  const QrRun run = run_on_planes(decoder, options, known, &repaired);
  if (held && run.result_count == 0 && !repaired) known->add_run(options, print, run);
  return run;
}

}  // namespace qrscan
