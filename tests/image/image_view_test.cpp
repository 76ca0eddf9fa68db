// Pictures in memory: every pixel format, with strides that leave odd gaps,
// gives the grey plane the file readers give for the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/qr_image_view.h"
#include "image/qr_readers.h"
#include "image_files.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;

// The macro supplies the source tree's location, so the path does not depend on the directory the
// test runs in.
const std::string kCorpusPicture = std::string(QRSCAN_SOURCE_DIR) + "/tests/corpus/files/rgb.png";

// An RGBA picture, top row first, read with libpng's own simplified reader.
struct Rgba {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// Width and height are set only once the whole read has succeeded, so a missing or unreadable file
// gives a 0 x 0 picture. Callers test the width before they use the pixels.
Rgba read_rgba(const std::string& path) {
  Rgba out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format must be set first. The row stride of 0
  // passed to the read below means tightly packed rows, which is what the (y * width + x) * 4
  // indexing elsewhere relies on.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return Rgba{};
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// The plane a reader gives, turned top row first.
Bytes top_first(const imgtest::Plane& plane) {
  Bytes out;
  // Walks the plane from its last stored row, the top of the picture, down to row 0. A view's
  // result is top row first, so without this turn the two could not be compared byte by byte.
  for (int y = plane.height - 1; y >= 0; --y) {
    const auto* row = plane.grey.data() + static_cast<size_t>(y) * plane.width;
    out.insert(out.end(), row, row + plane.width);
  }
  return out;
}

// The grey plane is copied out before the image is freed, so the result stays valid. A failed read
// is recorded with EXPECT, because gtest's ASSERT macros cannot be used in a function that returns
// a value.
imgtest::Plane read_file_plane(const std::string& path, QrColourRules rules) {
  QrImage image{};
  qr_image_init(&image);
  EXPECT_EQ(qr_read_png(&image, path.c_str(), rules), QrOutcome::kOk) << path;
  imgtest::Plane plane = imgtest::plane_of(image);
  qr_image_free(&image);
  return plane;
}

// One memory layout of a pixel. Size is the bytes per pixel; with size 1 the colour positions are
// not used.
struct FormatCase {
  const char* name;
  int format;
  int size;
  int red, green, blue, alpha;  // byte positions; alpha -1 when none
  int padding;                  // bytes after each row
};

// The picture's pixels laid out in the case's format; the padding is filled
// with a pattern that would show if it were read.
Bytes lay_out(const Rgba& picture, const FormatCase& c, int* stride) {
  *stride = picture.width * c.size + c.padding;
  // Filling the whole buffer first leaves the pattern in just the padding once the pixels are
  // written. For RGB with padding 1, a row of 10 pixels has stride 31 and its byte 30 stays 0xA5.
  Bytes out(static_cast<size_t>(*stride) * picture.height, 0xA5);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
      uint8_t* q = out.data() + static_cast<size_t>(y) * *stride + static_cast<size_t>(x) * c.size;
      // A grey view has no channels to weigh, so the expected weighting is applied here and the
      // view must hand the bytes back unchanged.
      if (c.size == 1) {
        q[0] = static_cast<uint8_t>(imgtest::weigh(p[0], p[1], p[2]));
        continue;
      }
      q[c.red] = p[0];
      q[c.green] = p[1];
      q[c.blue] = p[2];
      // Formats without alpha have -1 here, which would index before the pixel.
      if (c.alpha >= 0) q[c.alpha] = p[3];
    }
  }
  return out;
}

class ImageViewTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageViewTest, GivesTheReadersPlaneOfTheCorpusPicture) {
  // The same file goes down two paths: libpng's pixels through a view, and the project's PNG
  // reader. The width check stops a failed load from comparing two empty planes.
  const Rgba picture = read_rgba(kCorpusPicture);
  ASSERT_GT(picture.width, 0);
  const Bytes expected = top_first(read_file_plane(kCorpusPicture, QrColourRules::kStrict));
  int stride = 0;
  const Bytes pixels = lay_out(picture, GetParam(), &stride);
  const QrImageView view{pixels.data(), picture.width, picture.height, stride, GetParam().format};
  std::vector<uint8_t> grey;
  ASSERT_EQ(qr_grey_from_view(view, &grey), QrOutcome::kOk);
  EXPECT_EQ(grey, expected);
}

// Paddings of 1, 3, 5 and 7 make row starts fall at uneven distances, while the packed cases have
// rows that touch. In the argb case alpha sits at byte 0 and red, green and blue at 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageViewTest,
    ::testing::Values(FormatCase{"grey", QR_PIXEL_GREY, 1, 0, 0, 0, -1, 3},
                      FormatCase{"grey_packed", QR_PIXEL_GREY, 1, 0, 0, 0, -1, 0},
                      FormatCase{"rgb", QR_PIXEL_RGB, 3, 0, 1, 2, -1, 1},
                      FormatCase{"rgb_packed", QR_PIXEL_RGB, 3, 0, 1, 2, -1, 0},
                      FormatCase{"rgba", QR_PIXEL_RGBA, 4, 0, 1, 2, 3, 5},
                      FormatCase{"bgr", QR_PIXEL_BGR, 3, 2, 1, 0, -1, 7},
                      FormatCase{"bgra", QR_PIXEL_BGRA, 4, 2, 1, 0, 3, 1},
                      FormatCase{"argb", QR_PIXEL_ARGB, 4, 1, 2, 3, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

class AlphaViewTest : public ::testing::TestWithParam<FormatCase> {};

// Alpha of every level over the same picture: composited over white as the PNG
// reader composites an RGBA file.
TEST_P(AlphaViewTest, CompositesAlphaAsThePngReaderDoes) {
  // Not const, because the alpha bytes are overwritten below. The changed picture then feeds both
  // the PNG file and the view, so the two sides see the same alpha.
  Rgba picture = read_rgba(kCorpusPicture);
  ASSERT_GT(picture.width, 0);
  imgtest::PngLayout png;
  png.width = static_cast<uint32_t>(picture.width);
  png.height = static_cast<uint32_t>(picture.height);
  png.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // The cast keeps the value modulo 256: x = 10, y = 20 gives 70 + 260 = 330, stored as 74. As
      // 7 is odd, 256 neighbouring pixels in a row take 256 different levels.
      picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4 + 3] =
          static_cast<uint8_t>(x * 7 + y * 13);
    }
    const auto* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width * 4;
    png.rows.emplace_back(row, row + static_cast<size_t>(picture.width) * 4);
  }
  // Must stay in scope until the file has been read back, since its destructor deletes the
  // directory.
  imgtest::ScratchDir dir;
  ASSERT_TRUE(imgtest::write_png(dir.path("a.png"), png));
  const Bytes expected = top_first(read_file_plane(dir.path("a.png"), QrColourRules::kFull));
  int stride = 0;
  const Bytes pixels = lay_out(picture, GetParam(), &stride);
  const QrImageView view{pixels.data(), picture.width, picture.height, stride, GetParam().format};
  std::vector<uint8_t> grey;
  ASSERT_EQ(qr_grey_from_view(view, &grey), QrOutcome::kOk);
  EXPECT_EQ(grey, expected);
}

// Just the formats that carry an alpha byte; the others would lose the levels written above.
INSTANTIATE_TEST_SUITE_P(Formats, AlphaViewTest,
                         ::testing::Values(FormatCase{"rgba", QR_PIXEL_RGBA, 4, 0, 1, 2, 3, 5},
                                           FormatCase{"bgra", QR_PIXEL_BGRA, 4, 2, 1, 0, 3, 1},
                                           FormatCase{"argb", QR_PIXEL_ARGB, 4, 1, 2, 3, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes are checked before any pixel is read: the data here is 16 bytes, so
// any access beyond them is a fault the sanitizers report.
TEST(ImageView, RefusesInconsistentSizesBeforeReading) {
  const uint8_t data[16] = {};
  // The sizes sit at the edges of the checks: four RGB pixels need 12 bytes, so a stride of 11 is
  // one short. In the last case a row needs 4 * 2^30 = 2^32 bytes, which does not fit a 32-bit
  // int. It also has more pixels than the 20000 x 20000 case, so its outcome requires the stride
  // to be judged before the pixel limit.
  const struct {
    const char* name;
    QrImageView view;
    QrOutcome outcome;
  } cases[] = {
      {"null data", {nullptr, 4, 4, 4, QR_PIXEL_GREY}, QrOutcome::kNotAPicture},
      {"width 0", {data, 0, 4, 4, QR_PIXEL_GREY}, QrOutcome::kNotAPicture},
      {"height 0", {data, 4, 0, 4, QR_PIXEL_GREY}, QrOutcome::kNotAPicture},
      {"negative width", {data, -4, 4, 4, QR_PIXEL_GREY}, QrOutcome::kNotAPicture},
      {"unknown format", {data, 4, 4, 16, 6}, QrOutcome::kUnsupportedPicture},
      {"negative format", {data, 4, 4, 16, -1}, QrOutcome::kUnsupportedPicture},
      {"stride below the row", {data, 4, 1, 11, QR_PIXEL_RGB}, QrOutcome::kCorruptPicture},
      {"negative stride", {data, 4, 4, -4, QR_PIXEL_GREY}, QrOutcome::kCorruptPicture},
      {"above the pixel limit", {data, 20000, 20000, 20000, QR_PIXEL_GREY}, QrOutcome::kTooLarge},
      {"row longer than an int",
       {data, 1 << 30, 1, 1 << 30, QR_PIXEL_RGBA},
       QrOutcome::kCorruptPicture},
  };
  for (const auto& c : cases) {
    // Starts with three bytes so that the emptiness check proves a refusal clears old contents,
    // not merely that nothing was added.
    std::vector<uint8_t> grey(3, 1);
    EXPECT_EQ(qr_grey_from_view(c.view, &grey), c.outcome) << c.name;
    EXPECT_TRUE(grey.empty()) << c.name;
  }
  std::vector<uint8_t> grey;
  // Four rows of stride 4 use exactly the 16 bytes, so this accepted view reads right up to the
  // end of the data.
  EXPECT_EQ(qr_grey_from_view({data, 4, 4, 4, QR_PIXEL_GREY}, &grey), QrOutcome::kOk);
  EXPECT_EQ(grey.size(), 16u);
  EXPECT_EQ(qr_grey_from_view({data, 4, 4, 4, QR_PIXEL_GREY}, nullptr), QrOutcome::kNotAPicture);
}

TEST(ImageView, PixelSizes) {
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_GREY), 1);
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_RGB), 3);
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_BGR), 3);
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_RGBA), 4);
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_BGRA), 4);
  EXPECT_EQ(qr_pixel_size(QR_PIXEL_ARGB), 4);
  // The same unknown format number that the view test above expects to be refused has size 0.
  EXPECT_EQ(qr_pixel_size(6), 0);
}

}  // namespace
