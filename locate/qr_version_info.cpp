// The two 18-bit version information blocks beside the bottom-left and the
// top-right finder patterns, sampled straight from the binary plane and matched
// against the version codewords by Hamming distance.
#include <bit>
#include <cstddef>

#include "core/qr_numeric.h"
#include "core/qr_tables.h"
#include "locate/qr_finder.h"

namespace qrscan {

namespace {

constexpr int kVersionInfoBits = 18;

// A module outside the picture (or at a position that is not finite) reads as
// light, like the quiet zone the picture's edge cut off.
uint8_t sample_module(const QrImage& image, QrPoint q) {
  int32_t col = 0;
  int32_t row = 0;
  if (!qr_pixel_index(q.x, &col) || !qr_pixel_index(q.y, &row)) return 0;
  if (col < 0 || col >= image.width || row < 0 || row >= image.height) return 0;
  if (image.binary == nullptr) return 0;
  const size_t at =
      static_cast<size_t>(row) * static_cast<size_t>(image.width) + static_cast<size_t>(col);
  return image.binary[at] != 0 ? 1 : 0;
}

QrOffsetFrame frame_at(const QrFinderSearch* search, float step, QrPoint origin) {
  return QrOffsetFrame{search->down_y, search->down_x, step, origin.x, origin.y};
}

// Steps `down` modules along the down vector with the bottom-left module size,
// then `across` modules with the top-right module size.
QrPoint step_from(const QrFinderSearch* search, QrPoint origin, int down, int across) {
  const QrPoint p = qr_offset_point(frame_at(search, search->module_bl, origin), down, 0);
  return qr_offset_point(frame_at(search, search->module_tr, p), 0, across);
}

void sample_bottom_left(const QrImage& image, const QrFinderSearch* search,
                        uint8_t bits[kVersionInfoBits]) {
  const QrPoint origin{search->centres[1].x, search->centres[1].y};
  int k = 0;
  for (int c = 3; c >= -2; --c) {
    for (int r = 0; r <= 2; ++r)
      bits[k++] = sample_module(image, step_from(search, origin, r - 7, c));
  }
}

void sample_top_right(const QrImage& image, const QrFinderSearch* search,
                      uint8_t bits[kVersionInfoBits]) {
  const QrPoint origin{search->centres[2].x, search->centres[2].y};
  int k = 0;
  for (int j = 0; j <= 5; ++j) {
    for (int n = 7; n >= 5; --n)
      bits[k++] = sample_module(image, step_from(search, origin, j - 3, n));
  }
}

}  // namespace

int qr_match_version_info(const uint8_t bits[18], int* best_distance, int* best_version) {
  uint32_t sample = 0;
  for (int k = 0; k < kVersionInfoBits; ++k) {
    if (bits[k] != 0) sample |= 1u << k;
  }
  int best = kVersionInfoBits;
  int best_at = -1;
  int found = -1;
  for (int version = 7; version <= kQrMaxVersion; ++version) {
    const int distance = std::popcount(qr_version_info_codeword(version) ^ sample);
    if (distance <= 3) {
      found = version;
      if (distance < best) {
        best = distance;
        best_at = version;
      }
      break;
    }
    if (distance < best) {
      best = distance;
      best_at = version;
    }
  }
  if (best_distance != nullptr) *best_distance = best;
  if (best_version != nullptr) *best_version = best_at;
  return found;
}

int qr_read_version_info(QrDecoder* decoder, const QrFinderSearch* search) {
  const QrImage& image = decoder->image;
  uint8_t bits[kVersionInfoBits] = {};
  int bl_distance = kVersionInfoBits;
  int bl_version = -1;
  sample_bottom_left(image, search, bits);
  const int bl = qr_match_version_info(bits, &bl_distance, &bl_version);
  if (bl > 0) return bl;

  int tr_distance = kVersionInfoBits;
  int tr_version = -1;
  sample_top_right(image, search, bits);
  const int tr = qr_match_version_info(bits, &tr_distance, &tr_version);
  if (tr > 0) return tr;

  if (bl_distance < 5) return bl_version;
  if (tr_distance < 5) return tr_version;
  return -1;
}

}  // namespace qrscan
