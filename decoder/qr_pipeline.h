// One run of every decoding stage on the decoder's working image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/qr_options.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "locate/qr_finder.h"

namespace qrscan {

// What one run found: kOk and the new result count (1 for the first record),
// or where the furthest read stopped and a result count of 0. `centres` is the
// most finder centres one finder location of the run found (3 once a set of
// three was accepted): a picture where no location finds two rarely yields to
// a further attempt.
struct QrRun {
  QrOutcome outcome = QrOutcome::kNoFinderPatterns;
  int32_t result_count = 0;
  int32_t centres = 0;
  bool light_cores = false;  // a finder location refused a triple for light cores
};

// Of two outcomes, the one of the stage further down the pipeline: finder
// patterns, a triple, its version, the format information, the correction,
// the data stream, a decoded symbol.
QrOutcome qr_further_outcome(QrOutcome a, QrOutcome b);

// What the runs of one decode on the same grey plane hand on to the later
// runs there.
// - The binary plane and tile thresholds a threshold made, when the caller
//   asks for them to be kept: a later run with the same threshold and tiles
//   takes them over instead of making them again.
// - The reads from the grey plane: such a read depends on the plane, the
//   three finder centres, the version, whether the transpose is read too,
//   the narrow window and whether a map is refined by contrast,
//   and on nothing the runs' thresholds or finder searches change, so a later
//   run that hands on the same centres need not read them again.
// - Whole runs that repaired nothing: a run depends on the grey plane, the
//   binary plane and tile thresholds its threshold made, and the options
//   other than the threshold, so a later run whose threshold makes the same
//   planes (as both thresholds do on a picture of two grey levels) ends as
//   the earlier one did.
class QrRunMemo {
 public:
  // Where the read stopped, when it failed before.
  std::optional<QrOutcome> find(const QrFinderSet& set, int version, bool mirrored,
                                int narrow_window, bool refined) const;
  void add(const QrFinderSet& set, int version, bool mirrored, int narrow_window, bool refined,
           QrOutcome outcome);
  // Whether a failed run with these options, the threshold aside, is held.
  bool holds_run_like(const QrDecodeOptions& options) const;
  // The run with these options on planes of this print, when one failed.
  std::optional<QrRun> find_run(const QrDecodeOptions& options, uint64_t print) const;
  void add_run(const QrDecodeOptions& options, uint64_t print, const QrRun& run);
  // Whether the next run keeps the planes its threshold makes, and whether
  // it is held when it fails: only what a later run may take.
  void keep_planes(bool keep) { keep_planes_ = keep; }
  void keep_runs(bool keep) { keep_runs_ = keep; }
  bool keeps_runs() const { return keep_runs_; }
  // Keeps the image's planes when asked to, made with `threshold`.
  void keep(const QrImage& image, QrThreshold threshold);
  // Puts planes kept for the image's size, threshold and tiles into it and
  // lets them go; false when none were kept.
  bool take(QrImage* image, QrThreshold threshold);

 private:
  struct Read {
    float centres[6];
    int32_t version;
    bool mirrored;
    int32_t narrow_window;
    bool refined;
    QrOutcome outcome;
  };
  struct Run {
    QrDecodeOptions options;  // the threshold left out
    uint64_t print;
    QrRun run;
  };
  struct Planes {
    QrThreshold threshold = QrThreshold::kTiles;
    int32_t tile_count = 0;
    std::vector<uint8_t> binary;
    std::vector<uint8_t> tile_threshold;
  };
  std::vector<Read> reads_;
  std::vector<Run> runs_;
  bool keep_planes_ = false;
  bool keep_runs_ = false;
  Planes planes_;
};

// With `memo`, the run takes over the planes it keeps for its threshold
// instead of making them, ends as a run it holds ended, or has its grey reads
// skip those it holds, taking the outcome found before; what fails is added.
// Only while the run reads the grey plane as loaded (not deskewed).
QrRun qr_decode_symbol(QrDecoder* decoder, const QrDecodeOptions& options = kQrStrictOptions,
                       QrRunMemo* memo = nullptr);

}  // namespace qrscan
