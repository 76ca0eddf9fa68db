// The decode entry's internal pieces, exposed for the tests and the tools.
#pragma once

#include "core/qr_outcome.h"
#include "decoder/qr_decode_run.h"
#include "image/qr_image_view.h"
#include "qrscan/qrscan.h"

namespace qrscan {

enum class QrReaderKind { kNone, kPng, kBmp, kJpeg };

// The reader chosen by the last four bytes of the path (case-sensitive);
// kNone for any other ending or a path shorter than five bytes.
QrReaderKind qr_reader_for_path(const char* path);

// The internal decode entries: the picture at path (chosen by its name), or
// grey pixels in memory, top row first, strict or tolerant. Bytes, details and
// ownership as for the public entries; besides the byte count, where the
// decode stopped when nothing was decoded.
QrDecodeResult qr_decode_path(const char* path, unsigned char** out, QrDecodeDetails* details,
                              bool tolerant) noexcept;
QrDecodeResult qr_decode_pixels(const unsigned char* pixels, int width, int height, int row_stride,
                                unsigned char** out, QrDecodeDetails* details,
                                bool tolerant) noexcept;

// Fills the working image from the picture at path: by its signature with
// the tolerant colour rules, or by its name's ending with the strict ones.
QrOutcome qr_load_path(QrImage* image, const char* path, bool tolerant);

// The public status of an internal outcome: the one place where the two meet.
QrStatus qr_status_of(QrOutcome outcome);

// The details of a failed decode: cleared, with the status of the outcome.
void qr_fail_details(QrDecodeDetails* details, QrOutcome outcome);

// The copy-out rule of qr_decode_to_buffer for a decode that returned n and
// handed out block (null when n <= 0).
int qr_copy_out(int n, const unsigned char* block, int capacity, char* dest);

// Decodes a picture in memory in any of the pixel formats: converted to grey
// (see qr_grey_from_view), then run as the grey entries run, strict or
// tolerant. Results and ownership as for qr_decode_grey; the outcome says why
// a picture was refused or where its decode stopped.
QrDecodeResult qr_decode_view(const QrImageView& view, unsigned char** out,
                              QrDecodeDetails* details, bool tolerant) noexcept;

}  // namespace qrscan
