// JPEG pictures through the libjpeg interface. The strict rules refuse any
// picture that does not decode to three components; the full rules also take
// grey, CMYK and YCCK pictures.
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
  QrColourRules rules;
  QrOutcome outcome;  // what a failure of the step under way means, without a jump
};

bool within_pixel_limit(JDIMENSION width, JDIMENSION height) {
  return qr_within_pixel_limit(width, height);
}

// The output colour space the rules ask libjpeg for. The strict rules keep
// the library's default, which gives three components only for colour pictures.
void choose_output(jpeg_decompress_struct* cinfo, QrColourRules rules) {
  if (rules == QrColourRules::kStrict) return;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      break;
    default:
      cinfo->out_color_space = JCS_RGB;
      break;
  }
}

void row_to_grey(const JSAMPLE* src, uint8_t* dst, size_t width, int components, bool inverted) {
  switch (components) {
    case 1:
      for (size_t x = 0; x < width; ++x) dst[x] = src[x];
      break;
    case 3:
      for (size_t x = 0; x < width; ++x) {
        dst[x] = qr_grey_from_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
      }
      break;
    case 4:
      for (size_t x = 0; x < width; ++x) {
        const JSAMPLE* p = src + 4 * x;
        dst[x] = qr_grey_from_cmyk(p[0], p[1], p[2], p[3], inverted);
      }
      break;
    default:
      break;
  }
}

// Why libjpeg gave up, from the code of its last message.
QrOutcome outcome_of_error(int code) {
  switch (code) {
    case JERR_NO_SOI:
      return QrOutcome::kNotAPicture;
    case JERR_OUT_OF_MEMORY:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
      return QrOutcome::kTooLarge;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NO_ARITH_TABLE:
    case JERR_ARITH_NOTIMPL:
    case JERR_SOF_UNSUPPORTED:
    case JERR_BAD_J_COLORSPACE:
    case JERR_COMPONENT_COUNT:
      return QrOutcome::kUnsupportedPicture;
    default:
      return QrOutcome::kCorruptPicture;
  }
}

// libjpeg may jump back here from any of its calls, so this frame holds no
// object with a destructor and no state that outlives the jump.
int jpeg_decode(JpegRead* r) {
  r->cinfo.err = jpeg_std_error(&r->error.pub);
  r->error.pub.error_exit = qr_jpeg_error_exit;
  r->error.pub.output_message = jpeg_silent_message;
  r->error.pub.emit_message = qr_jpeg_emit_message;
  if (setjmp(r->error.jump)) {
    r->outcome = outcome_of_error(r->error.pub.msg_code);
    return 0;
  }
  jpeg_create_decompress(&r->cinfo);
  jpeg_stdio_src(&r->cinfo, r->file);
  jpeg_read_header(&r->cinfo, TRUE);
  // Checked before libjpeg sizes its own buffers for the picture.
  r->outcome = QrOutcome::kTooLarge;
  if (!within_pixel_limit(r->cinfo.image_width, r->cinfo.image_height)) return 0;
  choose_output(&r->cinfo, r->rules);
  jpeg_start_decompress(&r->cinfo);
  const int components = r->cinfo.output_components;
  const bool accepted = r->rules == QrColourRules::kStrict
                            ? components == 3
                            : (components == 1 || components == 3 || components == 4);
  r->outcome = QrOutcome::kUnsupportedPicture;
  if (!accepted) return 0;
  const JDIMENSION width = r->cinfo.output_width;
  const JDIMENSION height = r->cinfo.output_height;
  r->outcome = QrOutcome::kCorruptPicture;
  if (width == 0 || height == 0) return 0;
  r->outcome = QrOutcome::kTooLarge;
  size_t count = 0;
  if (!within_pixel_limit(width, height) || !qr_checked_size(width, height, 1, &count)) return 0;
  r->grey = static_cast<uint8_t*>(std::malloc(count));
  if (r->grey == nullptr) return 0;
  r->width = static_cast<int32_t>(width);
  r->height = static_cast<int32_t>(height);
  // Adobe's marker is the sign that the CMYK samples are stored inverted.
  const bool inverted = r->cinfo.saw_Adobe_marker != 0;
  JSAMPARRAY row =
      (*r->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r->cinfo), JPOOL_IMAGE,
                                    width * static_cast<JDIMENSION>(components), 1);
  const QrPlaneView plane{.plane = r->grey, .width = r->width, .height = r->height};
  size_t k = 0;
  r->outcome = QrOutcome::kCorruptPicture;
  while (r->cinfo.output_scanline < height) {
    if (jpeg_read_scanlines(&r->cinfo, row, 1) != 1) return 0;
    uint8_t* dst = plane.picture_row(static_cast<int32_t>(k));
    row_to_grey(row[0], dst, width, components, inverted);
    ++k;
  }
  jpeg_finish_decompress(&r->cinfo);
  r->outcome = QrOutcome::kOk;
  return 1;
}

}  // namespace

uint8_t* qr_jpeg_read_file(const char* path, int32_t size[2], QrColourRules rules, QrOutcome* why) {
  QrOutcome ignored = QrOutcome::kOk;
  QrOutcome& outcome = why != nullptr ? *why : ignored;
  outcome = QrOutcome::kCannotOpen;
  if (path == nullptr || size == nullptr) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  // Zero-filled, so destroying a decompressor that was never created is harmless.
  JpegRead r{};
  r.file = file;
  r.rules = rules;
  const int ok = jpeg_decode(&r);
  jpeg_destroy_decompress(&r.cinfo);
  // A folder opens, but reading it fails.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  if (ok != 1) {
    std::free(r.grey);
    outcome = read_error ? QrOutcome::kCannotOpen : r.outcome;
    return nullptr;
  }
  size[0] = r.width;
  size[1] = r.height;
  outcome = QrOutcome::kOk;
  return r.grey;
}

QrOutcome qr_read_jpeg(QrImage* image, const char* path, QrColourRules rules) {
  if (image == nullptr) return QrOutcome::kCannotOpen;
  int32_t size[2] = {0, 0};
  QrOutcome outcome = QrOutcome::kOk;
  uint8_t* grey = qr_jpeg_read_file(path, size, rules, &outcome);
  if (grey == nullptr) return outcome;
  image->grey = grey;
  image->width = size[0];
  image->height = size[1];
  image->binary = static_cast<uint8_t*>(
      std::calloc(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]), 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return QrOutcome::kTooLarge;
  }
  return QrOutcome::kOk;
}

int qr_load_jpeg(QrImage* image, const char* path) {
  return qr_read_jpeg(image, path, QrColourRules::kStrict) == QrOutcome::kOk ? 1 : 0;
}

}  // namespace qrscan
