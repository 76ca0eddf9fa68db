// The data-segment decoder on arbitrary codewords for every version and
// level: byte 0 picks the version, byte 1 the level, the rest are the data
// codewords (padded with zeros up to the symbol's codeword count).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/qr_records.h"
#include "read/qr_ec_tables.h"
#include "read/qr_segments.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  QrCorrectedBlocks blocks;
  blocks.version = 1 + data[0] % 40;
  blocks.ec_level = data[1] % 4;
  blocks.total_codewords = qr_total_codewords(blocks.version);
  const size_t total = static_cast<size_t>(blocks.total_codewords);
  blocks.codewords.assign(total + 1, 0);
  std::memcpy(blocks.codewords.data(), data + 2, size - 2 < total ? size - 2 : total);
  const QrStaged<QrDecodedData> decoded = qr_decode_segments(blocks);
  if (decoded.value.bytes.size() > 10 * total) __builtin_trap();
  if (!decoded.ok() && !decoded.value.bytes.empty()) __builtin_trap();
  return 0;
}
