/*
 * Turns pixels in a caller's memory into a grey plane of one byte per pixel. The format gives the
 * bytes per pixel, on which the size checks rest, and the channel positions, which steer the
 * conversion of each row. All checks come before the row loop, which tests no bounds itself. No
 * state is kept between calls.
 */
#include "image/qr_image_view.h"

#include <cstddef>

#include "core/qr_limits.h"
#include "image/qr_reader_internal.h"

namespace qrscan {

namespace {

// Where red, green, blue and alpha lie in a pixel; alpha < 0 when it has none.
struct ChannelOrder {
  int red;
  int green;
  int blue;
  int alpha;
};

ChannelOrder order_of(int format) {
  switch (format) {
    case QR_PIXEL_RGB:
      return {0, 1, 2, -1};
    case QR_PIXEL_RGBA:
      return {0, 1, 2, 3};
    case QR_PIXEL_BGR:
      return {2, 1, 0, -1};
    case QR_PIXEL_BGRA:
      return {2, 1, 0, 3};
    case QR_PIXEL_ARGB:
      return {1, 2, 3, 0};
    default:
      break;
  }
  // Reached for the grey format, whose one-byte pixels row_to_grey copies without looking at the
  // order.
  return {0, 0, 0, -1};
}

void row_to_grey(const unsigned char* src, uint8_t* dst, size_t width, size_t size,
                 const ChannelOrder& order) {
  if (size == 1) {
    for (size_t x = 0; x < width; ++x) dst[x] = src[x];
    return;
  }
  for (size_t x = 0; x < width; ++x) {
    const unsigned char* p = src + size * x;
    dst[x] = order.alpha < 0
                 ? qr_grey_from_rgb(p[order.red], p[order.green], p[order.blue])
                 : qr_grey_over_white(p[order.red], p[order.green], p[order.blue], p[order.alpha]);
  }
}

}  // namespace

// Must agree with order_of: every channel position given there has to be below the size returned
// here, or row_to_grey would read into the next pixel.
int qr_pixel_size(int format) {
  switch (format) {
    case QR_PIXEL_GREY:
      return 1;
    case QR_PIXEL_RGB:
    case QR_PIXEL_BGR:
      return 3;
    case QR_PIXEL_RGBA:
    case QR_PIXEL_BGRA:
    case QR_PIXEL_ARGB:
      return 4;
    default:
      return 0;
  }
}

QrOutcome qr_grey_from_view(const QrImageView& view, std::vector<uint8_t>* grey) {
  if (grey == nullptr) return QrOutcome::kNotAPicture;
  // Emptied before the first check, so the early returns leave no old plane behind.
  grey->clear();
  if (view.data == nullptr || view.width < 1 || view.height < 1) return QrOutcome::kNotAPicture;
  const int size = qr_pixel_size(view.format);
  if (size == 0) return QrOutcome::kUnsupportedPicture;
  const auto width = static_cast<uint64_t>(view.width);
  const auto height = static_cast<uint64_t>(view.height);
  size_t row_bytes = 0;
  if (!qr_checked_size(width, 1, static_cast<uint64_t>(size), &row_bytes)) {
    return QrOutcome::kTooLarge;
  }
  // The sign is tested before the cast, as -1 would become a huge unsigned stride and pass.
  // Three-byte pixels at width 5 need 15 bytes, so a stride of 14 is refused and 16 accepted.
  if (view.stride < 0 || static_cast<uint64_t>(view.stride) < row_bytes) {
    return QrOutcome::kCorruptPicture;
  }
  if (!qr_within_pixel_limit(width, height)) return QrOutcome::kTooLarge;
  // The last row starts (height - 1) strides in and is row_bytes long.
  size_t before_last = 0;
  // Padding after the last row is not required: 4 rows with stride 16 and 15 used bytes span 3 *
  // 16 + 15 = 63 bytes. Subtracting from SIZE_MAX tests the sum without overflowing it.
  if (!qr_checked_size(height - 1, static_cast<uint64_t>(view.stride), 1, &before_last) ||
      before_last > SIZE_MAX - row_bytes) {
    return QrOutcome::kTooLarge;
  }
  size_t plane = 0;
  if (!qr_checked_size(width, height, 1, &plane)) return QrOutcome::kTooLarge;
  grey->resize(plane);
  const ChannelOrder order = order_of(view.format);
  for (size_t y = 0; y < height; ++y) {
    // The source advances by stride and the plane by width, which drops the row padding.
    row_to_grey(view.data + y * static_cast<size_t>(view.stride), grey->data() + y * width, width,
                static_cast<size_t>(size), order);
  }
  return QrOutcome::kOk;
}

}  // namespace qrscan
