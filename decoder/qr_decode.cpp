#include "decoder/qr_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/qr_limits.h"
#include "decoder/qr_tolerant.h"
#include "image/qr_readers.h"

namespace qrscan {

namespace {

QrDecodeResult refused(QrOutcome why) { return QrDecodeResult{.outcome = why}; }

// The strict entries choose the reader by the name's ending; the tolerant ones
// by the file's signature, and read more colour models.
QrDecodeResult decode_file(const char* path, unsigned char** out, QrDecodeDetails* details,
                           bool tolerant) {
  if (path == nullptr || out == nullptr) return refused(QrOutcome::kCannotOpen);
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder) return refused(QrOutcome::kOutOfMemory);
  if (tolerant) {
    const QrOutcome read = qr_read_picture(&decoder->image, path);
    if (read != QrOutcome::kOk) return refused(read);
    return qr_decode_loaded_tolerant(decoder.get(), out, details);
  }
  QrOutcome read = QrOutcome::kNotAPicture;
  switch (qr_reader_for_path(path)) {
    case QrReaderKind::kPng:
      read = qr_read_png(&decoder->image, path, QrColourRules::kStrict);
      break;
    case QrReaderKind::kBmp:
      read = qr_read_bmp(&decoder->image, path);
      break;
    case QrReaderKind::kJpeg:
      read = qr_read_jpeg(&decoder->image, path, QrColourRules::kStrict);
      break;
    case QrReaderKind::kNone:
      break;
  }
  if (read != QrOutcome::kOk) return refused(read);
  return qr_decode_loaded(decoder.get(), out, details);
}

QrDecodeResult decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                           unsigned char** out, QrDecodeDetails* details, bool tolerant) {
  if (out == nullptr || pixels == nullptr || width < 1 || height < 1 || row_stride < width) {
    return refused(QrOutcome::kNotAPicture);
  }
  if (!qr_within_pixel_limit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    return refused(QrOutcome::kTooLarge);
  }
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder || qr_image_from_grey(&decoder->image, pixels, width, height, row_stride) != 1) {
    return refused(QrOutcome::kOutOfMemory);
  }
  if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
  return qr_decode_loaded(decoder.get(), out, details);
}

// Memory that runs short anywhere in a decode ends it with kOutOfMemory.
template <class F>
QrDecodeResult guarded(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return refused(QrOutcome::kOutOfMemory);
  }
}

}  // namespace

QrDecodeResult qr_decode_path(const char* path, unsigned char** out, QrDecodeDetails* details,
                              bool tolerant) noexcept {
  return guarded([&] { return decode_file(path, out, details, tolerant); });
}

QrDecodeResult qr_decode_pixels(const unsigned char* pixels, int width, int height, int row_stride,
                                unsigned char** out, QrDecodeDetails* details,
                                bool tolerant) noexcept {
  return guarded(
      [&] { return decode_grey(pixels, width, height, row_stride, out, details, tolerant); });
}

QrReaderKind qr_reader_for_path(const char* path) {
  if (path == nullptr) return QrReaderKind::kNone;
  const size_t n = std::strlen(path);
  if (n < 5) return QrReaderKind::kNone;
  const char* key = path + n - 4;
  if (std::strncmp(key, ".png", 4) == 0) return QrReaderKind::kPng;
  if (std::strncmp(key, ".bmp", 4) == 0) return QrReaderKind::kBmp;
  if (std::strncmp(key, ".jpg", 4) == 0 || std::strncmp(key, "jpeg", 4) == 0) {
    return QrReaderKind::kJpeg;
  }
  return QrReaderKind::kNone;
}

int qr_copy_out(int n, const unsigned char* block, int capacity, char* dest) {
  if (n > 0 && block != nullptr) {
    const int k = std::min(n, capacity - 1);
    std::memcpy(dest, block, static_cast<size_t>(k));
    dest[k] = '\0';
  }
  return n < capacity ? n : capacity;
}

QrDecodeResult qr_decode_view(const QrImageView& view, unsigned char** out,
                              QrDecodeDetails* details, bool tolerant) noexcept {
  if (out == nullptr) return refused(QrOutcome::kCannotOpen);
  return guarded([&] {
    std::vector<uint8_t> grey;
    const QrOutcome converted = qr_grey_from_view(view, &grey);
    if (converted != QrOutcome::kOk) return refused(converted);
    QrDecoderPtr decoder = qr_make_decode_context();
    if (!decoder || qr_image_from_grey(&decoder->image, grey.data(), view.width, view.height,
                                       view.width) != 1) {
      return refused(QrOutcome::kOutOfMemory);
    }
    grey = std::vector<uint8_t>();
    if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
    return qr_decode_loaded(decoder.get(), out, details);
  });
}

}  // namespace qrscan

extern "C" int qr_decode_file(const char* path, unsigned char** out) {
  return qrscan::qr_decode_path(path, out, nullptr, false).length;
}

extern "C" int qr_decode_file_details(const char* path, unsigned char** out,
                                      QrDecodeDetails* details) {
  return qrscan::qr_decode_path(path, out, details, false).length;
}

extern "C" int qr_decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                              unsigned char** out) {
  return qrscan::qr_decode_pixels(pixels, width, height, row_stride, out, nullptr, false).length;
}

extern "C" int qr_decode_grey_details(const unsigned char* pixels, int width, int height,
                                      int row_stride, unsigned char** out,
                                      QrDecodeDetails* details) {
  return qrscan::qr_decode_pixels(pixels, width, height, row_stride, out, details, false).length;
}

extern "C" int qr_decode_file_tolerant(const char* path, unsigned char** out) {
  return qrscan::qr_decode_path(path, out, nullptr, true).length;
}

extern "C" int qr_decode_file_tolerant_details(const char* path, unsigned char** out,
                                               QrDecodeDetails* details) {
  return qrscan::qr_decode_path(path, out, details, true).length;
}

extern "C" int qr_decode_grey_tolerant(const unsigned char* pixels, int width, int height,
                                       int row_stride, unsigned char** out) {
  return qrscan::qr_decode_pixels(pixels, width, height, row_stride, out, nullptr, true).length;
}

extern "C" int qr_decode_grey_tolerant_details(const unsigned char* pixels, int width, int height,
                                               int row_stride, unsigned char** out,
                                               QrDecodeDetails* details) {
  return qrscan::qr_decode_pixels(pixels, width, height, row_stride, out, details, true).length;
}

extern "C" int qr_decode_to_buffer(const char* path, int capacity, char* dest) {
  if (dest == nullptr || capacity < 1) return 0;
  unsigned char* block = nullptr;
  const int n = qr_decode_file(path, &block);
  const int result = qrscan::qr_copy_out(n, block, capacity, dest);
  std::free(block);
  return result;
}

extern "C" const char* qr_version_string(void) { return QRSCAN_VERSION; }
