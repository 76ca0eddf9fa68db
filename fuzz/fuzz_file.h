// The readers take a path: each fuzz input is written to a private file first.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qrfuzz {

class InputFile {
 public:
  explicit InputFile(const char* suffix) {
    // Memory-backed when the system has it: each input is written once per run.
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = std::string(dir) + "/qrscan-fuzz-" + std::to_string(getpid()) + suffix;
  }
  ~InputFile() { std::remove(path_.c_str()); }

  const char* write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path_.c_str();
  }

 private:
  std::string path_;
};

}  // namespace qrfuzz

#include "image/qr_readers.h"

using namespace qrscan;

namespace qrfuzz {

// One reader on arbitrary bytes: it must read them whole or refuse them and
// leave no plane behind, never misbehave.
inline int fuzz_reader(int (*load)(QrImage*, const char*), InputFile& file, const uint8_t* data,
                       size_t size) {
  QrImage image{};
  qr_image_init(&image);
  if (load(&image, file.write(data, size)) == 1) {
    if (image.grey == nullptr || image.binary == nullptr || image.width < 1 || image.height < 1) {
      __builtin_trap();
    }
  } else if (image.grey != nullptr || image.binary != nullptr) {
    __builtin_trap();
  }
  qr_image_free(&image);
  return 0;
}

}  // namespace qrfuzz
