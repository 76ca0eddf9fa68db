// Pictures handed over in memory, in one of the common pixel layouts, and
// their conversion to the grey plane the decoder works on.
//
// QrImageView and QrPixelFormat are plain C records, so that they can serve
// as they stand in a C interface.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qr_outcome.h"

namespace qrscan {

// The order of the bytes of one pixel; 8 bits each.
typedef enum QrPixelFormat {
  QR_PIXEL_GREY = 0, /* one byte: 0 black .. 255 white */
  QR_PIXEL_RGB = 1,
  QR_PIXEL_RGBA = 2,
  QR_PIXEL_BGR = 3,
  QR_PIXEL_BGRA = 4,
  QR_PIXEL_ARGB = 5
} QrPixelFormat;

// width x height pixels, top row first, stride bytes from the start of one row
// to the start of the next (at least width times the pixel's size). Alpha,
// where the format has it, is not premultiplied. The format is held as an int,
// so that any value a caller stores there can be read and refused.
typedef struct QrImageView {
  const unsigned char* data;
  int width;
  int height;
  int stride;
  int format; /* a QrPixelFormat */
} QrImageView;

// Bytes per pixel of the format, 0 for a value that names no format.
int qr_pixel_size(int format);

// Converts the view into a grey plane of width x height bytes, top row first,
// with the readers' grey weights; alpha is composited over white, as the PNG
// reader does. Every size is checked before a pixel is touched:
//   kNotAPicture          null data, or a width or height below 1;
//   kUnsupportedPicture   a format value that names no format;
//   kCorruptPicture       a stride shorter than a row of pixels;
//   kTooLarge             more than kQrMaxPixels pixels, or a last row whose
//                         end does not fit the address space.
// On any outcome but kOk *grey is left empty.
QrOutcome qr_grey_from_view(const QrImageView& view, std::vector<uint8_t>* grey);

}  // namespace qrscan
