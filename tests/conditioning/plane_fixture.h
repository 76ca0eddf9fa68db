// Small synthetic images for the conditioning tests, built directly in the
// plane frame (row 0 first) with planes of exactly width * height bytes, so
// that the sanitizers see any read past a plane.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/qr_records.h"

using namespace qrscan;

namespace condtest {

class Plane {
 public:
  Plane(int width, int height, uint8_t grey_fill = 255, uint8_t binary_fill = 0) {
    qr_image_init(&image_);
    image_.width = width;
    image_.height = height;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    image_.grey = static_cast<uint8_t*>(std::malloc(bytes));
    image_.binary = static_cast<uint8_t*>(std::malloc(bytes));
    if (image_.grey == nullptr || image_.binary == nullptr) std::abort();
    std::memset(image_.grey, grey_fill, bytes);
    std::memset(image_.binary, binary_fill, bytes);
  }
  // Binary plane from rows of '#' (1) and '.' (0), row 0 first; grey stays white.
  static Plane from_rows(const std::vector<std::string>& rows) {
    Plane p(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
    for (int y = 0; y < p.height(); ++y) {
      for (int x = 0; x < p.width(); ++x) p.bin(x, y) = rows[y][x] == '#' ? 1 : 0;
    }
    return p;
  }
  Plane(Plane&& other) noexcept : image_(other.image_) {
    other.image_.grey = nullptr;
    other.image_.binary = nullptr;
  }
  Plane(const Plane&) = delete;
  Plane& operator=(const Plane&) = delete;
  Plane& operator=(Plane&&) = delete;
  ~Plane() { qr_image_free(&image_); }

  QrImage* get() { return &image_; }
  QrImage* operator->() { return &image_; }
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  uint8_t& grey(int x, int y) { return image_.grey[at(x, y)]; }
  uint8_t& bin(int x, int y) { return image_.binary[at(x, y)]; }

  std::vector<std::string> binary_rows() const {
    std::vector<std::string> rows;
    for (int y = 0; y < image_.height; ++y) {
      std::string row;
      for (int x = 0; x < image_.width; ++x) row += image_.binary[at(x, y)] != 0 ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }

  // Fixes the thresholds a later binarisation uses, as after a deskew.
  void use_thresholds(const uint8_t (&thresholds)[16]) {
    std::memcpy(image_.tile_threshold, thresholds, sizeof thresholds);
    image_.rotated = 1;
  }
  void use_threshold(uint8_t t) {
    std::memset(image_.tile_threshold, t, sizeof image_.tile_threshold);
    image_.rotated = 1;
  }

 private:
  size_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) {
      ADD_FAILURE() << "pixel " << x << "," << y << " is outside the plane";
      return 0;
    }
    return static_cast<size_t>(y) * static_cast<size_t>(image_.width) + static_cast<size_t>(x);
  }
  QrImage image_{};
};

}  // namespace condtest
