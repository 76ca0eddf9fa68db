// Pictures handed over in memory, in one of the common pixel layouts, and
// their conversion to the grey plane the decoder works on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qr_outcome.h"
#include "qrscan/qrscan.h"

namespace qrscan {

// QrImageView and QrPixelFormat are the public header's records.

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
