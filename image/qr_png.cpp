// PNG pictures through libpng, asked for 8-bit rows of one grey sample for
// grey pictures and of three RGB samples for all others; under the full colour
// rules a picture with alpha or a transparent colour keeps its alpha sample,
// which is composited over white.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"

namespace qrscan {

namespace {

// Longest side libpng accepts (its own default). libpng keeps two rows of the
// file's format, up to 8 bytes a pixel, touched whatever the height, so a
// picture only one row high but 2^28 pixels wide would cost gigabytes.
constexpr png_uint_32 kPngMaxSide = 1000000;

// The library prints nothing: libpng's messages are dropped, and an error
// returns to the reader's recovery point.
void png_silent_warning(png_structp, png_const_charp) {}

[[noreturn]] void png_silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything the libpng section takes, kept outside its frame so that the
// caller can release it after a jump back to the recovery point.
struct PngRead {
  png_structp png;
  png_infop info;
  png_infop end;
  png_bytep rgb;  // rows of several samples: one row, or all of them when interlaced
  uint8_t* grey;
  png_uint_32 width;
  png_uint_32 height;
  QrColourRules rules;
  QrOutcome outcome;  // what a failure of the step under way means, jump or not
};

bool within_pixel_limit(png_uint_32 width, png_uint_32 height) {
  return qr_within_pixel_limit(width, height);
}

// Rows of 2 (grey, alpha), 3 (RGB) or 4 (RGBA) samples to grey.
void row_to_grey(const png_byte* src, uint8_t* dst, size_t width, size_t samples) {
  switch (samples) {
    case 2:
      for (size_t x = 0; x < width; ++x) {
        const png_byte v = src[2 * x];
        dst[x] = qr_grey_over_white(v, v, v, src[2 * x + 1]);
      }
      break;
    case 3:
      for (size_t x = 0; x < width; ++x) {
        dst[x] = qr_grey_from_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
      }
      break;
    case 4:
      for (size_t x = 0; x < width; ++x) {
        const png_byte* p = src + 4 * x;
        dst[x] = qr_grey_over_white(p[0], p[1], p[2], p[3]);
      }
      break;
    default:
      break;
  }
}

// Reads the whole picture into the grey plane, PNG row height - 1 - y as plane
// row y. A grey picture's rows are read straight into the plane: the weights
// sum to 32768, so the RGB row libpng would make of a grey row, (v, v, v) per
// pixel, weighs back to v. A colour picture's rows pass through the RGB
// buffer. libpng may jump back here from any of its calls, so this frame holds
// no object with a destructor and no state that outlives the jump.
int png_read_planes(PngRead* r, std::FILE* file) {
  if (setjmp(png_jmpbuf(r->png))) return 0;
  png_set_user_limits(r->png, kPngMaxSide, kPngMaxSide);
  png_init_io(r->png, file);
  png_set_sig_bytes(r->png, 8);
  png_read_info(r->png, r->info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  int compression = 0;
  int filter = 0;
  png_get_IHDR(r->png, r->info, &width, &height, &bit_depth, &colour_type, &interlace, &compression,
               &filter);
  r->outcome = QrOutcome::kTooLarge;
  if (!within_pixel_limit(width, height)) return 0;
  r->outcome = QrOutcome::kCorruptPicture;
  const bool grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
  // Under the full rules transparency survives as an alpha sample.
  const bool alpha =
      r->rules == QrColourRules::kFull && ((colour_type & PNG_COLOR_MASK_ALPHA) != 0 ||
                                           png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0);

  png_set_strip_16(r->png);
  if (alpha) {
    png_set_tRNS_to_alpha(r->png);
  } else {
    png_set_strip_alpha(r->png);
  }
  png_set_packswap(r->png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (grey && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (!grey) png_set_gray_to_rgb(r->png);
  const int passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &width, &height, &bit_depth, &colour_type, &interlace, &compression,
               &filter);
  if (width == 0 || height == 0 || !within_pixel_limit(width, height)) return 0;
  const size_t samples = (grey ? 1 : 3) + (alpha ? 1 : 0);
  const int expected_type = grey ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                 : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  r->outcome = QrOutcome::kUnsupportedPicture;
  if (bit_depth != 8 || colour_type != expected_type ||
      png_get_rowbytes(r->png, r->info) != samples * width) {
    return 0;
  }
  r->outcome = QrOutcome::kTooLarge;
  size_t plane_size = 0;
  size_t all_rows = 0;
  if (!qr_checked_size(width, height, 1, &plane_size) ||
      !qr_checked_size(width, height, samples, &all_rows)) {
    return 0;
  }
  const size_t w = width;
  const size_t h = height;
  r->grey = static_cast<uint8_t*>(std::malloc(plane_size));
  if (r->grey == nullptr) return 0;
  r->width = width;
  r->height = height;
  r->outcome = QrOutcome::kCorruptPicture;
  // Within the pixel limit the checked size holds them to.
  const QrPlaneView plane{.plane = r->grey,
                          .width = static_cast<int32_t>(width),
                          .height = static_cast<int32_t>(height)};
  auto plane_row = [&plane](size_t i) { return plane.picture_row(static_cast<int32_t>(i)); };

  if (samples == 1) {
    for (int pass = 0; pass < passes; ++pass) {
      for (size_t i = 0; i < h; ++i) png_read_row(r->png, plane_row(i), nullptr);
    }
  } else if (passes == 1) {
    r->outcome = QrOutcome::kTooLarge;
    r->rgb = static_cast<png_bytep>(png_malloc(r->png, samples * w));
    r->outcome = QrOutcome::kCorruptPicture;
    for (size_t i = 0; i < h; ++i) {
      png_read_row(r->png, r->rgb, nullptr);
      row_to_grey(r->rgb, plane_row(i), w, samples);
    }
  } else {
    // Each pass of an interlaced picture fills some pixels of every row.
    r->outcome = QrOutcome::kTooLarge;
    r->rgb = static_cast<png_bytep>(png_malloc(r->png, all_rows));
    r->outcome = QrOutcome::kCorruptPicture;
    for (int pass = 0; pass < passes; ++pass) {
      for (size_t i = 0; i < h; ++i) png_read_row(r->png, r->rgb + samples * w * i, nullptr);
    }
    for (size_t i = 0; i < h; ++i) row_to_grey(r->rgb + samples * w * i, plane_row(i), w, samples);
  }
  png_read_end(r->png, r->info);
  r->outcome = QrOutcome::kOk;
  return 1;
}

void png_release(PngRead* r) {
  png_free(r->png, r->rgb);
  r->rgb = nullptr;
  png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr,
                          r->end != nullptr ? &r->end : nullptr);
}

// Whether the header chunk after the signature announces more pixels than a
// decode takes (or a side longer than libpng is allowed), which libpng then
// refuses in the same way as damaged data. Reads on from the file's position.
bool announces_too_large(std::FILE* file) {
  png_byte head[16];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  if (std::memcmp(head + 4, "IHDR", 4) != 0) return false;
  const png_uint_32 width = png_get_uint_32(head + 8);
  const png_uint_32 height = png_get_uint_32(head + 12);
  return width > kPngMaxSide || height > kPngMaxSide || !within_pixel_limit(width, height);
}

}  // namespace

QrOutcome qr_read_png(QrImage* image, const char* path, QrColourRules rules) {
  if (image == nullptr || path == nullptr) return QrOutcome::kCannotOpen;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return QrOutcome::kCannotOpen;
  png_byte signature[8];
  const size_t got = std::fread(signature, 1, 8, file);
  if (got != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) return QrOutcome::kCannotOpen;
    // A file cut inside the signature is a damaged PNG.
    return got > 0 && got < 8 && png_sig_cmp(signature, 0, got) == 0 ? QrOutcome::kCorruptPicture
                                                                     : QrOutcome::kNotAPicture;
  }
  PngRead r{};
  r.rules = rules;
  r.outcome = QrOutcome::kCorruptPicture;
  r.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning);
  if (r.png == nullptr) {
    std::fclose(file);
    return QrOutcome::kTooLarge;
  }
  r.info = png_create_info_struct(r.png);
  r.end = png_create_info_struct(r.png);
  if (r.info == nullptr || r.end == nullptr) {
    png_release(&r);
    std::fclose(file);
    return QrOutcome::kTooLarge;
  }

  const int ok = png_read_planes(&r, file);
  png_release(&r);
  if (ok != 1) {
    QrOutcome outcome = r.outcome;
    if (std::ferror(file) != 0) {
      outcome = QrOutcome::kCannotOpen;
    } else if (outcome == QrOutcome::kCorruptPicture && std::fseek(file, 8, SEEK_SET) == 0 &&
               announces_too_large(file)) {
      outcome = QrOutcome::kTooLarge;
    }
    std::fclose(file);
    std::free(r.grey);
    return outcome;
  }
  std::fclose(file);

  image->grey = r.grey;
  image->width = static_cast<int32_t>(r.width);
  image->height = static_cast<int32_t>(r.height);
  image->binary = static_cast<uint8_t*>(std::calloc(size_t{r.width} * size_t{r.height}, 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return QrOutcome::kTooLarge;
  }
  return QrOutcome::kOk;
}

int qr_load_png(QrImage* image, const char* path) {
  return qr_read_png(image, path, QrColourRules::kStrict) == QrOutcome::kOk ? 1 : 0;
}

}  // namespace qrscan
