// Pieces of the picture readers shared between them and exposed to the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qr_outcome.h"
#include "image/qr_readers.h"

namespace qrscan {

// The grey weights of every reader; they sum to 32768, so white stays 255.
constexpr uint8_t qr_grey_from_rgb(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint8_t>((9798u * red + 19235u * green + 3735u * blue) >> 15);
}

// A BMP header block: the info header and the palette that follow the 14-byte
// file header, up to the pixel array. Owns a malloc'ed block.
struct QrBmpHeader {
  uint8_t* bytes;
  size_t size;
};

void qr_bmp_header_free(QrBmpHeader* header);

// Reads a BMP file and returns its grey plane (malloc'ed, width x |height|
// bytes, bottom row first), or null. On success the header block is handed to
// the caller, who releases it with qr_bmp_header_free; on failure *header is
// left empty. When why is not null it receives the reader's outcome.
uint8_t* qr_bmp_read_file(const char* path, QrBmpHeader* header, QrOutcome* why = nullptr);

// Converts the pixel array described by the header block into a new grey plane
// of width x |height| bytes, or null when the header describes a picture this
// reader does not take or the pixel array is too short for it.
uint8_t* qr_bmp_to_grey(const QrBmpHeader& header, const uint8_t* pixels, size_t pixel_size);

// Reads a JPEG file into a new grey plane, bottom row first, and stores its
// width and height in size[0] and size[1]; returns null on any failure. When
// why is not null it receives the reader's outcome.
uint8_t* qr_jpeg_read_file(const char* path, int32_t size[2],
                           QrColourRules rules = QrColourRules::kStrict, QrOutcome* why = nullptr);

// The grey value of an RGB pixel with alpha composited over white: each
// colour becomes (c * a + 255 * (255 - a)) / 255, rounded, before the grey
// weights. Opaque pixels weigh as without alpha.
constexpr uint8_t qr_grey_over_white(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  const uint32_t white = 255 * (255 - alpha);
  return qr_grey_from_rgb((red * alpha + white + 127) / 255, (green * alpha + white + 127) / 255,
                          (blue * alpha + white + 127) / 255);
}

// A CMYK pixel as libjpeg delivers it, to grey. Adobe's files store every
// sample inverted (255 means no ink); others store the amount of ink.
constexpr uint8_t qr_grey_from_cmyk(uint32_t c, uint32_t m, uint32_t y, uint32_t k, bool inverted) {
  if (!inverted) {
    c = 255 - c;
    m = 255 - m;
    y = 255 - y;
    k = 255 - k;
  }
  return qr_grey_from_rgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
}

}  // namespace qrscan
