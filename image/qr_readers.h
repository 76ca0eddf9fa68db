// The three picture readers. Each fills the image's size, grey plane and binary
// plane, storing the picture's bottom row as row 0; on any failure it leaves no
// plane behind.
//
// Two sets of entries: the qr_load_* readers of the strict decode (chosen by
// the file name, 1 or 0, grey or three-component JPEGs only, alpha dropped),
// and qr_read_picture, which chooses the reader by the file's signature, takes
// every colour model the formats define and says why it failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qr_limits.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"

namespace qrscan {

int qr_load_bmp(QrImage* image, const char* path);
int qr_load_png(QrImage* image, const char* path);
int qr_load_jpeg(QrImage* image, const char* path);

// Which colours a reader converts, and how.
//  kStrict: the strict decode's readers. A PNG's alpha is dropped with the
//  colours left as they are; a JPEG must decode to three components.
//  kFull: every colour model. A PNG's alpha (or transparent colour) is
//  composited over white; a JPEG may be grey, YCbCr, RGB, CMYK or YCCK
//  (Adobe's inverted CMYK when the file carries Adobe's marker).
// Pictures both take give the same plane either way.
enum class QrColourRules : uint8_t { kStrict, kFull };

QrOutcome qr_read_bmp(QrImage* image, const char* path);
QrOutcome qr_read_png(QrImage* image, const char* path, QrColourRules rules);
QrOutcome qr_read_jpeg(QrImage* image, const char* path, QrColourRules rules);

enum class QrPictureKind : uint8_t { kNone, kPng, kBmp, kJpeg };

// The picture format whose signature the first bytes of a file carry: PNG's
// eight bytes, JPEG's start-of-image marker followed by a marker, BMP's "BM".
QrPictureKind qr_picture_kind(const uint8_t* head, size_t size);

// Reads the picture at path with the reader its signature names, whatever the
// name says, under the full colour rules. kCannotOpen when the file cannot be
// opened or read, kNotAPicture when it carries no signature the readers know
// (an empty file included); otherwise the reader's outcome.
QrOutcome qr_read_picture(QrImage* image, const char* path);

}  // namespace qrscan
