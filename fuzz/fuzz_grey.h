// An in-memory entry on arbitrary planes: two bytes of width, one of stride
// padding, then pixels; the height is whatever the rest fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qrfuzz {

using GreyEntry = int (*)(const unsigned char*, int, int, int, unsigned char**);

inline int fuzz_grey(GreyEntry entry, const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = 1 + ((data[0] | (data[1] << 8)) % 1024);
  const int stride = width + data[2] % 8;
  const size_t pixels = size - 3;
  const int height = static_cast<int>(pixels / static_cast<size_t>(stride));
  if (height < 1) return 0;
  unsigned char* out = nullptr;
  const int n = entry(data + 3, width, height, stride, &out);
  if ((n > 0) != (out != nullptr)) __builtin_trap();
  std::free(out);
  return 0;
}

}  // namespace qrfuzz
