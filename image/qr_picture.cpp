// Picture files by signature: the reader follows what the file holds, not
// what its name says.
#include <cstdio>
#include <cstring>

#include "image/qr_readers.h"

namespace qrscan {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Enough for the longest signature.
constexpr size_t kHeadSize = 8;

}  // namespace

QrPictureKind qr_picture_kind(const uint8_t* head, size_t size) {
  if (head == nullptr) return QrPictureKind::kNone;
  if (size >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) {
    return QrPictureKind::kPng;
  }
  // The start-of-image marker and the first byte of the marker after it.
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    return QrPictureKind::kJpeg;
  }
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return QrPictureKind::kBmp;
  return QrPictureKind::kNone;
}

QrOutcome qr_read_picture(QrImage* image, const char* path) {
  if (image == nullptr || path == nullptr) return QrOutcome::kCannotOpen;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return QrOutcome::kCannotOpen;
  uint8_t head[kHeadSize] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (read_error) return QrOutcome::kCannotOpen;
  switch (qr_picture_kind(head, got)) {
    case QrPictureKind::kPng:
      return qr_read_png(image, path, QrColourRules::kFull);
    case QrPictureKind::kJpeg:
      return qr_read_jpeg(image, path, QrColourRules::kFull);
    case QrPictureKind::kBmp:
      return qr_read_bmp(image, path);
    case QrPictureKind::kNone:
      break;
  }
  // A file cut inside the PNG signature is a damaged PNG rather than no picture.
  if (got > 1 && got < sizeof kPngSignature && std::memcmp(head, kPngSignature, got) == 0) {
    return QrOutcome::kCorruptPicture;
  }
  return QrOutcome::kNotAPicture;
}

}  // namespace qrscan
