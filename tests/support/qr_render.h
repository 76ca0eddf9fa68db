// Test helpers: module matrices exported from an independent encoder, and a
// renderer that turns a matrix into a picture the way the readers store one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/qr_records.h"

using namespace qrscan;

namespace qrtest {

// A printed symbol: dark[row * size + col], top row first, no quiet zone.
struct TestMatrix {
  int size = 0;
  int version = 0;
  char level = 'L';  // L, M, Q or H
  int mask = 0;
  std::string mode;               // byte, numeric, alphanumeric, kanji
  std::vector<uint8_t> data;      // the encoded bytes
  std::vector<uint8_t> dark;
  std::string name;

  bool at(int row, int col) const { return dark[static_cast<size_t>(row) * size + col] != 0; }
};

// Reads one exported matrix (tests/data/segno/NAME.txt); fails the current
// test and returns an empty matrix when the file is missing or malformed.
TestMatrix load_matrix(const std::string& name);
// Names (without .txt) of every exported matrix, sorted.
std::vector<std::string> matrix_names();

struct RenderOptions {
  int module_px = 4;
  int quiet_modules = 4;
  int quarter_turns = 0;  // counter-clockwise, as displayed
  uint8_t dark_grey = 0;
  uint8_t light_grey = 255;
};

// A picture as displayed: grey[y * width + x], top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
};

Picture render(const TestMatrix& m, const RenderOptions& options = {});
// Turns the displayed picture by quarter turns counter-clockwise.
Picture rotate_quarter(const Picture& p, int quarter_turns);

// Stores the picture bottom row first into a QrImage with malloc'ed planes
// (binary plane cleared to light), as the readers do. Release with
// qr_image_free or through ScopedImage.
QrImage to_image(const Picture& p);

// Owns a QrImage's planes.
class ScopedImage {
 public:
  explicit ScopedImage(const Picture& p) : image_(to_image(p)) {}
  explicit ScopedImage(QrImage image) : image_(image) {}
  ~ScopedImage();
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  QrImage* get() { return &image_; }
  QrImage* operator->() { return &image_; }

 private:
  QrImage image_;
};

// Where a printed module's centre lands in the plane frame (bottom row first)
// of render(m, options): x, y in pixels.
void module_centre_in_plane(const TestMatrix& m, const RenderOptions& options, int row, int col,
                            float* x, float* y);

std::string data_dir();  // tests/data

}  // namespace qrtest
