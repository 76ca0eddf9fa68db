// The decode entry's internal pieces, exposed for the tests and the tools.
#pragma once

#include "decoder/qr_decode_run.h"
#include "qrscan/qrscan.h"

namespace qrscan {

enum class QrReaderKind { kNone, kPng, kBmp, kJpeg };

// The reader chosen by the last four bytes of the path (case-sensitive);
// kNone for any other ending or a path shorter than five bytes.
QrReaderKind qr_reader_for_path(const char* path);

// The copy-out rule of qr_decode_to_buffer for a decode that returned n and
// handed out block (null when n <= 0).
int qr_copy_out(int n, const unsigned char* block, int capacity, char* dest);

}  // namespace qrscan
