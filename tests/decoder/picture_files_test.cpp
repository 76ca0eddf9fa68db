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
#include "image/picture_kinds.h"
#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;

// Runs one of the two file entries and hands back the bytes, with an empty vector standing for a
// failed decode. The tests below rely on that to check refusals with empty().
std::vector<uint8_t> decode(const std::string& path, bool tolerant) {
  unsigned char* out = nullptr;
  const int n =
      tolerant ? qr_decode_file_tolerant(path.c_str(), &out) : qr_decode_file(path.c_str(), &out);
  std::vector<uint8_t> bytes;
  if (n > 0) bytes.assign(out, out + n);
  // Runs on failure too: out starts as null, and freeing null does nothing.
  std::free(out);
  return bytes;
}

using imgtest::FileCase;

class PictureFilesTest : public ::testing::TestWithParam<FileCase> {};

// Renders one symbol, lets the case's own writer store it as a file, and reads that file back
// through both entries. The tolerant entry must return the symbol's bytes for each kind, while
// strict_reads in the case decides what the strict one owes.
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
    // A kind outside the strict rules has to give nothing at all; partial or different bytes fail
    // here as well.
    EXPECT_TRUE(decode(path, false).empty());
  }
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Kinds, PictureFilesTest, ::testing::ValuesIn(imgtest::picture_kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// The content is five letters of plain text, so the name is the only thing that suggests a
// picture. The strict entry accepts these endings and must then fail on the content.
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
  // Bytes per pixel. At 1 the pixel is a single grey byte and the colour positions below are not
  // used.
  int size;
  int red, green, blue, alpha;  // byte positions; alpha -1 when none
  // Extra bytes after each row, so that the stride differs from width * size and the decoder has
  // to step by the stride.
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
  // The filler value stays in the row padding. Code that took the rows as packed would read it as
  // pixels and shift each later row.
  Bytes pixels(static_cast<size_t>(stride) * height, 0x33);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t g = grey[static_cast<size_t>(y) * width + x];
      // Start of pixel x in row y. In the argb case pixel 2 starts 8 bytes into its row, with
      // alpha at byte 8 and red, green and blue at 9 to 11.
      uint8_t* q =
          pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * c.size;
      if (c.size == 1) {
        q[0] = g;
        continue;
      }
      q[c.red] = q[c.green] = q[c.blue] = g;
      // Full opacity, so that the alpha byte gives no reason to change the grey.
      if (c.alpha >= 0) q[c.alpha] = 255;
    }
  }
  unsigned char* from_file = nullptr;
  QrDecodeDetails file_details{};
  // The file's own decode is the reference. It must succeed first, because the bytes and the
  // details compared below come from it.
  const int n = qr_decode_file_details(path.c_str(), &from_file, &file_details);
  ASSERT_GT(n, 0);
  const std::vector<uint8_t> expected(from_file, from_file + n);
  std::free(from_file);
  for (const bool tolerant : {false, true}) {
    unsigned char* out = nullptr;
    QrDecodeDetails details{};
    const QrImageView view{pixels.data(), width, height, stride, c.format};
    const QrDecodeResult r = qr_decode_view(view, &out, &details, tolerant);
    EXPECT_EQ(r.outcome, QrOutcome::kOk);
    const int m = r.length;
    // Stops the test on a different length, before out is used as a range of m bytes. As n is
    // above zero, a failed decode with length 0 ends here too.
    ASSERT_EQ(m, n) << (tolerant ? "tolerant" : "strict");
    EXPECT_EQ(std::vector<uint8_t>(out, out + m), expected);
    // Compared exactly, without a tolerance: the layouts carry the same grey values as the file,
    // so the same arithmetic must give the same numbers in both profiles.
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

// Each refusal must come with length 0 and its own outcome. The three calls share one out pointer,
// so the last check covers them all.
TEST(ImageViewDecode, ARefusedViewSaysWhy) {
  const uint8_t data[4] = {};
  unsigned char* out = nullptr;
  // Two grey pixels need two bytes a row, so a stride of 1 cannot hold the width.
  QrDecodeResult r = qr_decode_view({data, 2, 2, 1, QR_PIXEL_GREY}, &out, nullptr, true);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.outcome, QrOutcome::kCorruptPicture);
  // The sizes are now consistent, which leaves the format value 17 as the reason for the refusal.
  r = qr_decode_view({data, 2, 2, 2, 17}, &out, nullptr, false);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.outcome, QrOutcome::kUnsupportedPicture);
  // Taken, but four black pixels hold no finder pattern.
  r = qr_decode_view({data, 2, 2, 2, QR_PIXEL_GREY}, &out, nullptr, true);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.outcome, QrOutcome::kNoFinderPatterns);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
