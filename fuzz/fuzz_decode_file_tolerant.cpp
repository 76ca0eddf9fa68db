// The tolerant file entry, which reads by signature, on arbitrary files; the
// first byte picks the name, none of which decides the reader.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "qrscan/qrscan.h"

using namespace qrscan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile upper(".JPG");
  static qrfuzz::InputFile png(".png");
  static qrfuzz::InputFile bare("");
  if (size < 1) return 0;
  qrfuzz::InputFile* files[] = {&upper, &png, &bare};
  const char* path = files[data[0] % 3]->write(data + 1, size - 1);
  unsigned char* out = nullptr;
  QrDecodeDetails details{};
  const int n = qr_decode_file_tolerant_details(path, &out, &details);
  if ((n > 0) != (out != nullptr)) __builtin_trap();
  if (n > 0 && out[n] != 0) __builtin_trap();
  std::free(out);
  return 0;
}
