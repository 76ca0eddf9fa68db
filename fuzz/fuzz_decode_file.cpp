// The whole decode entry on arbitrary files; the first byte picks the ending.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "qrscan/qrscan.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile png(".png");
  static qrfuzz::InputFile bmp(".bmp");
  static qrfuzz::InputFile jpg(".jpg");
  if (size < 1) return 0;
  qrfuzz::InputFile* files[] = {&png, &bmp, &jpg};
  const char* path = files[data[0] % 3]->write(data + 1, size - 1);
  unsigned char* out = nullptr;
  const int n = qr_decode_file(path, &out);
  if ((n > 0) != (out != nullptr)) __builtin_trap();
  if (n > 0 && out[n] != 0) __builtin_trap();
  std::free(out);
  return 0;
}
