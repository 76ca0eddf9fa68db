#include "decoder/qr_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/qr_numeric.h"
#include "decoder/qr_tolerant.h"
#include "image/qr_readers.h"

namespace qrscan {

namespace {

int decode_file(const char* path, unsigned char** out, QrDecodeDetails* details,
                bool tolerant = false) {
  if (path == nullptr || out == nullptr) return 0;
  const QrReaderKind kind = qr_reader_for_path(path);
  if (kind == QrReaderKind::kNone) return 0;
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder) return 0;
  int loaded = 0;
  switch (kind) {
    case QrReaderKind::kPng:
      loaded = qr_load_png(&decoder->image, path);
      break;
    case QrReaderKind::kBmp:
      loaded = qr_load_bmp(&decoder->image, path);
      break;
    case QrReaderKind::kJpeg:
      loaded = qr_load_jpeg(&decoder->image, path);
      break;
    case QrReaderKind::kNone:
      break;
  }
  if (loaded != 1) return 0;
  if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
  return qr_decode_loaded(decoder.get(), out, details);
}

int decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                unsigned char** out, QrDecodeDetails* details, bool tolerant = false) {
  if (out == nullptr) return 0;
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder) return 0;
  if (qr_image_from_grey(&decoder->image, pixels, width, height, row_stride) != 1) return 0;
  if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
  return qr_decode_loaded(decoder.get(), out, details);
}

}  // namespace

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

}  // namespace qrscan

extern "C" int qr_decode_file(const char* path, unsigned char** out) {
  return qrscan::qr_no_throw([&] { return qrscan::decode_file(path, out, nullptr); });
}

extern "C" int qr_decode_file_details(const char* path, unsigned char** out,
                                      QrDecodeDetails* details) {
  return qrscan::qr_no_throw([&] { return qrscan::decode_file(path, out, details); });
}

extern "C" int qr_decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                              unsigned char** out) {
  return qrscan::qr_no_throw(
      [&] { return qrscan::decode_grey(pixels, width, height, row_stride, out, nullptr); });
}

extern "C" int qr_decode_grey_details(const unsigned char* pixels, int width, int height,
                                      int row_stride, unsigned char** out,
                                      QrDecodeDetails* details) {
  return qrscan::qr_no_throw(
      [&] { return qrscan::decode_grey(pixels, width, height, row_stride, out, details); });
}

extern "C" int qr_decode_file_tolerant(const char* path, unsigned char** out) {
  return qrscan::qr_no_throw([&] { return qrscan::decode_file(path, out, nullptr, true); });
}

extern "C" int qr_decode_file_tolerant_details(const char* path, unsigned char** out,
                                               QrDecodeDetails* details) {
  return qrscan::qr_no_throw([&] { return qrscan::decode_file(path, out, details, true); });
}

extern "C" int qr_decode_grey_tolerant(const unsigned char* pixels, int width, int height,
                                       int row_stride, unsigned char** out) {
  return qrscan::qr_no_throw(
      [&] { return qrscan::decode_grey(pixels, width, height, row_stride, out, nullptr, true); });
}

extern "C" int qr_decode_grey_tolerant_details(const unsigned char* pixels, int width, int height,
                                               int row_stride, unsigned char** out,
                                               QrDecodeDetails* details) {
  return qrscan::qr_no_throw(
      [&] { return qrscan::decode_grey(pixels, width, height, row_stride, out, details, true); });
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
