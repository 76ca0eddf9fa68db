// Peak-memory probe for the readers; not part of the test suite. Build it
// against a built library and run it under /usr/bin/time -v:
//
//   g++ -std=c++20 -O2 -I. -Itests/image tests/image/read_peak.cpp
//       BUILD/libqrscan.a -lpng -ljpeg -lz -o /tmp/read_peak    (one line)
//   /tmp/read_peak write /tmp            # 4000 x 3000 RGB pictures
//   /usr/bin/time -v /tmp/read_peak png /tmp/peak.png
//   /usr/bin/time -v /tmp/read_peak jpeg /tmp/peak.jpg
//   /usr/bin/time -v /tmp/read_peak bmp /tmp/peak.bmp
#include <cstdio>
#include <cstring>
#include <string>

#include "image/qr_readers.h"
#include "image_files.h"

using namespace qrscan;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Some texture, so that the compressed files are of a realistic size.
uint8_t channel(int x, int y, int c) {
  return static_cast<uint8_t>((x * (3 + c)) ^ (y * (5 + 2 * c)) ^ ((x * y) >> (6 + c)));
}

int write_pictures(const std::string& dir) {
  imgtest::PngLayout png;
  png.width = kWidth;
  png.height = kHeight;
  imgtest::JpegLayout jpeg;
  jpeg.width = kWidth;
  jpeg.height = kHeight;
  jpeg.quality = 90;
  jpeg.pixels.resize(static_cast<size_t>(kWidth) * kHeight * 3);
  imgtest::BmpLayout bmp;
  bmp.width = kWidth;
  bmp.height = kHeight;
  for (int y = 0; y < kHeight; ++y) {
    imgtest::Bytes row(static_cast<size_t>(kWidth) * 3);
    imgtest::Bytes bgr(row.size());
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[3 * x + c] = channel(x, y, c);
        bgr[3 * x + 2 - c] = channel(x, y, c);
      }
    }
    std::memcpy(jpeg.pixels.data() + static_cast<size_t>(y) * row.size(), row.data(), row.size());
    png.rows.push_back(std::move(row));
    bmp.rows.push_back(std::move(bgr));
  }
  const bool ok =
      imgtest::write_png(dir + "/peak.png", png) && imgtest::write_jpeg(dir + "/peak.jpg", jpeg);
  std::FILE* f = std::fopen((dir + "/peak.bmp").c_str(), "wb");
  if (f == nullptr) return 1;
  const imgtest::Bytes bytes = imgtest::build_bmp(bmp);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_peak write DIR | png FILE | jpeg FILE | bmp FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "write") return write_pictures(argv[2]);
  QrImage image{};
  qr_image_init(&image);
  int ok = 0;
  if (mode == "png") ok = qr_load_png(&image, argv[2]);
  if (mode == "jpeg") ok = qr_load_jpeg(&image, argv[2]);
  if (mode == "bmp") ok = qr_load_bmp(&image, argv[2]);
  std::printf("%s: %d, %d x %d\n", mode.c_str(), ok, image.width, image.height);
  qr_image_free(&image);
  return ok == 1 ? 0 : 1;
}
