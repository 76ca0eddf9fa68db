// The tolerant in-memory entry on arbitrary planes.
#include "fuzz/fuzz_grey.h"
#include "qrscan/qrscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qrfuzz::fuzz_grey(qr_decode_grey_tolerant, data, size);
}
