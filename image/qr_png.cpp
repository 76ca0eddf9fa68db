// PNG pictures through libpng, asked for 8-bit RGB rows whatever the colour type.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"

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
  png_bytepp rows;
  png_uint_32 row_count;  // entries of rows, each null until allocated
  png_uint_32 width;
  png_uint_32 height;
};

// Reads the whole picture into 8-bit RGB rows. libpng may jump back here from
// any of its calls, so this frame holds no object with a destructor and no
// state that outlives the jump.
int png_read_rows(PngRead* r, std::FILE* file) {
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
  if (uint64_t{width} * uint64_t{height} > static_cast<uint64_t>(kQrMaxPixels)) return 0;

  png_set_strip_16(r->png);
  png_set_strip_alpha(r->png);
  png_set_packswap(r->png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  png_set_gray_to_rgb(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &width, &height, &bit_depth, &colour_type, &interlace, &compression,
               &filter);
  if (uint64_t{width} * uint64_t{height} > static_cast<uint64_t>(kQrMaxPixels)) return 0;
  const png_size_t row_bytes = png_get_rowbytes(r->png, r->info);
  // The conversion takes three bytes per pixel from every row.
  if (width == 0 || height == 0 || row_bytes < 3 * static_cast<png_size_t>(width)) return 0;

  r->rows = static_cast<png_bytepp>(png_calloc(r->png, height * sizeof(png_bytep)));
  r->row_count = height;
  for (png_uint_32 i = 0; i < height; ++i) {
    r->rows[i] = static_cast<png_bytep>(png_malloc(r->png, row_bytes));
  }
  png_read_image(r->png, r->rows);
  png_read_end(r->png, r->info);
  r->width = width;
  r->height = height;
  return 1;
}

void png_release(PngRead* r) {
  if (r->rows != nullptr) {
    for (png_uint_32 i = 0; i < r->row_count; ++i) png_free(r->png, r->rows[i]);
    png_free(r->png, r->rows);
    r->rows = nullptr;
  }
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

  uint8_t* grey = nullptr;
  if (png_read_rows(&r, file) == 1) {
    const size_t width = r.width;
    const size_t height = r.height;
    grey = static_cast<uint8_t*>(std::malloc(width * height));
    if (grey != nullptr) {
      for (size_t y = 0; y < height; ++y) {
        const png_byte* src = r.rows[height - 1 - y];
        uint8_t* dst = grey + y * width;
        for (size_t x = 0; x < width; ++x) {
          dst[x] = qr_grey_from_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
        }
      }
    }
  }
  const png_uint_32 width = r.width;
  const png_uint_32 height = r.height;
  png_release(&r);
  std::fclose(file);
  if (grey == nullptr) return 0;

  image->grey = grey;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->binary = static_cast<uint8_t*>(std::calloc(size_t{width} * size_t{height}, 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return 0;
  }
  return 1;
}
