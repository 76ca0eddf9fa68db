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
  QrSymbol s{};
  s.version = 1 + data[0] % 40;
  s.ec_level = data[1] % 4;
  s.total_codewords = qr_total_codewords(s.version);
  s.data_capacity = 10 * s.total_codewords;
  const size_t total = static_cast<size_t>(s.total_codewords);
  s.codewords.assign(total + 1, 0);
  s.erasures.assign(total + 1, 0);
  s.data.assign(static_cast<size_t>(s.data_capacity), 0);
  std::memcpy(s.codewords.data(), data + 2, size - 2 < total ? size - 2 : total);
  const QrOutcome outcome = qr_decode_segments(&s);
  if (s.data_length < 0 || s.data_length > s.data_capacity) __builtin_trap();
  if (outcome != QrOutcome::kOk && s.data_length != 0) __builtin_trap();
  return 0;
}
