// One run of every decoding stage on the decoder's working image.
#pragma once

#include <cstdint>

#include "core/qr_options.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"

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

QrRun qr_decode_symbol(QrDecoder* decoder, const QrDecodeOptions& options = kQrStrictOptions);

}  // namespace qrscan
