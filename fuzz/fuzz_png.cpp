// One reader on arbitrary bytes: it must refuse or read them, never misbehave.
#include "fuzz/fuzz_file.h"
#include "image/qr_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qrfuzz::InputFile file(".png");
  QrImage image{};
  qr_image_init(&image);
  if (qr_load_png(&image, file.write(data, size)) == 1) {
    if (image.grey == nullptr || image.binary == nullptr || image.width < 1 || image.height < 1) {
      __builtin_trap();
    }
  } else if (image.grey != nullptr || image.binary != nullptr) {
    __builtin_trap();
  }
  qr_image_free(&image);
  return 0;
}
