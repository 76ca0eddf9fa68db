// Test helpers for the picture readers: a scratch directory, and writers that
// build BMP bytes by hand and PNG / JPEG files with libpng and libjpeg.
#pragma once

#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "core/qr_records.h"

using namespace qrscan;

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// A directory of its own per test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qrscan-image-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string write(const std::string& name, const Bytes& bytes) const {
    const std::string p = path(name);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f != nullptr) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }

 private:
  std::string dir_;
};

inline Bytes read_file(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

inline void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void append_be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The expected grey value of a colour, as every reader weighs it.
constexpr int weigh(int red, int green, int blue) {
  return (9798 * red + 19235 * green + 3735 * blue) >> 15;
}

// A plane as the readers store it: bottom picture row first.
struct Plane {
  int width = 0;
  int height = 0;
  Bytes grey;
};

inline Plane plane_of(const QrImage& image) {
  Plane p;
  p.width = image.width;
  p.height = image.height;
  if (image.grey != nullptr && image.width > 0 && image.height > 0) {
    p.grey.assign(image.grey, image.grey + static_cast<size_t>(image.width) * image.height);
  }
  return p;
}

// ---------------------------------------------------------------- BMP

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bit_count = 24;
  uint32_t compression = 0;
  uint32_t info_size = 40;        // the declared size; the palette is written at offset 40
  bool give_image_size = true;    // false writes 0 into the image-size field
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  // Row bytes of the picture as displayed, top row first, without padding.
  std::vector<Bytes> rows;
  size_t gap = 0;  // extra bytes between the palette and the pixel array
};

inline size_t bmp_stride(int32_t width, int bit_count) {
  return ((static_cast<size_t>(bit_count) * static_cast<size_t>(width) + 7) / 8 + 3) & ~size_t{3};
}

inline Bytes build_bmp(const BmpLayout& s) {
  const size_t rows = static_cast<size_t>(s.height < 0 ? -int64_t{s.height} : s.height);
  const size_t stride = bmp_stride(s.width, s.bit_count);
  const size_t block = 40 + 4 * s.palette.size() + s.gap;
  const size_t offset = 14 + block;
  Bytes b(offset + stride * rows, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, static_cast<uint32_t>(b.size()));
  put32(b, 10, static_cast<uint32_t>(offset));
  put32(b, 14, s.info_size);
  put32(b, 18, static_cast<uint32_t>(s.width));
  put32(b, 22, static_cast<uint32_t>(s.height));
  put16(b, 26, 1);
  put16(b, 28, s.bit_count);
  put32(b, 30, s.compression);
  put32(b, 34, s.give_image_size ? static_cast<uint32_t>(stride * rows) : 0);
  put32(b, 46, static_cast<uint32_t>(s.palette.size()));
  for (size_t p = 0; p < s.palette.size(); ++p) put32(b, 54 + 4 * p, s.palette[p]);
  // Row 0 of the file is the bottom row unless the height is negative.
  for (size_t r = 0; r < rows && r < s.rows.size(); ++r) {
    const size_t stored = s.height < 0 ? r : rows - 1 - r;
    const Bytes& src = s.rows[r];
    std::memcpy(b.data() + offset + stored * stride, src.data(), std::min(src.size(), stride));
  }
  return b;
}

// ---------------------------------------------------------------- PNG

struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  int interlace = PNG_INTERLACE_NONE;
  std::vector<png_color> palette;
  Bytes trns;               // alpha per palette entry
  int trns_grey = -1;       // the transparent level of a grey picture, none when negative
  std::vector<Bytes> rows;  // packed PNG samples, top row first
};

namespace detail {
struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

inline bool png_write_section(PngWriteState* w, std::FILE* f, const PngLayout* s, png_bytep* rows) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_init_io(w->png, f);
  png_set_IHDR(w->png, w->info, s->width, s->height, s->bit_depth, s->colour_type, s->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s->palette.empty()) {
    png_set_PLTE(w->png, w->info, s->palette.data(), static_cast<int>(s->palette.size()));
  }
  if (!s->trns.empty()) {
    png_set_tRNS(w->png, w->info, s->trns.data(), static_cast<int>(s->trns.size()), nullptr);
  }
  if (s->trns_grey >= 0) {
    png_color_16 colour{};
    colour.gray = static_cast<png_uint_16>(s->trns_grey);
    png_set_tRNS(w->png, w->info, nullptr, 0, &colour);
  }
  png_write_info(w->png, w->info);
  png_write_image(w->png, rows);
  png_write_end(w->png, nullptr);
  return true;
}
}  // namespace detail

inline bool write_png(const std::string& path, const PngLayout& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::vector<png_bytep> rows;
  std::vector<Bytes> copies = s.rows;
  for (Bytes& r : copies) rows.push_back(r.data());
  detail::PngWriteState w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  bool ok = w.png != nullptr;
  if (ok) w.info = png_create_info_struct(w.png);
  ok = ok && w.info != nullptr && detail::png_write_section(&w, f, &s, rows.data());
  png_destroy_write_struct(&w.png, &w.info);
  std::fclose(f);
  return ok;
}

// A chunk with its length and CRC.
inline void append_chunk(Bytes& b, const char type[5], const Bytes& data) {
  append_be32(b, static_cast<uint32_t>(data.size()));
  const size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  const uLong crc = crc32(0, b.data() + start, static_cast<uInt>(b.size() - start));
  append_be32(b, static_cast<uint32_t>(crc));
}

inline Bytes png_signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

inline Bytes ihdr_data(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type) {
  Bytes d;
  append_be32(d, width);
  append_be32(d, height);
  d.push_back(depth);
  d.push_back(colour_type);
  d.push_back(0);
  d.push_back(0);
  d.push_back(0);
  return d;
}

// zlib data for `rows` filtered rows of `row_bytes` zero bytes each.
inline Bytes zeros_deflated(size_t row_bytes, size_t rows) {
  Bytes raw((row_bytes + 1) * rows, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------- JPEG

struct JpegLayout {
  int width = 0;
  int height = 0;
  int components = 3;
  J_COLOR_SPACE colour_space = JCS_RGB;
  int quality = 95;
  bool progressive = false;
  // The colour space stored in the file when not libjpeg's choice for the
  // input (JCS_YCCK for CMYK input).
  J_COLOR_SPACE file_space = JCS_UNKNOWN;
  // libjpeg writes Adobe's marker for CMYK and YCCK; false leaves it out.
  bool adobe_marker = true;
  Bytes pixels;  // top row first, `components` bytes per pixel
};

namespace detail {
struct JpegWriteError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] inline void jpeg_write_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

struct JpegWriteState {
  jpeg_compress_struct cinfo;
  JpegWriteError error;
};

inline bool jpeg_write_section(JpegWriteState* w, std::FILE* f, const JpegLayout* s) {
  w->cinfo.err = jpeg_std_error(&w->error.pub);
  w->error.pub.error_exit = jpeg_write_error_exit;
  if (setjmp(w->error.jump)) return false;
  jpeg_create_compress(&w->cinfo);
  jpeg_stdio_dest(&w->cinfo, f);
  w->cinfo.image_width = static_cast<JDIMENSION>(s->width);
  w->cinfo.image_height = static_cast<JDIMENSION>(s->height);
  w->cinfo.input_components = s->components;
  w->cinfo.in_color_space = s->colour_space;
  jpeg_set_defaults(&w->cinfo);
  if (s->file_space != JCS_UNKNOWN) jpeg_set_colorspace(&w->cinfo, s->file_space);
  jpeg_set_quality(&w->cinfo, s->quality, TRUE);
  if (!s->adobe_marker) w->cinfo.write_Adobe_marker = FALSE;
  if (s->progressive) jpeg_simple_progression(&w->cinfo);
  jpeg_start_compress(&w->cinfo, TRUE);
  while (w->cinfo.next_scanline < w->cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        s->pixels.data() + static_cast<size_t>(w->cinfo.next_scanline) * s->width * s->components);
    jpeg_write_scanlines(&w->cinfo, &row, 1);
  }
  jpeg_finish_compress(&w->cinfo);
  return true;
}
}  // namespace detail

inline bool write_jpeg(const std::string& path, const JpegLayout& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  detail::JpegWriteState w{};
  const bool ok = detail::jpeg_write_section(&w, f, &s);
  jpeg_destroy_compress(&w.cinfo);
  std::fclose(f);
  return ok;
}

}  // namespace imgtest
