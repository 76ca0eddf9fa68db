// The PNG reader on arbitrary bytes.
#include "fuzz/fuzz_file.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile file(".png");
  return qrfuzz::fuzz_reader(qr_load_png, file, data, size);
}
