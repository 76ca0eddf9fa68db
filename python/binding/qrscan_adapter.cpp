// The adapter over the library's internal entries: one symbol per picture,
// the outcome of the run as its status, the finder centres as its position.
#include "qrscan_adapter.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/qr_limits.h"
#include "core/qr_outcome.h"
#include "decoder/qr_decode.h"
#include "decoder/qr_decode_run.h"
#include "image/qr_image_view.h"
#include "image/qr_readers.h"

namespace qrscan_python {

using namespace qrscan;

namespace {

// The codes of the library's public statuses; the internal outcomes are finer
// in two places, which the codes do not tell apart.
const char* status_code(QrOutcome outcome) {
  switch (outcome) {
    case QrOutcome::kOk:
      return "ok";
    case QrOutcome::kCannotOpen:
      return "cannot_open";
    case QrOutcome::kNotAPicture:
    case QrOutcome::kUnsupportedPicture:
      return "not_supported";
    case QrOutcome::kCorruptPicture:
      return "corrupt_picture";
    case QrOutcome::kTooLarge:
      return "too_large";
    case QrOutcome::kNoFinderPatterns:
    case QrOutcome::kNoAcceptedTriple:
      return "no_symbol";
    case QrOutcome::kNoFormatInformation:
      return "format_information";
    case QrOutcome::kVersion:
      return "version";
    case QrOutcome::kReedSolomon:
      return "reed_solomon";
    case QrOutcome::kDataStream:
      return "data";
    case QrOutcome::kOutOfMemory:
      return "out_of_memory";
  }
  return "unknown";
}

// The outcomes that say the picture itself could not be had.
bool is_unreadable(QrOutcome outcome) {
  switch (outcome) {
    case QrOutcome::kCannotOpen:
    case QrOutcome::kNotAPicture:
    case QrOutcome::kUnsupportedPicture:
    case QrOutcome::kCorruptPicture:
    case QrOutcome::kTooLarge:
    case QrOutcome::kOutOfMemory:
      return true;
    default:
      return false;
  }
}

void set_status(Decoded* decoded, QrOutcome outcome) {
  decoded->status = status_code(outcome);
  decoded->text = qr_outcome_text(outcome);
  decoded->unreadable = is_unreadable(outcome);
}

struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

Point point(const float p[2]) { return Point{.x = p[0], .y = p[1]}; }

Symbol symbol_from(const unsigned char* block, int length, const QrDecodeDetails& d) {
  Symbol s;
  s.bytes.assign(reinterpret_cast<const char*>(block), static_cast<size_t>(length));
  s.version = d.version;
  s.level = d.ec_level;
  s.mask = d.mask;
  s.finders[0] = point(d.finder_top_left);
  s.finders[1] = point(d.finder_top_right);
  s.finders[2] = point(d.finder_bottom_left);
  s.module_size = d.module_size;
  s.erased_modules = d.erased_modules;
  s.deskewed = d.deskewed != 0;
  s.eci = d.eci;
  s.structured_append = d.structured_append != 0;
  s.sa_position = d.sa_position;
  s.sa_total = d.sa_total;
  s.sa_parity = d.sa_parity;
  s.fnc1 = d.fnc1;
  s.fnc1_application = d.fnc1_application;
  return s;
}

// Runs one of the internal entries and turns what it hands back into a
// record: the symbol on success, else the outcome.
template <class Entry>
Decoded run(Entry&& entry) {
  Decoded decoded;
  unsigned char* raw = nullptr;
  QrDecodeDetails details{};
  const QrDecodeResult result = entry(&raw, &details);
  const std::unique_ptr<unsigned char, FreeBlock> block(raw);
  if (result.length > 0 && block) {
    decoded.symbols.push_back(symbol_from(block.get(), result.length, details));
    return decoded;
  }
  set_status(&decoded, result.outcome == QrOutcome::kOk ? QrOutcome::kDataStream : result.outcome);
  return decoded;
}

// The negative of a top-row-first grey plane, decoded as the grey entry does.
Decoded decode_negative(std::vector<uint8_t>* grey, int width, int height, bool tolerant) {
  for (uint8_t& v : *grey) v = static_cast<uint8_t>(255 - v);
  return run([&](unsigned char** out, QrDecodeDetails* details) {
    return qr_decode_pixels(grey->data(), width, height, width, out, details, tolerant);
  });
}

// The grey plane of the file at path, top row first, read as the profile
// reads it: by the name's ending under the strict colour rules, or by the
// file's signature under the full ones.
QrOutcome read_grey(const char* path, bool strict, std::vector<uint8_t>* grey, int* width,
                    int* height) {
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder) return QrOutcome::kOutOfMemory;
  QrImage& image = decoder->image;
  QrOutcome read = QrOutcome::kNotAPicture;
  if (!strict) {
    read = qr_read_picture(&image, path);
  } else {
    switch (qr_reader_for_path(path)) {
      case QrReaderKind::kPng:
        read = qr_read_png(&image, path, QrColourRules::kStrict);
        break;
      case QrReaderKind::kBmp:
        read = qr_read_bmp(&image, path);
        break;
      case QrReaderKind::kJpeg:
        read = qr_read_jpeg(&image, path, QrColourRules::kStrict);
        break;
      case QrReaderKind::kNone:
        break;
    }
  }
  if (read != QrOutcome::kOk) return read;
  const auto w = static_cast<size_t>(image.width);
  grey->resize(w * static_cast<size_t>(image.height));
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(grey->data() + static_cast<size_t>(image.height - 1 - row) * w,
                image.grey + static_cast<size_t>(row) * w, w);
  }
  *width = image.width;
  *height = image.height;
  return QrOutcome::kOk;
}

bool wants_negative(const Decoded& decoded, const Request& request) {
  return decoded.symbols.empty() && !decoded.unreadable && request.try_invert;
}

Decoded out_of_memory() {
  Decoded decoded;
  set_status(&decoded, QrOutcome::kOutOfMemory);
  return decoded;
}

}  // namespace

Capabilities capabilities() { return Capabilities{.several_symbols = false, .corners = false}; }

const char* library_version() { return qr_version_string(); }

int64_t max_pixels() { return kQrMaxPixels; }

Decoded decode_file(const char* path, const Request& request) noexcept {
  try {
    const bool tolerant = !request.strict;
    Decoded decoded = run([&](unsigned char** out, QrDecodeDetails* details) {
      return qr_decode_path(path, out, details, tolerant);
    });
    if (!wants_negative(decoded, request)) return decoded;
    std::vector<uint8_t> grey;
    int width = 0;
    int height = 0;
    if (read_grey(path, request.strict, &grey, &width, &height) != QrOutcome::kOk) return decoded;
    Decoded negative = decode_negative(&grey, width, height, tolerant);
    return negative.symbols.empty() ? decoded : negative;
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Decoded decode_pixels(const Pixels& pixels, const Request& request) noexcept {
  try {
    Decoded decoded;
    if (pixels.width > INT_MAX || pixels.height > INT_MAX || pixels.stride > INT_MAX ||
        pixels.width * pixels.height > kQrMaxPixels) {
      set_status(&decoded, QrOutcome::kTooLarge);
      return decoded;
    }
    const bool tolerant = !request.strict;
    const QrImageView view{.data = pixels.data,
                           .width = static_cast<int>(pixels.width),
                           .height = static_cast<int>(pixels.height),
                           .stride = static_cast<int>(pixels.stride),
                           .format = pixels.channels == 1   ? QR_PIXEL_GREY
                                     : pixels.channels == 3 ? QR_PIXEL_RGB
                                     : pixels.channels == 4 ? QR_PIXEL_RGBA
                                                            : -1};
    // Grey pixels go straight to the grey entry, which copies them once.
    decoded = run([&](unsigned char** out, QrDecodeDetails* details) {
      return view.format == QR_PIXEL_GREY ? qr_decode_pixels(view.data, view.width, view.height,
                                                             view.stride, out, details, tolerant)
                                          : qr_decode_view(view, out, details, tolerant);
    });
    if (!wants_negative(decoded, request)) return decoded;
    std::vector<uint8_t> grey;
    if (qr_grey_from_view(view, &grey) != QrOutcome::kOk) return decoded;
    Decoded negative = decode_negative(&grey, view.width, view.height, tolerant);
    return negative.symbols.empty() ? decoded : negative;
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace qrscan_python
