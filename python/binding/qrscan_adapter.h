// The one place the Python module talks to the library: a decode request in,
// plain records out. Nothing here knows of Python, and nothing outside
// qrscan_adapter.cpp knows of the library's entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrscan_python {

// Pixels in memory, top row first, each pixel `channels` consecutive bytes
// (1 grey, 3 RGB, 4 RGBA with straight alpha), rows `stride` bytes apart.
struct Pixels {
  const unsigned char* data = nullptr;
  int64_t width = 0;
  int64_t height = 0;
  int64_t stride = 0;
  int channels = 1;
};

struct Request {
  bool strict = false;
  // When the picture as it is holds no readable symbol, decode its negative.
  bool try_invert = true;
  // At most this many symbols; 0 for as many as the library finds.
  int max_symbols = 0;
};

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// One decoded symbol, in picture coordinates (x right, y down, pixels).
struct Symbol {
  std::string bytes;
  int version = 0;
  int level = 0;  // 0..3 for L, M, Q, H
  int mask = 0;
  // The outer corners: the top-left module's, then clockwise (as the symbol
  // reads; a mirrored symbol's run anticlockwise on the picture).
  Point corners[4];
  Point finders[3];  // top-left, top-right, bottom-left centres
  float module_size = 0.0f;
  int erased_modules = 0;
  bool deskewed = false;
  int eci = -1;
  bool structured_append = false;
  int sa_position = 0;
  int sa_total = 0;
  int sa_parity = 0;
  int fnc1 = 0;
  int fnc1_application = 0;
};

// What a decode gave: the symbols found, or why there are none. `status` is a
// stable lower-case code, `text` the library's own words for it. `unreadable`
// means the picture itself could not be had (missing file, not a picture,
// damaged, too large, no memory), as opposed to a picture holding no symbol.
struct Decoded {
  std::vector<Symbol> symbols;
  std::string status = "ok";
  std::string text = "ok";
  bool unreadable = false;
};

// The library's version, "MAJOR.MINOR.PATCH".
const char* library_version();

// The most pixels a picture may have.
int64_t max_pixels();

// Both are safe to call from several threads at once and never throw.
Decoded decode_file(const char* path, const Request& request) noexcept;
Decoded decode_pixels(const Pixels& pixels, const Request& request) noexcept;

}  // namespace qrscan_python
