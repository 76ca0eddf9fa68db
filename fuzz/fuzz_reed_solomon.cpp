// The Reed-Solomon decoder on arbitrary blocks, parity counts and erasure
// lists: byte 0 picks the parity count, byte 1 the number of erasure
// positions (two bytes each, little-endian), the rest is the block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/qr_reed_solomon.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int parity = 1 + data[0] % 68;
  const int f = data[1];
  size_t at = 2;
  std::vector<uint16_t> positions;
  for (int i = 0; i < f && at + 1 < size; ++i, at += 2) {
    positions.push_back(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
  }
  std::vector<uint8_t> block(data + at, data + size);
  if (block.size() > 255) block.resize(255);
  QrRsDecoder* rs = qr_rs_new(parity);
  if (rs == nullptr) return 0;
  const int len = static_cast<int>(block.size());
  qr_rs_syndromes(rs, block.data(), len);
  qr_rs_correct(rs, block.data(), len, static_cast<int>(positions.size()),
                positions.empty() ? nullptr : positions.data());
  qr_rs_free(rs);
  return 0;
}
