// The entries that take QrOptions: one symbol with the options' further
// attempts, and every symbol of a picture, found one after another above the
// single-symbol decode.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/qr_decode_run.h"
#include "decoder/qr_tolerant.h"
#include "qrscan/qrscan.h"

namespace qrscan {

inline constexpr int kQrDefaultMaxSymbols = 16;
inline constexpr int kQrMostSymbols = 256;

// The public options as the decode uses them.
struct QrEntryOptions {
  bool tolerant = true;
  bool invert = true;
  bool mirror = true;
  bool downscale = true;
  int32_t max_symbols = kQrDefaultMaxSymbols;
};

// Reads the caller's options (null: the defaults). Returns false for a size
// smaller than this version's record, or a profile that names none.
bool qr_entry_options(const QrOptions* options, QrEntryOptions* out);

// The longer side from which the half-size attempt runs.
inline constexpr int kQrDownscaleMinSide = 400;

// One symbol: the profile's decode of the picture, then, when it gives
// nothing, the inverted, mirrored and half-size attempts the options allow.
// Bytes, details and ownership as for the grey entries.
QrDecodeResult qr_decode_picture(const QrPicture& picture, const QrEntryOptions& options,
                                 unsigned char** out, QrDecodeDetails* details);

// A symbol found by qr_decode_symbols: its bytes and details.
struct QrFoundSymbol {
  std::vector<unsigned char> bytes;
  QrDecodeDetails details{};
};

// Every symbol of the picture, up to options.max_symbols, in reading order:
// decodes, lights the found symbol's area (a module beyond its corners) in a
// working copy, decodes again, until nothing more decodes. A symbol found
// again where one was found already is lit more widely and not counted
// twice. Returns the outcome of the last decode when nothing was found, else
// kOk.
QrOutcome qr_decode_symbols(const QrPicture& picture, const QrEntryOptions& options,
                            std::vector<QrFoundSymbol>* found);

// Orders symbols top to bottom, then left to right: a symbol whose centre
// lies within the height of the topmost symbol left joins its row.
void qr_sort_reading_order(std::vector<QrFoundSymbol>* symbols);

// Sets every pixel whose centre lies inside the quadrilateral to 255.
void qr_light_quad(QrPicture* picture, const float corners[4][2]);

}  // namespace qrscan
