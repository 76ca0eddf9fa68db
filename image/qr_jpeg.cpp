// JPEG pictures through the libjpeg interface, refused unless they decode to
// three components.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// jerror.h names the warning codes.
#include <jerror.h>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"

namespace qrscan {

namespace {

// The standard error manager followed by the jump buffer of the reader's
// recovery point; the error exit finds the buffer through the error pointer.
struct QrJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void qr_jpeg_error_exit(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<QrJpegError*>(cinfo->err);
  std::longjmp(error->jump, 1);
}

// Warnings and trace messages would go to the standard error stream; the
// library prints nothing.
void jpeg_silent_message(j_common_ptr) {}

// libjpeg pads data that ends early (the file, or a scan's entropy-coded
// segment) and decodes on, so a few hundred bytes announcing a huge frame would
// cost the whole frame's time and memory. Data that ends before the picture
// does is refused instead; other corrupt-data warnings are left to libjpeg.
void qr_jpeg_emit_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  cinfo->err->num_warnings++;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER) {
    qr_jpeg_error_exit(cinfo);
  }
}

// Everything the libjpeg section takes, kept outside its frame so that the
// caller can release it after a jump back to the recovery point.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  QrJpegError error;
  std::FILE* file;
  uint8_t* grey;
  int32_t width;
  int32_t height;
};

bool within_pixel_limit(JDIMENSION width, JDIMENSION height) {
  return uint64_t{width} * uint64_t{height} <= static_cast<uint64_t>(kQrMaxPixels);
}

// libjpeg may jump back here from any of its calls, so this frame holds no
// object with a destructor and no state that outlives the jump.
int jpeg_decode(JpegRead* r) {
  r->cinfo.err = jpeg_std_error(&r->error.pub);
  r->error.pub.error_exit = qr_jpeg_error_exit;
  r->error.pub.output_message = jpeg_silent_message;
  r->error.pub.emit_message = qr_jpeg_emit_message;
  if (setjmp(r->error.jump)) return 0;
  jpeg_create_decompress(&r->cinfo);
  jpeg_stdio_src(&r->cinfo, r->file);
  jpeg_read_header(&r->cinfo, TRUE);
  // Checked before libjpeg sizes its own buffers for the picture.
  if (!within_pixel_limit(r->cinfo.image_width, r->cinfo.image_height)) return 0;
  jpeg_start_decompress(&r->cinfo);
  if (r->cinfo.output_components != 3) return 0;
  const JDIMENSION width = r->cinfo.output_width;
  const JDIMENSION height = r->cinfo.output_height;
  if (width == 0 || height == 0 || !within_pixel_limit(width, height)) return 0;
  r->grey = static_cast<uint8_t*>(std::malloc(size_t{width} * size_t{height}));
  if (r->grey == nullptr) return 0;
  r->width = static_cast<int32_t>(width);
  r->height = static_cast<int32_t>(height);
  JSAMPARRAY row = (*r->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r->cinfo),
                                                 JPOOL_IMAGE, width * 3, 1);
  size_t k = 0;
  while (r->cinfo.output_scanline < height) {
    if (jpeg_read_scanlines(&r->cinfo, row, 1) != 1) return 0;
    const JSAMPLE* src = row[0];
    uint8_t* dst = r->grey + (size_t{height} - 1 - k) * size_t{width};
    for (size_t x = 0; x < width; ++x) {
      dst[x] = qr_grey_from_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
    }
    ++k;
  }
  jpeg_finish_decompress(&r->cinfo);
  return 1;
}

}  // namespace

uint8_t* qr_jpeg_read_file(const char* path, int32_t size[2]) {
  if (path == nullptr || size == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  // Zero-filled, so destroying a decompressor that was never created is harmless.
  JpegRead r{};
  r.file = file;
  const int ok = jpeg_decode(&r);
  jpeg_destroy_decompress(&r.cinfo);
  std::fclose(file);
  if (ok != 1) {
    std::free(r.grey);
    return nullptr;
  }
  size[0] = r.width;
  size[1] = r.height;
  return r.grey;
}

int qr_load_jpeg(QrImage* image, const char* path) {
  if (image == nullptr) return 0;
  int32_t size[2] = {0, 0};
  uint8_t* grey = qr_jpeg_read_file(path, size);
  if (grey == nullptr) return 0;
  image->grey = grey;
  image->width = size[0];
  image->height = size[1];
  image->binary = static_cast<uint8_t*>(
      std::calloc(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]), 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return 0;
  }
  return 1;
}

}  // namespace qrscan
