// The decode entry's internal pieces, exposed for the tests and the tools.
#pragma once

#include <cstddef>
#include <memory>

#include "core/qr_outcome.h"
#include "core/qr_records.h"
#include "image/qr_image_view.h"
#include "qrscan/qrscan.h"

namespace qrscan {

enum class QrReaderKind { kNone, kPng, kBmp, kJpeg };

// The reader chosen by the last four bytes of the path (case-sensitive);
// kNone for any other ending or a path shorter than five bytes.
QrReaderKind qr_reader_for_path(const char* path);

// Frees a decode context together with its working image.
struct QrDecoderDeleter {
  void operator()(QrDecoder* decoder) const;
};
using QrDecoderPtr = std::unique_ptr<QrDecoder, QrDecoderDeleter>;

// A context for one decode: marked in use, with an empty working image and no
// results; null without memory.
QrDecoderPtr qr_make_decode_context();

// Runs the pipeline on a context whose working image a reader has filled, and
// the median-filtered second run when the first finds nothing; copies result 0
// out as qr_decode_file does. Frees nothing of the context. Without
// median_retry the first run is the only one.
int qr_decode_loaded(QrDecoder* decoder, unsigned char** out, QrDecodeDetails* details,
                     bool median_retry = true);

// The copy-out rule of qr_decode_to_buffer for a decode that returned n and
// handed out block (null when n <= 0).
int qr_copy_out(int n, const unsigned char* block, int capacity, char* dest);

// Stores a top-row-first grey picture bottom row first into the image, with a
// binary plane cleared to light. Returns 1, or 0 for bad sizes or no memory.
int qr_image_from_grey(QrImage* image, const unsigned char* pixels, int width, int height,
                       int row_stride);

// Decodes a picture in memory in any of the pixel formats: converted to grey
// (see qr_grey_from_view), then run as the grey entries run, strict or
// tolerant. Results and ownership as for qr_decode_grey. *why, when given,
// receives kOk once the picture was taken (whether or not a symbol decoded),
// or why the picture was refused.
int qr_decode_view(const QrImageView& view, unsigned char** out, QrDecodeDetails* details,
                   bool tolerant, QrOutcome* why = nullptr);

}  // namespace qrscan
