// The JPEG reader on arbitrary bytes.
#include "fuzz/fuzz_file.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile file(".jpg");
  return qrfuzz::fuzz_reader(qr_load_jpeg, file, data, size);
}
