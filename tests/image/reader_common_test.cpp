/*
 * Runs the same test bodies over the BMP, PNG and JPEG loaders through a function pointer. One
 * group passes paths that hold no readable file and expects the result 0 with null plane pointers;
 * another writes prepared bytes to a scratch folder, loads them and expects nothing on stdout or
 * stderr. The damaged pictures for the second group are built while the test parameters are
 * evaluated, so the builders report failure as an empty buffer, which the test body then rejects.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"
#include "image_files.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;
using Loader = int (*)(QrImage*, const char*);

struct LoaderCase {
  const char* name;
  Loader load;
};

class ReaderPathTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(ReaderPathTest, RefusesWhatIsNotAReadableFile) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string folder = dir.path("");
  for (const char* path :
       {static_cast<const char*>(nullptr), "", "/nonexistent/picture", folder.c_str()}) {
    QrImage image{};
    qr_image_init(&image);
    EXPECT_EQ(GetParam().load(&image, path), 0) << (path ? path : "(null)");
    // The image is not freed in this test, so a refusal has to leave both pointers null.
    EXPECT_EQ(image.grey, nullptr);
    EXPECT_EQ(image.binary, nullptr);
  }
  EXPECT_EQ(GetParam().load(nullptr, folder.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderPathTest,
                         ::testing::Values(LoaderCase{"bmp", qr_load_bmp},
                                           LoaderCase{"png", qr_load_png},
                                           LoaderCase{"jpeg", qr_load_jpeg}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader may take a grey picture's levels as they stand instead of weighing
// the RGB pixel (v, v, v) made of each.
TEST(GreyWeights, AGreyPixelWeighsToItsLevel) {
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(qr_grey_from_rgb(v, v, v), v);
}

// Files on which libpng and libjpeg have something to say.
Bytes png_with_bad_text_crc() {
  imgtest::PngLayout s;
  s.width = 4;
  s.height = 4;
  s.rows.assign(4, Bytes(12, 77));
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.png");
  if (!imgtest::write_png(path, s)) return {};
  Bytes png = imgtest::read_file(path);
  // A text chunk with a broken CRC after the header chunk: ancillary, so
  // libpng warns and reads on.
  Bytes text;
  imgtest::append_chunk(text, "tEXt", {'k', 0, 'v'});
  text.back() ^= 0xFF;
  // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk (4 length, 4 type, 13
  // data, 4 CRC), so the text chunk becomes the second chunk of the file.
  png.insert(png.begin() + 33, text.begin(), text.end());
  return png;
}

Bytes png_with_bad_header_crc() {
  Bytes png = png_with_bad_text_crc();
  // Byte 32 is the last CRC byte of IHDR, a critical chunk, so libpng raises an error here instead
  // of a warning. The broken text chunk is still present but comes later in the file.
  png[32] ^= 0xFF;
  return png;
}

Bytes jpeg_cut_in_data() {
  imgtest::JpegLayout s;
  s.width = 64;
  s.height = 64;
  for (int i = 0; i < 64 * 64 * 3; ++i) s.pixels.push_back(static_cast<uint8_t>(i * 7));
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.jpg");
  if (!imgtest::write_jpeg(path, s)) return {};
  Bytes b = imgtest::read_file(path);
  // Cutting the tail drops the end marker along with part of the coded data.
  b.resize(b.size() / 2);
  return b;
}

struct QuietCase {
  const char* name;
  Loader load;
  const char* file_name;
  Bytes bytes;
  int expected;
};

class ReaderQuietTest : public ::testing::TestWithParam<QuietCase> {};

TEST_P(ReaderQuietTest, PrintsNothing) {
  const QuietCase& c = GetParam();
  ASSERT_FALSE(c.bytes.empty());
  imgtest::ScratchDir dir;
  const std::string path = dir.write(c.file_name, c.bytes);
  QrImage image{};
  qr_image_init(&image);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  const int result = c.load(&image, path.c_str());
  // Text still in the stdio buffers must reach the redirected descriptors before the capture ends,
  // or it would be missed here and printed later.
  std::fflush(stderr);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  qr_image_free(&image);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReaderQuietTest,
    ::testing::Values(QuietCase{"png_warning", qr_load_png, "w.png", png_with_bad_text_crc(), 1},
                      QuietCase{"png_error", qr_load_png, "e.png", png_with_bad_header_crc(), 0},
                      // libjpeg warns of the premature end; the reader refuses the file.
                      QuietCase{"jpeg_warning", qr_load_jpeg, "w.jpg", jpeg_cut_in_data(), 0},
                      QuietCase{"jpeg_error", qr_load_jpeg, "e.jpg", png_with_bad_text_crc(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
