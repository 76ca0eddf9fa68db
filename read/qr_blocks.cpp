#include "read/qr_blocks.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/qr_numeric.h"
#include "read/qr_ec_tables.h"
#include "read/qr_reed_solomon.h"

namespace qrscan {

namespace {

struct RsDeleter {
  void operator()(QrRsDecoder* d) const { qr_rs_free(d); }
};
using RsDecoderPtr = std::unique_ptr<QrRsDecoder, RsDeleter>;

// Syndromes, correction and confirmation of one block. kept is the parity
// left for correction once the misdecode protection is set aside: a block is
// accepted only when twice its errors plus its erasures stay within it, and
// one with more erasures than that is refused before it is looked at (an
// erased codeword reads as zero bits, and a block erased throughout would
// pass as the all-zero codeword). Returns the corrected count (1 for a clean
// block), or 0.
int correct_block(QrRsDecoder* rs, uint8_t* block, int len, int f, const uint16_t* positions,
                  int kept) {
  if (f > kept) return 0;
  qr_rs_syndromes(rs, block, len);
  if (!qr_rs_has_errors(rs)) return 1;
  const int corrected = qr_rs_correct(rs, block, len, f, positions);
  if (corrected == 0) return 0;
  const int errors = corrected - f;
  if (2 * errors + f > kept) return 0;
  qr_rs_syndromes(rs, block, len);
  if (qr_rs_has_errors(rs)) return 0;
  return corrected;
}

int correct_single(QrCodewords* words, QrRsDecoder* rs, int kept) {
  const int total = words->total_codewords;
  uint16_t positions[kQrMaxErasurePositions] = {};
  int f = 0;
  if (words->erasure_count > 0) {
    for (int i = 0; i < total && f < kQrMaxErasurePositions; ++i) {
      if (words->erasures[i] == 1) positions[f++] = static_cast<uint16_t>(total - 1 - i);
    }
  }
  return correct_block(rs, words->codewords.data(), total, f, positions, kept);
}

int correct_several(QrCodewords* words, QrRsDecoder* rs, const QrBlockLayout& layout, int kept) {
  const int total = words->total_codewords;
  const int n = layout.ec_per_block;
  const int blocks = layout.short_blocks + layout.long_blocks;
  const int short_len = total / blocks;
  const int long_count = total % blocks;
  const int short_count = blocks - long_count;
  const int k = short_len - n;  // data codewords of a short block

  std::vector<uint8_t> output(static_cast<size_t>(total), 0);
  std::vector<uint8_t> block(static_cast<size_t>(short_len) + 1, 0);
  int written = 0;
  int result = 1;

  for (int b = 0; b < blocks; ++b) {
    const bool is_long = b >= short_count;
    const int len = is_long ? short_len + 1 : short_len;
    uint16_t positions[kQrMaxErasurePositions] = {};
    int f = 0;
    for (int i = 0; i < len; ++i) {
      int at = 0;
      if (long_count == 0 || i < k) {
        at = i * blocks + b;
      } else if (!is_long) {
        at = i * blocks + b + long_count;
      } else if (i == k) {
        at = k * blocks + (b - short_count);
      } else {
        at = i * blocks + b - short_count;
      }
      block[static_cast<size_t>(i)] = words->codewords[at];
      if (words->erasure_count > 0 && words->erasures[at] == 1 && f < kQrMaxErasurePositions) {
        positions[f++] = static_cast<uint16_t>(len - 1 - i);
      }
    }
    if (correct_block(rs, block.data(), len, f, positions, kept) == 0) {
      result = 0;
      break;
    }
    const int data = is_long ? k + 1 : k;
    std::copy_n(block.begin(), data, output.begin() + written);
    written += data;
  }
  std::copy(output.begin(), output.end(), words->codewords.begin());
  return result;
}

}  // namespace

QrStaged<QrCorrectedBlocks> qr_correct_blocks(QrCodewords codewords, const QrFormat& format) {
  QrStaged<QrCorrectedBlocks> out{.outcome = QrOutcome::kReedSolomon};
  const int version = format.version;
  if (codewords.codewords.empty() || codewords.erasures.empty()) return out;
  const QrBlockLayout layout = qr_block_layout(version, format.ec_level);
  const int blocks = layout.short_blocks + layout.long_blocks;
  // The walk stored total_codewords codewords of this version; anything else
  // would send the block copies outside the buffer.
  const int total = codewords.total_codewords;
  if (blocks <= 0 || total != qr_total_codewords(version) ||
      codewords.codewords.size() < static_cast<size_t>(total) ||
      codewords.erasures.size() < static_cast<size_t>(total)) {
    return out;
  }

  const int corrected = qr_no_throw([&]() -> int {
    RsDecoderPtr rs(qr_rs_new(layout.ec_per_block));
    if (!rs) return 0;
    const int kept = layout.ec_per_block - qr_misdecode_protection(version, format.ec_level);
    if (blocks == 1) return correct_single(&codewords, rs.get(), kept);
    return correct_several(&codewords, rs.get(), layout, kept);
  });
  if (corrected == 0) return out;
  out.outcome = QrOutcome::kOk;
  out.value = {.version = version,
               .ec_level = format.ec_level,
               .total_codewords = total,
               .corrected = corrected,
               .codewords = std::move(codewords.codewords)};
  return out;
}

}  // namespace qrscan
