// The adapter over the library's public entries: every symbol of a picture
// with its corners, the options record, the status and its text.
#include "qrscan_adapter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qrscan/qrscan.h"

namespace qrscan_python {

namespace {

// The most results one call asks for, as the options record allows.
constexpr int kMostSymbols = 256;
// The pixel limit the library's entries refuse above.
constexpr int64_t kMostPixels = int64_t{1} << 28;

// The statuses that say the picture itself could not be had.
bool is_unreadable(QrStatus status) {
  // A status not listed here counts as a readable picture without a result, so a new status for a
  // failed load must be added to the list.
  switch (status) {
    case QR_STATUS_CANNOT_OPEN:
    case QR_STATUS_NOT_SUPPORTED:
    case QR_STATUS_CORRUPT_PICTURE:
    case QR_STATUS_TOO_LARGE:
    case QR_STATUS_OUT_OF_MEMORY:
    case QR_STATUS_INVALID_ARGUMENT:
      return true;
    default:
      return false;
  }
}

// Sets the three fields together so they cannot disagree. Successful decodes skip it and keep the
// "ok" defaults of Decoded.
void set_status(Decoded* decoded, QrStatus status) {
  decoded->status = qr_status_code(status);
  decoded->text = qr_status_text(status);
  decoded->unreadable = is_unreadable(status);
}

// The strict profile runs as defined, plus only what the caller asks for by
// name (the negative); the tolerant one with every attempt.
QrOptions options_for(const Request& request) {
  // Starting from the library's defaults leaves valid values in the options not set below.
  QrOptions options = qr_options_default();
  options.profile = request.strict ? QR_PROFILE_STRICT : QR_PROFILE_TOLERANT;
  options.try_invert = request.try_invert ? 1 : 0;
  options.try_mirror = request.strict ? 0 : 1;
  options.try_downscale = request.strict ? 0 : 1;
  // 0 becomes 256, 5 stays 5 and 1000 is cut to 256.
  options.max_symbols =
      request.max_symbols <= 0 ? kMostSymbols : std::min(request.max_symbols, kMostSymbols);
  return options;
}

Point point(const float p[2]) { return Point{.x = p[0], .y = p[1]}; }

// Copies everything out of the library's record, so the caller may free it afterwards. The caller
// must have checked that bytes is not null and length is positive.
Symbol symbol_from(const QrResult& r) {
  const QrDecodeDetails& d = r.details;
  Symbol s;
  // The explicit length keeps zero bytes inside the payload.
  s.bytes.assign(reinterpret_cast<const char*>(r.bytes), static_cast<size_t>(r.length));
  s.version = d.version;
  s.level = d.ec_level;
  s.mask = d.mask;
  for (int i = 0; i < 4; ++i) s.corners[i] = point(d.corners[i]);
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

// The block is released with free, which unique_ptr's default delete would not match.
struct FreeBlock {
  void operator()(unsigned char* block) const { std::free(block); }
};

// Carries the count because qr_results_free needs it along with the pointer; unique_ptr does not
// call the deleter for a null pointer.
struct ResultsDeleter {
  int count = 0;
  void operator()(QrResult* results) const { qr_results_free(results, count); }
};

// Runs one decode-all call and turns its outcome into a Decoded. entry receives the addresses of
// the result pointer and the count, and returns the status.
template <class Entry>
Decoded run(Entry&& entry) {
  Decoded decoded;
  QrResult* raw = nullptr;
  int count = 0;
  const QrStatus status = entry(&raw, &count);
  // Takes ownership before the status is looked at, so the results are freed on the error return
  // and also when copying a symbol throws.
  const std::unique_ptr<QrResult, ResultsDeleter> results(raw, ResultsDeleter{count});
  // An OK status without results is reported as no symbol, so the caller does not get "ok" for a
  // null array.
  if (status != QR_STATUS_OK || !results) {
    set_status(&decoded, status == QR_STATUS_OK ? QR_STATUS_NO_SYMBOL : status);
    return decoded;
  }
  decoded.symbols.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Entries without a payload are skipped, as symbol_from needs both a pointer and a length.
    if (raw[i].length > 0 && raw[i].bytes != nullptr)
      decoded.symbols.push_back(symbol_from(raw[i]));
  }
  return decoded;
}

// The first symbol alone: the single decode, without the search for more
// that the decode-all entry makes after each symbol it finds.
Decoded first_symbol(const QrImageView& view, const QrOptions& options) {
  // Zeroed first, so bytes is null and the status is defined even if the call fills in nothing.
  QrResult result{};
  const int length = qr_decode_image(&view, &options, &result.bytes, &result.details);
  const std::unique_ptr<unsigned char, FreeBlock> block(result.bytes);
  Decoded decoded;
  if (length > 0 && block) {
    // The single decode returns its length instead of storing it in a record, so it is put where
    // symbol_from reads it.
    result.length = length;
    decoded.symbols.push_back(symbol_from(result));
  } else {
    // On failure the reason is taken from the details, not from the returned length.
    const auto status = static_cast<QrStatus>(result.details.status);
    set_status(&decoded, status == QR_STATUS_OK ? QR_STATUS_NO_SYMBOL : status);
  }
  return decoded;
}

Decoded out_of_memory() {
  Decoded decoded;
  set_status(&decoded, QR_STATUS_OUT_OF_MEMORY);
  return decoded;
}

}  // namespace

const char* library_version() { return qr_version_string(); }

int64_t max_pixels() { return kMostPixels; }

Decoded decode_file(const char* path, const Request& request) noexcept {
  // The function is noexcept, so a bad_alloc that got out would end the process; it becomes a
  // status instead. The results have already been freed by then, during unwinding.
  try {
    const QrOptions options = options_for(request);
    return run([&](QrResult** results, int* count) {
      return qr_decode_all_file(path, &options, results, count);
    });
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Decoded decode_pixels(const Pixels& pixels, const Request& request) noexcept {
  try {
    // The order matters: once both sides are within INT_MAX their product stays below 2^62 and
    // cannot overflow int64_t. The same checks make the casts to int below lossless. Nothing has
    // read data yet, so a null pointer is fine for an oversized picture.
    if (pixels.width > INT_MAX || pixels.height > INT_MAX || pixels.stride > INT_MAX ||
        pixels.width * pixels.height > kMostPixels) {
      Decoded decoded;
      set_status(&decoded, QR_STATUS_TOO_LARGE);
      return decoded;
    }
    // The view only borrows the pixels, which must stay alive until the decode returns. A channel
    // count other than 1, 3 or 4 becomes format -1 rather than being taken for a known layout.
    const QrImageView view{.data = pixels.data,
                           .width = static_cast<int>(pixels.width),
                           .height = static_cast<int>(pixels.height),
                           .stride = static_cast<int>(pixels.stride),
                           .format = pixels.channels == 1   ? QR_PIXEL_GREY
                                     : pixels.channels == 3 ? QR_PIXEL_RGB
                                     : pixels.channels == 4 ? QR_PIXEL_RGBA
                                                            : -1};
    const QrOptions options = options_for(request);
    // True only when the caller asked for exactly one symbol, since 0 has become 256 by now.
    if (options.max_symbols == 1) return first_symbol(view, options);
    return run([&](QrResult** results, int* count) {
      return qr_decode_all_image(&view, &options, results, count);
    });
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace qrscan_python
