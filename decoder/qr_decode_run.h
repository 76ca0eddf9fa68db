// One decode of a loaded picture: the context that owns it, the pipeline's
// run and median-filtered second run, and the copy-out of the first result.
#pragma once

#include <memory>

#include "core/qr_options.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "decoder/qr_pipeline.h"
#include "qrscan/qrscan.h"

namespace qrscan {

// Frees a decode context together with its working image.
struct QrDecoderDeleter {
  void operator()(QrDecoder* decoder) const;
};
using QrDecoderPtr = std::unique_ptr<QrDecoder, QrDecoderDeleter>;

// A context for one decode: marked in use, with an empty working image and no
// results; null without memory.
QrDecoderPtr qr_make_decode_context();

// What a decode hands back besides the bytes: kOk and their count, or where
// it stopped and 0. `centres` is the most finder centres one finder location
// found.
struct QrDecodeResult {
  QrOutcome outcome = QrOutcome::kNoFinderPatterns;
  int32_t length = 0;
  int32_t centres = 0;
  // Whether a finder location refused a triple for light cores.
  bool light_cores = false;
};

// Runs the pipeline with the options on a context whose working image a
// reader has filled, and, with options.median_retry, the median-filtered
// second run when the first finds nothing; copies result 0 out as
// qr_decode_file does (a block of length bytes and a zero into *out, the
// details when not null). Frees nothing of the context.
// With `memo`, the first run hands on and takes over what the runs on the
// same grey plane found (see qr_decode_symbol); the median-filtered run reads
// another plane and leaves it alone.
QrDecodeResult qr_decode_loaded(QrDecoder* decoder, unsigned char** out, QrDecodeDetails* details,
                                const QrDecodeOptions& options = kQrStrictOptions,
                                QrRunMemo* memo = nullptr);

// The symbol's four outer corners in the picture as read, top row first (the
// deskew undone), in the order of QrDecodeDetails::corners.
void qr_symbol_corners(const QrSymbol& symbol, const QrImage& image, float corners[4][2]);

// Stores a top-row-first grey picture bottom row first into the image, with a
// binary plane cleared to light. Returns 1, or 0 for bad sizes or no memory.
int qr_image_from_grey(QrImage* image, const unsigned char* pixels, int width, int height,
                       int row_stride);

}  // namespace qrscan
