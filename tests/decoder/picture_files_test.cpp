// The same symbol in every kind of picture file the formats allow: the
// tolerant file entries read each by its signature, while the strict ones keep
// to the name's ending and the colour models they always took. And the same
// corpus picture handed over in memory in every pixel format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decoder/qr_decode.h"
#include "image/image_files.h"
#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;

std::vector<uint8_t> decode(const std::string& path, bool tolerant) {
  unsigned char* out = nullptr;
  const int n =
      tolerant ? qr_decode_file_tolerant(path.c_str(), &out) : qr_decode_file(path.c_str(), &out);
  std::vector<uint8_t> bytes;
  if (n > 0) bytes.assign(out, out + n);
  std::free(out);
  return bytes;
}

// Writes the picture (top row first, grey) into a file of one kind.
using Writer = std::function<bool(const std::string& path, const qrtest::Picture& p)>;

imgtest::JpegLayout jpeg_of(const qrtest::Picture& p, int components, J_COLOR_SPACE space,
                            const std::function<void(uint8_t, Bytes*)>& pixel) {
  imgtest::JpegLayout s;
  s.width = p.width;
  s.height = p.height;
  s.components = components;
  s.colour_space = space;
  for (const uint8_t g : p.grey) pixel(g, &s.pixels);
  return s;
}

bool grey_jpeg(const std::string& path, const qrtest::Picture& p, bool progressive) {
  imgtest::JpegLayout s =
      jpeg_of(p, 1, JCS_GRAYSCALE, [](uint8_t g, Bytes* out) { out->push_back(g); });
  s.progressive = progressive;
  return imgtest::write_jpeg(path, s);
}

bool rgb_jpeg(const std::string& path, const qrtest::Picture& p, bool progressive) {
  imgtest::JpegLayout s = jpeg_of(p, 3, JCS_RGB, [](uint8_t g, Bytes* out) {
    out->insert(out->end(), {g, g, g});
  });
  s.progressive = progressive;
  return imgtest::write_jpeg(path, s);
}

// Black ink for the dark parts. With Adobe's marker the samples are stored
// inverted, as Adobe's programs write them.
bool cmyk_jpeg(const std::string& path, const qrtest::Picture& p, J_COLOR_SPACE file_space,
               bool adobe_marker) {
  imgtest::JpegLayout s = jpeg_of(p, 4, JCS_CMYK, [adobe_marker](uint8_t g, Bytes* out) {
    const auto ink = static_cast<uint8_t>(255 - g);
    if (adobe_marker) {
      out->insert(out->end(), {255, 255, 255, g});
    } else {
      out->insert(out->end(), {0, 0, 0, ink});
    }
  });
  s.file_space = file_space;
  s.adobe_marker = adobe_marker;
  return imgtest::write_jpeg(path, s);
}

imgtest::PngLayout png_of(const qrtest::Picture& p, int colour_type, int depth,
                          const std::function<void(uint8_t, Bytes*)>& pixel) {
  imgtest::PngLayout s;
  s.width = static_cast<uint32_t>(p.width);
  s.height = static_cast<uint32_t>(p.height);
  s.colour_type = colour_type;
  s.bit_depth = depth;
  for (int y = 0; y < p.height; ++y) {
    Bytes row;
    for (int x = 0; x < p.width; ++x) pixel(p.grey[static_cast<size_t>(y) * p.width + x], &row);
    s.rows.push_back(row);
  }
  return s;
}

bool grey_png(const std::string& path, const qrtest::Picture& p) {
  return imgtest::write_png(
      path, png_of(p, PNG_COLOR_TYPE_GRAY, 8, [](uint8_t g, Bytes* row) { row->push_back(g); }));
}

bool grey16_png(const std::string& path, const qrtest::Picture& p) {
  return imgtest::write_png(path, png_of(p, PNG_COLOR_TYPE_GRAY, 16, [](uint8_t g, Bytes* row) {
                              row->insert(row->end(), {g, static_cast<uint8_t>(g ^ 0x5A)});
                            }));
}

bool palette_png(const std::string& path, const qrtest::Picture& p) {
  imgtest::PngLayout s = png_of(p, PNG_COLOR_TYPE_PALETTE, 8,
                                [](uint8_t g, Bytes* row) { row->push_back(g < 128 ? 1 : 0); });
  s.palette = {{250, 245, 230}, {20, 30, 90}};
  return imgtest::write_png(path, s);
}

// Dark modules opaque black, everything else fully transparent black: with
// the alpha dropped the picture is black all over.
bool transparent_png(const std::string& path, const qrtest::Picture& p) {
  return imgtest::write_png(path, png_of(p, PNG_COLOR_TYPE_RGB_ALPHA, 8, [](uint8_t g, Bytes* row) {
                              row->insert(row->end(), {0, 0, 0, static_cast<uint8_t>(255 - g)});
                            }));
}

bool bmp(const std::string& path, const qrtest::Picture& p) {
  imgtest::BmpLayout s;
  s.width = p.width;
  s.height = p.height;
  for (int y = 0; y < p.height; ++y) {
    Bytes row;
    for (int x = 0; x < p.width; ++x)
      row.insert(row.end(), 3, p.grey[static_cast<size_t>(y) * p.width + x]);
    s.rows.push_back(row);
  }
  const Bytes bytes = imgtest::build_bmp(s);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

struct FileCase {
  const char* name;
  const char* file_name;
  Writer write;
  bool strict_reads;  // whether the strict entry decodes it as well
};

class PictureFilesTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(PictureFilesTest, TolerantEntryReadsEveryKindStrictKeepsItsRules) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_byte_Q2");
  qrtest::RenderOptions options;
  options.module_px = 6;
  const qrtest::Picture picture = qrtest::render(m, options);
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path(GetParam().file_name);
  ASSERT_TRUE(GetParam().write(path, picture));
  EXPECT_EQ(decode(path, true), m.data);
  if (GetParam().strict_reads) {
    EXPECT_EQ(decode(path, false), m.data);
  } else {
    EXPECT_TRUE(decode(path, false).empty());
  }
}

using namespace std::placeholders;

INSTANTIATE_TEST_SUITE_P(
    Kinds, PictureFilesTest,
    ::testing::Values(
        FileCase{"grey_jpeg", "grey.jpg", std::bind(grey_jpeg, _1, _2, false), false},
        FileCase{"grey_progressive_jpeg", "greyp.jpg", std::bind(grey_jpeg, _1, _2, true), false},
        FileCase{"rgb_progressive_jpeg", "rgbp.jpg", std::bind(rgb_jpeg, _1, _2, true), true},
        FileCase{"cmyk_jpeg", "cmyk.jpg", std::bind(cmyk_jpeg, _1, _2, JCS_CMYK, false), false},
        FileCase{"cmyk_adobe_inverted_jpeg", "adobe.jpg",
                 std::bind(cmyk_jpeg, _1, _2, JCS_CMYK, true), false},
        FileCase{"ycck_jpeg", "ycck.jpg", std::bind(cmyk_jpeg, _1, _2, JCS_YCCK, true), false},
        FileCase{"camera_name", "IMG_0001.JPG", std::bind(rgb_jpeg, _1, _2, false), false},
        FileCase{"grey16_png", "grey16.png", grey16_png, true},
        FileCase{"palette_png", "palette.png", palette_png, true},
        FileCase{"transparent_png", "transparent.png", transparent_png, false},
        FileCase{"png_named_jpg", "saved.jpg", grey_png, false},
        FileCase{"png_upper_case", "SCAN.PNG", grey_png, false},
        FileCase{"bmp_without_ending", "scan", bmp, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureFiles, NoSignatureNoDecodeWhateverTheName) {
  imgtest::ScratchDir dir;
  for (const char* name : {"notes.png", "notes.jpg", "notes.bmp"}) {
    const std::string path = dir.write(name, Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_TRUE(decode(path, true).empty()) << name;
    EXPECT_TRUE(decode(path, false).empty()) << name;
  }
}

// ---------------------------------------------------------------- pixel formats

struct ViewCase {
  const char* name;
  int format;
  int size;
  int red, green, blue, alpha;  // byte positions; alpha -1 when none
  int padding;
};

class ImageViewDecodeTest : public ::testing::TestWithParam<ViewCase> {};

// The corpus picture in the case's layout, decoded in memory: the same bytes
// and details as from its file, strict and tolerant.
TEST_P(ImageViewDecodeTest, EveryFormatDecodesTheCorpusPicture) {
  const ViewCase& c = GetParam();
  const std::string path = qrtest::corpus_dir() + "/files/rgb.png";
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(qrtest::load_grey_top_first(path, &width, &height, &grey));
  // Colours whose weighed grey is the picture's: grey g as (g, g, g).
  const int stride = width * c.size + c.padding;
  Bytes pixels(static_cast<size_t>(stride) * height, 0x33);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t g = grey[static_cast<size_t>(y) * width + x];
      uint8_t* q =
          pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c.size;
      if (c.size == 1) {
        q[0] = g;
        continue;
      }
      q[c.red] = q[c.green] = q[c.blue] = g;
      if (c.alpha >= 0) q[c.alpha] = 255;
    }
  }
  unsigned char* from_file = nullptr;
  QrDecodeDetails file_details{};
  const int n = qr_decode_file_details(path.c_str(), &from_file, &file_details);
  ASSERT_GT(n, 0);
  const std::vector<uint8_t> expected(from_file, from_file + n);
  std::free(from_file);
  for (const bool tolerant : {false, true}) {
    unsigned char* out = nullptr;
    QrDecodeDetails details{};
    QrOutcome why = QrOutcome::kCorruptPicture;
    const QrImageView view{pixels.data(), width, height, stride, c.format};
    const int m = qr_decode_view(view, &out, &details, tolerant, &why);
    EXPECT_EQ(why, QrOutcome::kOk);
    ASSERT_EQ(m, n) << (tolerant ? "tolerant" : "strict");
    EXPECT_EQ(std::vector<uint8_t>(out, out + m), expected);
    EXPECT_EQ(details.finder_top_left[0], file_details.finder_top_left[0]);
    EXPECT_EQ(details.finder_top_left[1], file_details.finder_top_left[1]);
    EXPECT_EQ(details.module_size, file_details.module_size);
    std::free(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageViewDecodeTest,
                         ::testing::Values(ViewCase{"grey", QR_PIXEL_GREY, 1, 0, 0, 0, -1, 5},
                                           ViewCase{"rgb", QR_PIXEL_RGB, 3, 0, 1, 2, -1, 1},
                                           ViewCase{"rgba", QR_PIXEL_RGBA, 4, 0, 1, 2, 3, 3},
                                           ViewCase{"bgr", QR_PIXEL_BGR, 3, 2, 1, 0, -1, 7},
                                           ViewCase{"bgra", QR_PIXEL_BGRA, 4, 2, 1, 0, 3, 1},
                                           ViewCase{"argb", QR_PIXEL_ARGB, 4, 1, 2, 3, 0, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageViewDecode, ARefusedViewSaysWhy) {
  const uint8_t data[4] = {};
  unsigned char* out = nullptr;
  QrOutcome why = QrOutcome::kOk;
  EXPECT_EQ(qr_decode_view({data, 2, 2, 1, QR_PIXEL_GREY}, &out, nullptr, true, &why), 0);
  EXPECT_EQ(why, QrOutcome::kCorruptPicture);
  EXPECT_EQ(qr_decode_view({data, 2, 2, 2, 17}, &out, nullptr, false, &why), 0);
  EXPECT_EQ(why, QrOutcome::kUnsupportedPicture);
  // Taken, but nothing to decode in four black pixels.
  EXPECT_EQ(qr_decode_view({data, 2, 2, 2, QR_PIXEL_GREY}, &out, nullptr, true, &why), 0);
  EXPECT_EQ(why, QrOutcome::kOk);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
