// Every clean picture of the corpus, written again as a 24-bit BMP and as a
// JPEG, decodes from those files to the same bytes as from the original.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"

using namespace qrscan;

namespace {

const std::set<std::string> kClean = {"versions",      "levels_masks", "modes",  "module_sizes",
                                      "quarter_turns", "files",        "headers"};

// Returns the decoded bytes, or an empty vector when the return value is zero or less, so the
// caller tests for failure with empty(). The bytes are copied out before the buffer is freed, and
// freeing a null out does nothing.
std::vector<uint8_t> decode(const std::string& path) {
  unsigned char* out = nullptr;
  const int n = qr_decode_file(path.c_str(), &out);
  std::vector<uint8_t> bytes;
  if (n > 0) bytes.assign(out, out + n);
  std::free(out);
  return bytes;
}

TEST(CorpusFormats, CleanPicturesDecodeAsBmpAndJpeg) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  int checked = 0;
  for (const auto& e : qrtest::read_manifest(qrtest::corpus_dir())) {
    if (kClean.count(e.category) == 0) continue;
    const std::vector<uint8_t> original = decode(qrtest::corpus_dir() + "/" + e.path);
    if (original.empty()) continue;  // the known clean failure
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;
    ASSERT_TRUE(
        qrtest::load_grey_top_first(qrtest::corpus_dir() + "/" + e.path, &width, &height, &grey));
    // Both layouts are filled from the same top-first grey rows, the BMP as a list of rows and the
    // JPEG as one continuous run of pixels.
    imgtest::BmpLayout bmp;
    bmp.width = width;
    bmp.height = height;
    imgtest::JpegLayout jpeg;
    jpeg.width = width;
    jpeg.height = height;
    for (int y = 0; y < height; ++y) {
      imgtest::Bytes row;
      for (int x = 0; x < width; ++x) {
        const uint8_t g = grey[static_cast<size_t>(y) * width + x];
        // Equal red, green and blue values keep the pixel grey, so the channel order cannot affect
        // the result.
        row.insert(row.end(), {g, g, g});
        jpeg.pixels.insert(jpeg.pixels.end(), {g, g, g});
      }
      bmp.rows.push_back(row);
    }
    const std::string bmp_path = dir.write("p.bmp", imgtest::build_bmp(bmp));
    EXPECT_EQ(decode(bmp_path), original) << e.path << " as BMP";
    const std::string jpeg_path = dir.path("p.jpg");
    ASSERT_TRUE(imgtest::write_jpeg(jpeg_path, jpeg));
    // JPEG compression may alter pixel values, so the comparison is between decoded bytes and not
    // between pictures.
    EXPECT_EQ(decode(jpeg_path), original) << e.path << " as JPEG";
    ++checked;
  }
  // Skipped entries raise no failure, so this floor stops the test from passing when few or no
  // pictures were compared.
  EXPECT_GT(checked, 140);
}

}  // namespace
