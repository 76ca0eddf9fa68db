/*
 * Writes small JPEG files with libjpeg, loads them through the reader and checks the planes or the
 * refusal. Accepted pictures are made of uniform colour bands, so a row's mean grey shows which
 * band it came from and that the bottom row is stored first. Refused files include ones cut short,
 * patched in the header, or holding grey, CMYK or PNG data. The helper load_jpeg serves the order,
 * bad-file and truncation tests and also checks the state of both image planes on success and on
 * refusal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"
#include "image_files.h"
#include "qrscan/qrscan.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;
using imgtest::JpegLayout;

// Uniform colour bands, eight rows each (one block row), top row first.
JpegLayout banded(const std::vector<std::array<uint8_t, 3>>& bands, int width = 24) {
  JpegLayout s;
  s.width = width;
  // Five bands at width 24 give 40 rows and 24 * 40 * 3 = 2880 pixel bytes.
  s.height = 8 * static_cast<int>(bands.size());
  for (const auto& band : bands) {
    for (int i = 0; i < 8 * width; ++i) s.pixels.insert(s.pixels.end(), band.begin(), band.end());
  }
  return s;
}

struct Loaded {
  int result = 0;
  imgtest::Plane plane;
};

// Copies the grey plane before freeing the image, so the result outlives it. Callers need to check
// just the result, 1 for loaded and 0 for refused, as the plane pointers are checked here.
Loaded load_jpeg(const std::string& path) {
  Loaded out;
  QrImage image{};
  qr_image_init(&image);
  out.result = qr_load_jpeg(&image, path.c_str());
  out.plane = imgtest::plane_of(image);
  if (out.result == 1) {
    EXPECT_NE(image.binary, nullptr);
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
      if (image.binary[i] != 0) {
        ADD_FAILURE() << "binary plane not cleared to light at " << i;
        // Stops at the first bad byte, so a plane that was not cleared gives one failure and not
        // one per pixel.
        break;
      }
    }
  } else {
    // A refusal must leave neither plane allocated.
    EXPECT_EQ(image.grey, nullptr);
    EXPECT_EQ(image.binary, nullptr);
  }
  qr_image_free(&image);
  return out;
}

// Mean grey of plane row `row`.
int row_mean(const imgtest::Plane& p, int row) {
  int sum = 0;
  for (int x = 0; x < p.width; ++x) sum += p.grey[static_cast<size_t>(row) * p.width + x];
  // Integer division, so the mean is rounded down. The width must not be 0; the caller asserts it
  // first.
  return sum / p.width;
}

struct OrderCase {
  const char* name;
  bool progressive;
  int width;
};

class JpegOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(JpegOrderTest, StoresTheBottomRowFirstWithTheGreyWeights) {
  // Top to bottom: black, red, green, blue, white.
  JpegLayout s =
      banded({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, GetParam().width);
  s.progressive = GetParam().progressive;
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path("p.jpg");
  ASSERT_TRUE(imgtest::write_jpeg(path, s));
  const Loaded got = load_jpeg(path);
  // These are ASSERTs because the loops below index the plane by the expected size and would run
  // past a smaller one.
  ASSERT_EQ(got.result, 1);
  ASSERT_EQ(got.plane.width, GetParam().width);
  ASSERT_EQ(got.plane.height, 40);
  // Band k from the bottom of the plane; centre rows, away from the band edges.
  const int expected[5] = {imgtest::weigh(255, 255, 255), imgtest::weigh(0, 0, 255),
                           imgtest::weigh(0, 255, 0), imgtest::weigh(255, 0, 0), 0};
  for (int band = 0; band < 5; ++band) {
    // Band 0 is the white bottom band and uses rows 2 to 5 of its rows 0 to 7. Two rows are
    // skipped at each edge because lossy coding can blur neighbouring bands into each other there.
    for (int row = 8 * band + 2; row < 8 * band + 6; ++row) {
      // By the weights the bands are 255, 29, 149, 76 and 0 from the bottom up. The tolerance of 8
      // absorbs compression loss yet is far smaller than the gap between any two bands, so swapped
      // rows or channels still fail.
      EXPECT_NEAR(row_mean(got.plane, row), expected[band], 8) << "plane row " << row;
    }
  }
}

// Width 13 is not a multiple of the 8-pixel block, so the last block of each row is partly filler
// that must not reach the plane.
INSTANTIATE_TEST_SUITE_P(Pictures, JpegOrderTest,
                         ::testing::Values(OrderCase{"baseline", false, 24},
                                           OrderCase{"progressive", true, 24},
                                           OrderCase{"odd_width", false, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegReadFile, ReportsTheSizeAndHandsOverThePlane) {
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.jpg");
  ASSERT_TRUE(imgtest::write_jpeg(path, banded({{0, 0, 0}, {255, 255, 255}}, 17)));
  int32_t size[2] = {0, 0};
  // Fills in width, then height, and returns a buffer the caller must release with free.
  uint8_t* grey = qr_jpeg_read_file(path.c_str(), size);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(size[0], 17);
  EXPECT_EQ(size[1], 16);
  EXPECT_GT(grey[0], 200);  // the white bottom band comes first
  // Index 15 * 17 is the first pixel of the last plane row, the black top of the picture.
  EXPECT_LT(grey[15 * 17], 50);
  std::free(grey);
}

// ---------------------------------------------------------------- refused files

Bytes jpeg_file(const JpegLayout& s) {
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.jpg");
  if (!imgtest::write_jpeg(path, s)) return {};
  // The bytes are read into memory before the scratch directory is removed on return.
  return imgtest::read_file(path);
}

Bytes colour_jpeg() { return jpeg_file(banded({{10, 200, 30}, {250, 250, 250}}, 16)); }

Bytes grey_jpeg() {
  JpegLayout s;
  s.width = 16;
  s.height = 16;
  s.components = 1;
  s.colour_space = JCS_GRAYSCALE;
  s.pixels.assign(16 * 16, 128);
  return jpeg_file(s);
}

Bytes cmyk_jpeg() {
  JpegLayout s;
  s.width = 16;
  s.height = 16;
  s.components = 4;
  s.colour_space = JCS_CMYK;
  s.pixels.assign(16 * 16 * 4, 60);
  return jpeg_file(s);
}

// The colour picture with the frame header's height and width replaced.
Bytes resized(uint16_t width, uint16_t height, bool progressive = false) {
  JpegLayout s = banded({{10, 200, 30}, {250, 250, 250}}, 16);
  s.progressive = progressive;
  Bytes b = jpeg_file(s);
  const uint8_t frame_marker = progressive ? 0xC2 : 0xC0;
  // In a frame header the marker is followed by two length bytes and one precision byte, then
  // height and width, high byte first. So 20000, or 0x4E20, is stored as 0x4E, 0x20. The
  // compressed data stays that of the 16 x 16 picture, and the loop bound keeps the write at i + 8
  // inside the file.
  for (size_t i = 0; i + 8 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == frame_marker) {
      b[i + 5] = static_cast<uint8_t>(height >> 8);
      b[i + 6] = static_cast<uint8_t>(height);
      b[i + 7] = static_cast<uint8_t>(width >> 8);
      b[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return b;
}

Bytes cut(size_t keep) {
  Bytes b = colour_jpeg();
  // The minimum keeps resize from lengthening a shorter file with zero bytes.
  b.resize(std::min(keep, b.size()));
  return b;
}

Bytes png_file() {
  imgtest::PngLayout s;
  s.width = 4;
  s.height = 4;
  s.rows.assign(4, Bytes(12, 90));
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.png");
  if (!imgtest::write_png(path, s)) return {};
  return imgtest::read_file(path);
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

class JpegBadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(JpegBadFileTest, IsRefusedWithNoPlaneLeft) {
  imgtest::ScratchDir dir;
  EXPECT_EQ(load_jpeg(dir.write("bad.jpg", GetParam().bytes)).result, 0);
}

// The signature case turns the start-of-image marker FF D8 into FF D9 and leaves the rest valid,
// so the refusal rests on that one byte.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegBadFileTest,
    ::testing::Values(BadCase{"empty", {}}, BadCase{"start_marker_only", cut(2)},
                      BadCase{"header_cut_20", cut(20)}, BadCase{"header_cut_100", cut(100)},
                      BadCase{"signature_wrong",
                              [] {
                                Bytes b = colour_jpeg();
                                b[1] = 0xD9;
                                return b;
                              }()},
                      BadCase{"png_inside", png_file()}, BadCase{"greyscale", grey_jpeg()},
                      BadCase{"cmyk", cmyk_jpeg()},
                      // 400 megapixels announced by a small file.
                      BadCase{"above_pixel_limit", resized(20000, 20000)},
                      BadCase{"above_pixel_limit_progressive", resized(20000, 20000, true)},
                      BadCase{"width_zero", resized(0, 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that ends inside its entropy-coded data is refused: libjpeg would pad
// the missing rows, so a few hundred bytes could announce, and cost, a frame of
// hundreds of megapixels.
TEST(JpegTruncated, EndingInsideTheDataIsRefused) {
  const Bytes full = colour_jpeg();
  imgtest::ScratchDir dir;
  for (size_t keep : {full.size() - 20, full.size() * 3 / 4, full.size() / 2}) {
    Bytes b = full;
    b.resize(keep);
    EXPECT_EQ(load_jpeg(dir.write("cut.jpg", b)).result, 0) << keep << " of " << full.size();
  }
  // 64 megapixels announced by the same few hundred bytes, within the limit.
  EXPECT_EQ(load_jpeg(dir.write("big.jpg", resized(8000, 8000))).result, 0);
  EXPECT_EQ(load_jpeg(dir.write("bigp.jpg", resized(8000, 8000, true))).result, 0);
  // The uncut file must load, which shows that the refusals above come from the cuts and not from
  // the picture itself.
  EXPECT_EQ(load_jpeg(dir.write("whole.jpg", full)).result, 1);
}

TEST(JpegThroughDecodeEntry, ARefusedPictureDecodesToNothing) {
  imgtest::ScratchDir dir;
  // Shared by both calls; it starts null and must still be null after the two refusals.
  unsigned char* out = nullptr;
  EXPECT_EQ(qr_decode_file(dir.write("png.jpg", png_file()).c_str(), &out), 0);
  EXPECT_EQ(qr_decode_file(dir.write("grey.jpg", grey_jpeg()).c_str(), &out), 0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
