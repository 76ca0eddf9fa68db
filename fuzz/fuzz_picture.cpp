// The reader chosen by the file's signature, under the full colour rules, on
// arbitrary bytes in a file whose name says nothing.
#include "fuzz/fuzz_file.h"

using namespace qrscan;

namespace {

int read_picture(QrImage* image, const char* path) {
  return qr_read_picture(image, path) == QrOutcome::kOk ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile file("");
  return qrfuzz::fuzz_reader(read_picture, file, data, size);
}
