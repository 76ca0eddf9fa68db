/*
 * Turns a file, grey pixels or a picture view into decoded bytes, a byte count and a status. Each
 * internal entry checks its arguments, makes a decoder context, fills the context's working image
 * and then runs either the strict or the tolerant decode on it. These steps run inside one wrapper
 * that turns a failed allocation into an outcome and writes the status of a failed decode into the
 * details. The C functions at the end only choose strict or tolerant, pass the details or null,
 * and return the length. Internal outcomes become public statuses through a single switch, and two
 * further switches give those statuses their wording.
 */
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

QrDecodeResult decode_file(const char* path, unsigned char** out, QrDecodeDetails* details,
                           bool tolerant) {
  // A missing path and a missing out pointer are both reported as kCannotOpen, before anything is
  // allocated.
  if (path == nullptr || out == nullptr) return refused(QrOutcome::kCannotOpen);
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder) return refused(QrOutcome::kOutOfMemory);
  const QrOutcome read = qr_load_path(&decoder->image, path, tolerant);
  if (read != QrOutcome::kOk) return refused(read);
  // The flag has already chosen the reader in qr_load_path and now chooses the decode, so both
  // follow the same profile.
  if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
  return qr_decode_loaded(decoder.get(), out, details);
}

QrDecodeResult decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                           unsigned char** out, QrDecodeDetails* details, bool tolerant) {
  // Rows may be padded but not overlap: a width of 100 passes with a stride of 104 and is refused
  // with 99. As the width is at least 1, this also refuses zero and negative strides.
  if (out == nullptr || pixels == nullptr || width < 1 || height < 1 || row_stride < width) {
    return refused(QrOutcome::kNotAPicture);
  }
  // The limit is checked before the context is made, so an oversized picture costs no allocation.
  if (!qr_within_pixel_limit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    return refused(QrOutcome::kTooLarge);
  }
  QrDecoderPtr decoder = qr_make_decode_context();
  // The arguments were checked above, so a result other than 1 is reported as short memory.
  if (!decoder || qr_image_from_grey(&decoder->image, pixels, width, height, row_stride) != 1) {
    return refused(QrOutcome::kOutOfMemory);
  }
  if (tolerant) {
    // The source points at the caller's own pixels, which must therefore stay valid and unchanged
    // until the call returns.
    const QrGreySource source{pixels, width, height, row_stride};
    return qr_decode_loaded_tolerant(decoder.get(), out, details, {}, &source);
  }
  return qr_decode_loaded(decoder.get(), out, details);
}

// Memory that runs short anywhere in a decode ends it with kOutOfMemory; a
// failed decode leaves its status in the details.
template <class F>
QrDecodeResult guarded(QrDecodeDetails* details, F&& f) noexcept {
  // Only std::bad_alloc is caught. Because the function is noexcept, any other exception leaving f
  // would end the program.
  QrDecodeResult result;
  try {
    result = std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    result = refused(QrOutcome::kOutOfMemory);
  }
  // This also covers the refusals returned before a decode began, so the callers inside need not
  // fill in the details for them.
  if (result.length <= 0) qr_fail_details(details, result.outcome);
  return result;
}

}  // namespace

// The strict entries choose the reader by the name's ending; the tolerant ones
// by the file's signature, and read more colour models.
QrOutcome qr_load_path(QrImage* image, const char* path, bool tolerant) {
  if (path == nullptr) return QrOutcome::kCannotOpen;
  if (tolerant) return qr_read_picture(image, path);
  // The strict route decides by name alone: a path with another ending is refused as kNotAPicture
  // without the file being opened.
  switch (qr_reader_for_path(path)) {
    case QrReaderKind::kPng:
      return qr_read_png(image, path, QrColourRules::kStrict);
    case QrReaderKind::kBmp:
      return qr_read_bmp(image, path);
    case QrReaderKind::kJpeg:
      return qr_read_jpeg(image, path, QrColourRules::kStrict);
    case QrReaderKind::kNone:
      break;
  }
  return QrOutcome::kNotAPicture;
}

QrStatus qr_status_of(QrOutcome outcome) {
  // Several outcomes share a status, as when kNoFinderPatterns and kNoAcceptedTriple both become
  // QR_STATUS_NO_SYMBOL. There is no default label, so compilers that check enum switches can
  // point out an outcome added without a status.
  switch (outcome) {
    case QrOutcome::kOk:
      return QR_STATUS_OK;
    case QrOutcome::kCannotOpen:
      return QR_STATUS_CANNOT_OPEN;
    case QrOutcome::kNotAPicture:
    case QrOutcome::kUnsupportedPicture:
      return QR_STATUS_NOT_SUPPORTED;
    case QrOutcome::kCorruptPicture:
      return QR_STATUS_CORRUPT_PICTURE;
    case QrOutcome::kTooLarge:
      return QR_STATUS_TOO_LARGE;
    case QrOutcome::kNoFinderPatterns:
    case QrOutcome::kNoAcceptedTriple:
      return QR_STATUS_NO_SYMBOL;
    case QrOutcome::kNoFormatInformation:
      return QR_STATUS_FORMAT_INFORMATION;
    case QrOutcome::kVersion:
      return QR_STATUS_VERSION;
    case QrOutcome::kReedSolomon:
      return QR_STATUS_REED_SOLOMON;
    case QrOutcome::kDataStream:
      return QR_STATUS_DATA;
    case QrOutcome::kOutOfMemory:
      return QR_STATUS_OUT_OF_MEMORY;
  }
  return QR_STATUS_NO_SYMBOL;
}

void qr_fail_details(QrDecodeDetails* details, QrOutcome outcome) {
  if (details == nullptr) return;
  *details = QrDecodeDetails{};
  // A run can end with kOk and still have no bytes. That is reported as QR_STATUS_DATA, so a
  // failed decode does not carry the status ok.
  details->status = qr_status_of(outcome == QrOutcome::kOk ? QrOutcome::kDataStream : outcome);
}

QrDecodeResult qr_decode_path(const char* path, unsigned char** out, QrDecodeDetails* details,
                              bool tolerant) noexcept {
  return guarded(details, [&] { return decode_file(path, out, details, tolerant); });
}

QrDecodeResult qr_decode_pixels(const unsigned char* pixels, int width, int height, int row_stride,
                                unsigned char** out, QrDecodeDetails* details,
                                bool tolerant) noexcept {
  return guarded(details, [&] {
    return decode_grey(pixels, width, height, row_stride, out, details, tolerant);
  });
}

QrReaderKind qr_reader_for_path(const char* path) {
  if (path == nullptr) return QrReaderKind::kNone;
  const size_t n = std::strlen(path);
  // At least one character must stand before the ending: "a.png" has five bytes and is accepted,
  // ".png" has four and is not.
  if (n < 5) return QrReaderKind::kNone;
  const char* key = path + n - 4;
  if (std::strncmp(key, ".png", 4) == 0) return QrReaderKind::kPng;
  if (std::strncmp(key, ".bmp", 4) == 0) return QrReaderKind::kBmp;
  // Four bytes are compared, so ".jpeg" is recognised by "jpeg" without its dot.
  if (std::strncmp(key, ".jpg", 4) == 0 || std::strncmp(key, "jpeg", 4) == 0) {
    return QrReaderKind::kJpeg;
  }
  return QrReaderKind::kNone;
}

// Copies at most capacity - 1 bytes and ends them with a zero byte. With a capacity of 8, n = 7
// copies 7 bytes and returns 7; n = 10 also copies 7 but returns 8, so a return equal to the
// capacity tells the caller that the text was cut. When n is 0 or less, dest is left as it was.
// The capacity must be at least 1, which qr_decode_to_buffer checks.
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
  // Checked ahead of the conversion, so a call with nowhere to put the bytes does no work on the
  // picture.
  if (out == nullptr) {
    qr_fail_details(details, QrOutcome::kCannotOpen);
    return refused(QrOutcome::kCannotOpen);
  }
  return guarded(details, [&] {
    std::vector<uint8_t> grey;
    const QrOutcome converted = qr_grey_from_view(view, &grey);
    if (converted != QrOutcome::kOk) return refused(converted);
    QrDecoderPtr decoder = qr_make_decode_context();
    // The converted rows are packed, so the width serves as the stride.
    if (!decoder || qr_image_from_grey(&decoder->image, grey.data(), view.width, view.height,
                                       view.width) != 1) {
      return refused(QrOutcome::kOutOfMemory);
    }
    // Assigning a new vector gives the buffer back before the decode, where clear() would keep its
    // capacity. The working image must not point into the buffer by now, and for the same reason
    // the tolerant run below is given no grey source.
    grey = std::vector<uint8_t>();
    if (tolerant) return qr_decode_loaded_tolerant(decoder.get(), out, details);
    return qr_decode_loaded(decoder.get(), out, details);
  });
}

}  // namespace qrscan

// The block placed in *out comes from the C heap and is the caller's to release with free, as
// qr_decode_to_buffer does below.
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

// The tolerant entries differ from the strict ones only in the last argument, which switches both
// the reader and the decode.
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
  // Starts as null so that the free below is harmless when the decode hands out no block.
  unsigned char* block = nullptr;
  const int n = qr_decode_file(path, &block);
  const int result = qrscan::qr_copy_out(n, block, capacity, dest);
  std::free(block);
  return result;
}

extern "C" const char* qr_version_string(void) { return QRSCAN_VERSION; }

// The texts are string literals, so callers must not free or change them. The return after the
// switch serves values outside the enum, which a C caller can pass.
extern "C" const char* qr_status_text(QrStatus status) {
  switch (status) {
    case QR_STATUS_OK:
      return "ok";
    case QR_STATUS_CANNOT_OPEN:
      return "cannot open";
    case QR_STATUS_NOT_SUPPORTED:
      return "not a supported picture";
    case QR_STATUS_CORRUPT_PICTURE:
      return "corrupt picture";
    case QR_STATUS_TOO_LARGE:
      return "picture too large";
    case QR_STATUS_NO_SYMBOL:
      return "no symbol found";
    case QR_STATUS_FORMAT_INFORMATION:
      return "symbol found, format information unreadable";
    case QR_STATUS_VERSION:
      return "symbol found, version unreadable";
    case QR_STATUS_REED_SOLOMON:
      return "symbol found, too many errors to correct (Reed-Solomon)";
    case QR_STATUS_DATA:
      return "symbol found, data unreadable";
    case QR_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case QR_STATUS_INVALID_ARGUMENT:
      return "invalid argument";
  }
  return "unknown status";
}

// Has the same cases as qr_status_text, but gives words joined by underscores that suit a program,
// such as "no_symbol" for "no symbol found". A new status needs a case in both.
extern "C" const char* qr_status_code(QrStatus status) {
  switch (status) {
    case QR_STATUS_OK:
      return "ok";
    case QR_STATUS_CANNOT_OPEN:
      return "cannot_open";
    case QR_STATUS_NOT_SUPPORTED:
      return "not_supported";
    case QR_STATUS_CORRUPT_PICTURE:
      return "corrupt_picture";
    case QR_STATUS_TOO_LARGE:
      return "too_large";
    case QR_STATUS_NO_SYMBOL:
      return "no_symbol";
    case QR_STATUS_FORMAT_INFORMATION:
      return "format_information";
    case QR_STATUS_VERSION:
      return "version";
    case QR_STATUS_REED_SOLOMON:
      return "reed_solomon";
    case QR_STATUS_DATA:
      return "data";
    case QR_STATUS_OUT_OF_MEMORY:
      return "out_of_memory";
    case QR_STATUS_INVALID_ARGUMENT:
      return "invalid_argument";
  }
  return "unknown";
}
