// Pictures for the benchmark: files read into memory and turned into one
// 8-bit grey plane, top row first, the form every decoder is handed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrbench {

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height, top row first
};

// Reads the whole file; false when it cannot be read.
bool read_whole_file(const std::string& path, std::string* bytes);

// Decodes PNG, JPEG or uncompressed BMP bytes (told apart by their signature)
// into grey with the weights the library's own readers use. False for other
// data, damaged files, or pictures above 2^28 pixels.
bool decode_to_grey(const std::string& bytes, GreyPicture* picture);

// read_whole_file and decode_to_grey: what a decoder pays to get a picture.
bool load_grey(const std::string& path, GreyPicture* picture);

}  // namespace qrbench
