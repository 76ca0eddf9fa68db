/*
 * Turns the bytes of a PNG, JPEG or BMP file into one 8-bit grey plane. load_grey reads the file,
 * and decode_to_grey picks a decoder by the leading bytes. PNG and JPEG each use a pair of
 * functions: the outer one owns the codec state and the vectors, the inner one holds the setjmp
 * that library errors jump back to, so the outer one cleans up on either outcome. BMP is parsed by
 * hand from the bytes. The three check the size with size_ok before they allocate, and reduce
 * colour with grey_of. After a false return the picture may already be partly filled.
 */
#include "bench_picture.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qrbench {
namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// The weights add up to 32768, or 2^15, so the shift brings the sum back to 0..255 and equal
// channels keep their value. The shift rounds down: pure red gives 9798 * 255 >> 15 = 76.
uint8_t grey_of(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((9798u * r + 19235u * g + 3735u * b) >> 15);
}

// The callers pass values of at most 32 bits, so the 64-bit product cannot wrap.
bool size_ok(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxPixels;
}

// --- PNG -------------------------------------------------------------------

struct PngSource {
  const std::string* bytes;
  size_t at;
};

// libpng expects exactly length bytes from this callback. When fewer remain, png_error jumps to
// the setjmp in png_to_grey and does not return.
void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compared with what is left, not as at + length, which could wrap. Since at never passes the
  // size, the subtraction cannot wrap either.
  if (length > source->bytes->size() - source->at) png_error(png, "truncated");
  std::memcpy(out, source->bytes->data() + source->at, length);
  source->at += length;
}

// The rows land in scratch, owned by the caller, so nothing with a destructor
// lives in the frame that libpng may jump out of.
bool png_to_grey(png_structp png, png_infop info, PngSource* source, std::vector<uint8_t>* scratch,
                 std::vector<png_bytep>* rows, GreyPicture* picture) {
  // Has to come before the libpng calls below: an error in one of them returns here a second time,
  // with a non-zero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, png_read_memory);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!size_ok(width, height)) return false;
  // Grey pictures are read as grey: grey_of(v, v, v) is v, so the detour
  // through RGB would give the same plane at twice the cost, and the "read
  // only" floor would not be one.
  const bool grey = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
  const size_t channels = grey ? 1 : 3;
  // These conversions bring every bit depth, palette and alpha layout to 8-bit samples, one per
  // pixel for grey and three for colour. Palette pictures count as colour.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  if (!grey) png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  // libpng writes this many bytes through each row pointer, so a longer row than planned would run
  // past the buffer. The value reflects the conversions only after png_read_update_info.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * channels) return false;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->pixels.resize(static_cast<size_t>(width) * height);
  uint8_t* target = grey ? picture->pixels.data() : nullptr;
  if (!grey) {
    scratch->resize(static_cast<size_t>(width) * height * 3);
    target = scratch->data();
  }
  // png_read_image wants a pointer for every row at once, because an interlaced file fills the
  // rows over several passes.
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = target + size_t{y} * width * channels;
  png_read_image(png, rows->data());
  if (grey) return true;
  const uint8_t* rgb = scratch->data();
  for (size_t i = 0; i < picture->pixels.size(); ++i, rgb += 3) {
    picture->pixels[i] = grey_of(rgb[0], rgb[1], rgb[2]);
  }
  return true;
}

void png_quiet_warning(png_structp, png_const_charp) {}

bool decode_png(const std::string& bytes, GreyPicture* picture) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{&bytes, 0};
  std::vector<uint8_t> scratch;
  std::vector<png_bytep> rows;
  const bool ok = png_to_grey(png, info, &source, &scratch, &rows, picture);
  // Reached after an error too, since the jump ends inside png_to_grey, which then returns
  // normally.
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// --- JPEG ------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: jpeg_fail casts libjpeg's pointer to the manager back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// error_exit must not return to libjpeg, whose default handler ends the process.
void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

bool jpeg_to_grey(jpeg_decompress_struct* cinfo, JpegError* error, const std::string& bytes,
                  std::vector<uint8_t>* row, GreyPicture* picture) {
  if (setjmp(error->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(cinfo, TRUE);
  const bool grey = cinfo->num_components == 1;
  // Set between reading the header, which fills in defaults, and starting the decompression, which
  // uses them. Asking for RGB lets grey_of weigh colour as it does for the other formats.
  cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(cinfo);
  const JDIMENSION width = cinfo->output_width;
  const JDIMENSION height = cinfo->output_height;
  if (!size_ok(width, height)) return false;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->pixels.resize(static_cast<size_t>(width) * height);
  row->resize(static_cast<size_t>(width) * (grey ? 1 : 3));
  while (cinfo->output_scanline < height) {
    // Worked out before the read, because jpeg_read_scanlines advances output_scanline.
    uint8_t* out = picture->pixels.data() + size_t{cinfo->output_scanline} * width;
    JSAMPROW line = row->data();
    if (jpeg_read_scanlines(cinfo, &line, 1) != 1) return false;
    if (grey) {
      std::memcpy(out, row->data(), width);
    } else {
      for (JDIMENSION x = 0; x < width; ++x) {
        out[x] = grey_of((*row)[3 * x], (*row)[3 * x + 1], (*row)[3 * x + 2]);
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool decode_jpeg(const std::string& bytes, GreyPicture* picture) {
  // Zeroed so that jpeg_destroy_decompress finds a null memory manager and does nothing if
  // creation failed.
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.output_message = jpeg_quiet;
  std::vector<uint8_t> row;
  const bool ok = jpeg_to_grey(&cinfo, &error, bytes, &row, picture);
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

// --- BMP (uncompressed, 1 to 32 bits) ------------------------------------

uint32_t le32(const std::string& b, size_t at) {
  // Each char goes through uint8_t first, as a signed char of 0x80 or more would spread its sign
  // into the higher bytes. The caller makes sure that at + 3 is inside the data.
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

bool decode_bmp(const std::string& b, GreyPicture* picture) {
  // 14 bytes of file header and 40 of picture header, which covers all the fixed fields read
  // below.
  if (b.size() < 54) return false;
  const uint32_t offset = le32(b, 10);
  const uint32_t header = le32(b, 14);
  const auto width = static_cast<int32_t>(le32(b, 18));
  const auto raw_height = static_cast<int32_t>(le32(b, 22));
  const uint16_t bits = le16(b, 28);
  const uint32_t compression = le32(b, 30);
  if (header < 40 || compression != 0 || width <= 0 || raw_height == 0 || raw_height == INT32_MIN ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return false;
  }
  const bool top_down = raw_height < 0;
  const uint64_t height = top_down ? -static_cast<int64_t>(raw_height) : raw_height;
  if (!size_ok(static_cast<uint64_t>(width), height)) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take (120 + 31) / 32 * 4 = 16
  // bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that the subtraction cannot wrap; then the whole rows that fit
  // behind it must cover the height.
  if (offset > b.size() || (b.size() - offset) / stride < height) return false;
  // Entries the file does not define stay 0, so a pixel index beyond its colour table reads black.
  uint8_t palette[256] = {};
  if (bits <= 8) {
    const uint64_t palette_at = 14 + uint64_t{header};
    uint32_t colours = le32(b, 46);
    // Zero stands for a full table. The cap at 2^bits keeps the loop within the 256 entries.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    if (palette_at + 4ull * colours > offset) return false;
    for (uint32_t i = 0; i < colours; ++i) {
      const size_t at = palette_at + 4 * i;
      palette[i] = grey_of(static_cast<uint8_t>(b[at + 2]), static_cast<uint8_t>(b[at + 1]),
                           static_cast<uint8_t>(b[at]));
    }
  }
  picture->width = width;
  picture->height = static_cast<int>(height);
  picture->pixels.resize(static_cast<size_t>(width) * height);
  for (uint64_t y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, output row 0 is stored
    // row 2.
    const uint64_t stored = top_down ? y : height - 1 - y;
    const auto* row = reinterpret_cast<const uint8_t*>(b.data() + offset + stored * stride);
    uint8_t* out = picture->pixels.data() + y * static_cast<uint64_t>(width);
    for (int x = 0; x < width; ++x) {
      if (bits <= 8) {
        const int per_byte = 8 / bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = 8 - bits * (x % per_byte + 1);
        out[x] = palette[(row[x / per_byte] >> shift) & ((1 << bits) - 1)];
      } else if (bits == 16) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;  // 5-5-5
        // Stretches 0..31 to 0..255, so 31 becomes 255 and 16 becomes 131.
        out[x] = grey_of((v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31);
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        out[x] = grey_of(p[2], p[1], p[0]);
      }
    }
  }
  return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string* bytes) {
  // Opened at the end so that tellg gives the size; the seek back to 0 is needed before reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes->data(), size));
}

bool decode_to_grey(const std::string& bytes, GreyPicture* picture) {
  // Each length test guards the bytes its signature check looks at, so short or empty input falls
  // through to false.
  if (bytes.size() >= 8 &&
      png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) == 0) {
    return decode_png(bytes, picture);
  }
  if (bytes.size() >= 3 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8 && static_cast<uint8_t>(bytes[2]) == 0xFF) {
    return decode_jpeg(bytes, picture);
  }
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decode_bmp(bytes, picture);
  return false;
}

bool load_grey(const std::string& path, GreyPicture* picture) {
  std::string bytes;
  return read_whole_file(path, &bytes) && decode_to_grey(bytes, picture);
}

}  // namespace qrbench
