// PNG pictures through libpng, asked for 8-bit rows of one grey sample for
// grey pictures and of three RGB samples for all others.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  png_bytep rgb;  // RGB rows of a colour picture: one row, or all of them when interlaced
  uint8_t* grey;
  png_uint_32 width;
  png_uint_32 height;
};

bool within_pixel_limit(png_uint_32 width, png_uint_32 height) {
  return uint64_t{width} * uint64_t{height} <= static_cast<uint64_t>(kQrMaxPixels);
}

void rgb_row_to_grey(const png_byte* src, uint8_t* dst, size_t width) {
  for (size_t x = 0; x < width; ++x) {
    dst[x] = qr_grey_from_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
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
  if (!within_pixel_limit(width, height)) return 0;
  const bool grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;

  png_set_strip_16(r->png);
  png_set_strip_alpha(r->png);
  png_set_packswap(r->png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (grey && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (!grey) png_set_gray_to_rgb(r->png);
  const int passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &width, &height, &bit_depth, &colour_type, &interlace, &compression,
               &filter);
  if (width == 0 || height == 0 || !within_pixel_limit(width, height)) return 0;
  const size_t samples = grey ? 1 : 3;
  if (bit_depth != 8 || colour_type != (grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB) ||
      png_get_rowbytes(r->png, r->info) != samples * width) {
    return 0;
  }
  const size_t w = width;
  const size_t h = height;
  r->grey = static_cast<uint8_t*>(std::malloc(w * h));
  if (r->grey == nullptr) return 0;
  r->width = width;
  r->height = height;
  auto plane_row = [r, w, h](size_t i) { return r->grey + (h - 1 - i) * w; };

  if (grey) {
    for (int pass = 0; pass < passes; ++pass) {
      for (size_t i = 0; i < h; ++i) png_read_row(r->png, plane_row(i), nullptr);
    }
  } else if (passes == 1) {
    r->rgb = static_cast<png_bytep>(png_malloc(r->png, 3 * w));
    for (size_t i = 0; i < h; ++i) {
      png_read_row(r->png, r->rgb, nullptr);
      rgb_row_to_grey(r->rgb, plane_row(i), w);
    }
  } else {
    // Each pass of an interlaced picture fills some pixels of every row.
    r->rgb = static_cast<png_bytep>(png_malloc(r->png, 3 * w * h));
    for (int pass = 0; pass < passes; ++pass) {
      for (size_t i = 0; i < h; ++i) png_read_row(r->png, r->rgb + 3 * w * i, nullptr);
    }
    for (size_t i = 0; i < h; ++i) rgb_row_to_grey(r->rgb + 3 * w * i, plane_row(i), w);
  }
  png_read_end(r->png, r->info);
  return 1;
}

void png_release(PngRead* r) {
  png_free(r->png, r->rgb);
  r->rgb = nullptr;
  png_destroy_read_struct(&r->png, r->info != nullptr ? &r->info : nullptr,
                          r->end != nullptr ? &r->end : nullptr);
}

}  // namespace

int qr_load_png(QrImage* image, const char* path) {
  if (image == nullptr || path == nullptr) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fclose(file);
    return 0;
  }
  PngRead r{};
  r.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, png_silent_warning);
  if (r.png == nullptr) {
    std::fclose(file);
    return 0;
  }
  r.info = png_create_info_struct(r.png);
  r.end = png_create_info_struct(r.png);
  if (r.info == nullptr || r.end == nullptr) {
    png_release(&r);
    std::fclose(file);
    return 0;
  }

  const int ok = png_read_planes(&r, file);
  png_release(&r);
  std::fclose(file);
  if (ok != 1) {
    std::free(r.grey);
    return 0;
  }

  image->grey = r.grey;
  image->width = static_cast<int32_t>(r.width);
  image->height = static_cast<int32_t>(r.height);
  image->binary = static_cast<uint8_t*>(std::calloc(size_t{r.width} * size_t{r.height}, 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return 0;
  }
  return 1;
}

}  // namespace qrscan
