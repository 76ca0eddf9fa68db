#include "core/qr_records.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qrscan {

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

void qr_symbol_clear(QrSymbol* symbol) { *symbol = QrSymbol{}; }

void qr_symbol_free(QrSymbol* symbol) { *symbol = QrSymbol{}; }

QrDecoder* qr_decoder_create() { return new (std::nothrow) QrDecoder{}; }

void qr_decoder_destroy(QrDecoder** decoder) {
  if (decoder == nullptr || *decoder == nullptr) return;
  qr_decoder_clear_results(*decoder);
  delete *decoder;
  *decoder = nullptr;
}

void qr_decoder_clear_results(QrDecoder* decoder) {
  for (int i = 0; i < decoder->result_count && i < kQrResultCapacity; ++i) {
    qr_symbol_free(&decoder->results[i]);
  }
  decoder->result_count = 0;
}

QrSymbol* qr_decoder_result(QrDecoder* decoder, int index) {
  if (index < 0 || index >= decoder->result_count) return nullptr;
  return &decoder->results[index];
}

int qr_decoder_append(QrDecoder* decoder, QrSymbol* symbol) {
  if (decoder->result_count >= kQrResultCapacity) return 0;
  decoder->results[decoder->result_count] = std::move(*symbol);
  return ++decoder->result_count;
}

}  // namespace qrscan
