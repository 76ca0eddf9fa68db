/*
 * Keeps the records the decoder works on: it sets up and releases the picture's two planes, copies
 * pictures into and out of planes, and stores decoded symbols in the decoder context. Copies go
 * row by row through the view, which turns the row order over. The result list is reached by a
 * checked index, and its length is bounded on append.
 */
#include "core/qr_records.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/qr_numeric.h"

namespace qrscan {

// Overwrites the plane pointers without freeing them, so the record must own nothing when it comes
// here.
int qr_image_init(QrImage* image) {
  image->width = 0;
  image->height = 0;
  image->grey = nullptr;
  image->binary = nullptr;
  image->grey_lent = false;
  image->tile_count = 4;
  return 0;
}

int qr_image_free(QrImage* image) {
  if (image == nullptr) return 0;
  // A lent grey plane is only forgotten, since its owner frees it; the binary plane is freed
  // either way.
  if (!image->grey_lent) std::free(image->grey);
  image->grey = nullptr;
  image->grey_lent = false;
  std::free(image->binary);
  image->binary = nullptr;
  return 0;
}

void qr_grey_at(uint8_t* out, const QrImage* image, int32_t x, int32_t y) {
  if (x < image->width && y < image->height && x >= 0 && y >= 0 && image->grey != nullptr) {
    *out = image->grey[static_cast<size_t>(y) * static_cast<size_t>(image->width) +
                       static_cast<size_t>(x)];
  } else {
    *out = 0;
  }
}

void qr_plane_from_picture(const QrPlaneView& view, const uint8_t* pixels, size_t row_stride) {
  if (view.plane == nullptr || view.width < 1) return;
  for (int32_t y = 0; y < view.height; ++y) {
    std::memcpy(view.picture_row(y), pixels + static_cast<size_t>(y) * row_stride,
                static_cast<size_t>(view.width));
  }
}

void qr_plane_to_picture(const QrPlaneView& view, uint8_t* pixels, size_t row_stride) {
  if (view.plane == nullptr || view.width < 1) return;
  for (int32_t y = 0; y < view.height; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * row_stride, view.picture_row(y),
                static_cast<size_t>(view.width));
  }
}

QrDecoder* qr_decoder_create() { return new (std::nothrow) QrDecoder{}; }

// Deletes the context alone: QrImage has no destructor, so planes still held by its image need
// qr_image_free first.
void qr_decoder_destroy(QrDecoder** decoder) {
  if (decoder == nullptr || *decoder == nullptr) return;
  delete *decoder;
  *decoder = nullptr;
}

void qr_decoder_clear_results(QrDecoder* decoder) { decoder->results.clear(); }

int qr_decoder_result_count(const QrDecoder& decoder) {
  return static_cast<int>(decoder.results.size());
}

const QrDecodedSymbol* qr_decoder_result(const QrDecoder& decoder, int index) {
  if (index < 0 || index >= qr_decoder_result_count(decoder)) return nullptr;
  return &decoder.results[static_cast<size_t>(index)];
}

int qr_decoder_append(QrDecoder* decoder, QrDecodedSymbol symbol) {
  // With 15 symbols stored an append returns 16; with 16 stored it returns 0 and leaves the list
  // unchanged.
  if (qr_decoder_result_count(*decoder) >= kQrResultCapacity) return 0;
  const bool appended = qr_no_throw([&]() -> int {
                          decoder->results.push_back(std::move(symbol));
                          return 1;
                        }) != 0;
  return appended ? qr_decoder_result_count(*decoder) : 0;
}

}  // namespace qrscan
