#include "decoder/qr_decode_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "conditioning/qr_morphology.h"
#include "core/qr_limits.h"
#include "decoder/qr_pipeline.h"

namespace qrscan {

namespace {

// A point of the image's plane in the picture as read, top row first.
void plane_to_picture(const QrImage& image, float x, float y, float out[2]) {
  QrPlaneView picture = qr_grey_view(image);
  if (image.rotated != 0) {
    // Back from the deskewed canvas into the plane of the picture as read.
    const float cx = x;
    const float cy = y;
    x = cx * image.rot_cos - cy * image.rot_sin + image.canvas_origin_x;
    y = cx * image.rot_sin + cy * image.rot_cos + image.canvas_origin_y;
    picture = {.width = image.orig_width, .height = image.orig_height};
  }
  out[0] = x;
  out[1] = picture.picture_y(y);
}

// The details speak of the picture, whose rows run the other way from the
// plane's (QrPlaneView). Turning the plane back over mirrors the symbol, so the
// finder the plane calls bottom-left is the picture's top-right and the other
// way round.
void fill_details(QrDecodeDetails* d, const QrDecodedSymbol& decoded, const QrImage& image) {
  const QrSymbol& s = decoded.frame;
  const QrStreamInfo& stream = decoded.data.stream;
  *d = QrDecodeDetails{};
  d->version = s.version;
  d->ec_level = decoded.format.ec_level;
  d->mask = decoded.format.mask;
  const QrPlaneView picture = qr_grey_view(image);
  auto flip = [&picture](float* dst, const float* src) {
    dst[0] = src[0];
    dst[1] = picture.picture_y(src[1]);
  };
  flip(d->finder_top_left, s.finder_tl);
  flip(d->finder_bottom_left, s.finder_tr);
  flip(d->finder_top_right, s.finder_bl);
  d->module_size = s.module_size;
  d->erased_modules = decoded.erasure_count;
  d->deskewed = image.rotated;
  d->eci = stream.eci;
  d->structured_append = stream.sa_present;
  d->sa_position = stream.sa_position;
  d->sa_total = stream.sa_present ? stream.sa_total + 1 : 0;
  d->sa_parity = stream.sa_parity;
  d->fnc1 = stream.fnc1_mode;
  d->fnc1_application = stream.fnc1_application;
  d->status = QR_STATUS_OK;
  if (decoded.has_outer_corners) {
    for (int k = 0; k < 4; ++k) {
      plane_to_picture(image, decoded.outer_corners[k][0], decoded.outer_corners[k][1],
                       d->corners[k]);
    }
  } else {
    qr_symbol_corners(s, image, d->corners);
  }
}

}  // namespace

void qr_symbol_corners(const QrSymbol& s, const QrImage& image, float corners[4][2]) {
  // The finder centres sit 3.5 modules in from the outer edges; the module
  // steps along both sides come from their spacing.
  const float n = static_cast<float>(4 * s.version + 17);
  const float spacing = n - 7.0f;
  const float eu[2] = {(s.finder_tr[0] - s.finder_tl[0]) / spacing,
                       (s.finder_tr[1] - s.finder_tl[1]) / spacing};
  const float ev[2] = {(s.finder_bl[0] - s.finder_tl[0]) / spacing,
                       (s.finder_bl[1] - s.finder_tl[1]) / spacing};
  // In the plane, v runs toward the finder the picture calls top-right once
  // the rows are turned back over, so the picture's clockwise order is
  // (0, 0), (0, n), (n, n), (n, 0) in (u, v).
  const float module[4][2] = {{0.0f, 0.0f}, {0.0f, n}, {n, n}, {n, 0.0f}};
  for (int k = 0; k < 4; ++k) {
    const float du = module[k][0] - 3.5f;
    const float dv = module[k][1] - 3.5f;
    plane_to_picture(image, s.finder_tl[0] + du * eu[0] + dv * ev[0],
                     s.finder_tl[1] + du * eu[1] + dv * ev[1], corners[k]);
  }
}

void QrDecoderDeleter::operator()(QrDecoder* decoder) const {
  qr_image_free(&decoder->image);
  qr_decoder_destroy(&decoder);
}

QrDecoderPtr qr_make_decode_context() {
  QrDecoderPtr decoder(qr_decoder_create());
  if (!decoder) return decoder;
  decoder->in_use = 1;
  qr_image_init(&decoder->image);
  qr_decoder_clear_results(decoder.get());
  return decoder;
}

QrDecodeResult qr_decode_loaded(QrDecoder* decoder, unsigned char** out, QrDecodeDetails* details,
                                const QrDecodeOptions& options, QrRunMemo* memo) {
  QrDecodeResult result;
  QrRun run = qr_decode_symbol(decoder, options, memo);
  if (run.result_count == 0 && options.median_retry) {
    qr_median3(&decoder->image);  // without scratch memory the retry sees the unfiltered plane
    const QrRun again = qr_decode_symbol(decoder, options);
    run.result_count = again.result_count;
    run.outcome =
        again.result_count != 0 ? again.outcome : qr_further_outcome(run.outcome, again.outcome);
    run.centres = std::max(run.centres, again.centres);
    run.light_cores = run.light_cores || again.light_cores;
  }
  result.outcome = run.outcome;
  result.centres = run.centres;
  result.light_cores = run.light_cores;
  if (run.result_count == 0) return result;
  const QrDecodedSymbol* record = qr_decoder_result(*decoder, 0);
  if (record == nullptr) return result;
  const std::vector<uint8_t>& bytes = record->data.bytes;
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) {
    qr_decoder_clear_results(decoder);
    result.outcome = QrOutcome::kDataStream;
    return result;
  }
  const auto length = static_cast<int32_t>(bytes.size());
  auto* block = static_cast<unsigned char*>(std::calloc(bytes.size() + 1, 1));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, bytes.data(), bytes.size());
  if (details != nullptr) fill_details(details, *record, decoder->image);
  *out = block;
  qr_decoder_clear_results(decoder);
  result.outcome = QrOutcome::kOk;
  result.length = length;
  return result;
}

int qr_image_from_grey(QrImage* image, const unsigned char* pixels, int width, int height,
                       int row_stride) {
  if (pixels == nullptr || width < 1 || height < 1 || row_stride < width) return 0;
  const int64_t count = static_cast<int64_t>(width) * height;
  if (count > kQrMaxPixels) return 0;
  auto* grey = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
  auto* binary = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
  if (grey == nullptr || binary == nullptr) {
    std::free(grey);
    std::free(binary);
    return 0;
  }
  qr_plane_from_picture({.plane = grey, .width = width, .height = height}, pixels,
                        static_cast<size_t>(row_stride));
  image->width = width;
  image->height = height;
  image->grey = grey;
  image->binary = binary;
  return 1;
}

}  // namespace qrscan
