// The signature-chosen reader of the tolerant entries: which reader a file
// goes to, what the full colour rules make of every colour model, and why a
// file is refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"
#include "image_files.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;
using imgtest::JpegLayout;
using imgtest::PngLayout;

// What is left of one read after its QrImage has been freed; the plane holds its own bytes, so
// tests can compare it later.
struct Read {
  QrOutcome outcome = QrOutcome::kOk;
  imgtest::Plane plane;
};

// Runs one reader on a fresh image and checks what holds for every outcome: success comes with a
// binary plane, a refusal leaves both planes null. These are EXPECT checks, so a broken rule is
// reported and the caller still gets its result to look at.
template <class F>
Read read_with(F&& read) {
  Read out;
  QrImage image{};
  qr_image_init(&image);
  out.outcome = read(&image);
  // The plane has to be taken before qr_image_free at the end, and on a refusal it is taken from
  // an image without planes.
  out.plane = imgtest::plane_of(image);
  if (out.outcome == QrOutcome::kOk) {
    EXPECT_NE(image.binary, nullptr);
  } else {
    EXPECT_EQ(image.grey, nullptr);
    EXPECT_EQ(image.binary, nullptr);
  }
  qr_image_free(&image);
  return out;
}

// Goes through the entry that picks the reader by itself. The tests compare its result with a
// single reader called under kStrict.
Read read_picture(const std::string& path) {
  return read_with([&](QrImage* image) { return qr_read_picture(image, path.c_str()); });
}

// ---------------------------------------------------------------- signatures

TEST(PictureKind, FollowsTheSignatureAlone) {
  // The table probes the edges of each signature: PNG needs all eight bytes and fails at seven or
  // with the line ending swapped, JPEG needs three and fails at two, BMP needs two capital
  // letters. Bytes after the signature must not change the answer. The last entry is an empty head
  // of length 0.
  const struct {
    Bytes head;
    QrPictureKind kind;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, QrPictureKind::kPng},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, QrPictureKind::kPng},
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}, QrPictureKind::kNone},  // cut short
      {{0x89, 'P', 'N', 'G', '\n', '\r', 0x1A, '\n'}, QrPictureKind::kNone},
      {{0xFF, 0xD8, 0xFF}, QrPictureKind::kJpeg},
      {{0xFF, 0xD8, 0xFF, 0xE1}, QrPictureKind::kJpeg},
      {{0xFF, 0xD8, 0x00}, QrPictureKind::kNone},
      {{0xFF, 0xD8}, QrPictureKind::kNone},
      {{'B', 'M'}, QrPictureKind::kBmp},
      {{'B', 'M', 0, 0, 0}, QrPictureKind::kBmp},
      {{'b', 'm', 0, 0}, QrPictureKind::kNone},
      {{'G', 'I', 'F', '8', '9', 'a'}, QrPictureKind::kNone},
      {{}, QrPictureKind::kNone},
  };
  for (const auto& c : cases) {
    // The length is printed on failure to help find the entry, since the cases have no names.
    EXPECT_EQ(qr_picture_kind(c.head.data(), c.head.size()), c.kind) << c.head.size();
  }
  // A null pointer must give kNone even though the length claims eight bytes, so the length alone
  // may not lead to a read.
  EXPECT_EQ(qr_picture_kind(nullptr, 8), QrPictureKind::kNone);
}

// Writes a picture to a scratch directory and returns the file's bytes, read back while the
// directory object still exists. An empty result means that writing failed; callers that depend on
// the content assert on that.
Bytes file_bytes(const std::string& name, bool (*write)(const std::string&)) {
  imgtest::ScratchDir dir;
  const std::string path = dir.path(name);
  if (!write(path)) return {};
  return imgtest::read_file(path);
}

// Four grey bands, top to bottom: 0, 90, 170, 255.
constexpr uint8_t kBands[4] = {0, 90, 170, 255};

// The bands are four rows high here, eight in the JPEG and one in the BMP. The heights 16, 32 and
// 4 therefore tell which content was decoded.
bool write_png_bands(const std::string& path) {
  PngLayout s;
  s.width = 8;
  s.height = 16;
  s.colour_type = PNG_COLOR_TYPE_GRAY;
  for (uint32_t y = 0; y < 16; ++y) s.rows.push_back(Bytes(8, kBands[y / 4]));
  return imgtest::write_png(path, s);
}

// Eight rows per band match the 8 x 8 blocks of JPEG, so no block holds a band edge and the
// compression has only flat blocks to store.
bool write_jpeg_bands(const std::string& path) {
  JpegLayout s;
  s.width = 8;
  s.height = 32;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 8; ++x) s.pixels.insert(s.pixels.end(), 3, kBands[y / 8]);
  }
  return imgtest::write_jpeg(path, s);
}

Bytes bmp_bands() {
  imgtest::BmpLayout s;
  s.width = 4;
  s.height = 4;
  // Twelve bytes are four pixels of three equal samples. That is already a multiple of four, the
  // length BMP rows are padded to.
  for (int y = 0; y < 4; ++y) s.rows.push_back(Bytes(12, kBands[y]));
  return imgtest::build_bmp(s);
}

// Every name, the reader the content asks for: the plane of the band picture.
TEST(ReadPicture, TheContentChoosesTheReaderWhateverTheName) {
  const Bytes png = file_bytes("p.png", write_png_bands);
  const Bytes jpeg = file_bytes("p.jpg", write_jpeg_bands);
  const Bytes bmp = bmp_bands();
  // Only the two pictures that went through a file can come back empty; the BMP is built in
  // memory.
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  // The entries point at the byte vectors above, which must live as long as the table. The names
  // cover upper case, no ending, a foreign ending and an ending that belongs to another of the
  // three formats.
  const struct {
    const char* name;
    const Bytes* bytes;
    int height;
  } cases[] = {
      {"IMG_0001.JPG", &jpeg, 32}, {"photo.JPEG", &jpeg, 32}, {"png_saved_as.jpg", &png, 16},
      {"PNG.PNG", &png, 16},       {"scan", &png, 16},        {"x.gif", &bmp, 4},
      {"bitmap.BMP", &bmp, 4},     {"a.bmp.txt", &jpeg, 32},  {"jpeg_as.png", &jpeg, 32}};
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const auto& c : cases) {
    const Read got = read_picture(dir.write(c.name, *c.bytes));
    ASSERT_EQ(got.outcome, QrOutcome::kOk) << c.name;
    // The height shows which picture was decoded, and a wrong one stops the test here. The grey
    // checks after it use limits of 245 and 10 instead of 255 and 0, since a JPEG need not give
    // back exact values.
    ASSERT_EQ(got.plane.height, c.height) << c.name;
    // The top band is black and the bottom one white, and the plane holds the
    // bottom row first.
    EXPECT_GT(got.plane.grey.front(), 245) << c.name;
    EXPECT_LT(got.plane.grey.back(), 10) << c.name;
  }
}

// ---------------------------------------------------------------- JPEG colour models

// Five bands of eight rows, top to bottom: white, black, cyan, magenta,
// yellow, as ink amounts (0 none .. 255 full) of C, M, Y, K.
constexpr std::array<std::array<uint8_t, 4>, 5> kInks = {
    {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}};

// The grey each band must give, from the bottom of the plane up.
constexpr int kInkGreys[5] = {imgtest::weigh(255, 255, 0), imgtest::weigh(255, 0, 255),
                              imgtest::weigh(0, 255, 255), 0, 255};

struct CmykCase {
  const char* name;
  J_COLOR_SPACE file_space;  // JCS_CMYK or JCS_YCCK
  bool adobe_marker;         // with it, the samples are stored inverted
  bool progressive;
};

class JpegCmykTest : public ::testing::TestWithParam<CmykCase> {};

// Writes the five ink bands as a four-component JPEG, reads it through the signature-chosen entry
// and samples one pixel in the middle of each band. The same file then has to be refused by the
// JPEG reader under the strict rules.
TEST_P(JpegCmykTest, InksBecomeTheirGrey) {
  const CmykCase& c = GetParam();
  JpegLayout s;
  s.width = 16;
  s.height = 40;
  s.components = 4;
  s.colour_space = JCS_CMYK;
  s.file_space = c.file_space;
  s.adobe_marker = c.adobe_marker;
  s.progressive = c.progressive;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Row 17 has y / 8 = 2, the cyan band. Its inks {255, 0, 0, 0} are pushed as they stand
      // without the marker, and as {0, 255, 255, 255} with it.
      for (const uint8_t ink : kInks[static_cast<size_t>(y / 8)]) {
        s.pixels.push_back(c.adobe_marker ? static_cast<uint8_t>(255 - ink) : ink);
      }
    }
  }
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path("cmyk.jpg");
  ASSERT_TRUE(imgtest::write_jpeg(path, s));
  const Read got = read_picture(path);
  ASSERT_EQ(got.outcome, QrOutcome::kOk);
  ASSERT_EQ(got.plane.width, 16);
  ASSERT_EQ(got.plane.height, 40);
  for (int band = 0; band < 5; ++band) {
    // Rows 4, 12, 20, 28 and 36 lie inside their bands, away from the edges. Band 0 is the bottom
    // one, yellow, and band 4 is white, so kInkGreys runs in the opposite order to kInks. The
    // tolerance of 8 leaves room for JPEG loss and for the conversion of the inks.
    const int row = 8 * band + 4;
    EXPECT_NEAR(got.plane.grey[static_cast<size_t>(row) * 16 + 8], kInkGreys[band], 8)
        << "band " << band << " from the bottom";
  }
  // The strict reader takes three-component pictures only.
  const Read strict = read_with(
      [&](QrImage* image) { return qr_read_jpeg(image, path.c_str(), QrColourRules::kStrict); });
  EXPECT_EQ(strict.outcome, QrOutcome::kUnsupportedPicture);
}

// The case names become parts of the test names, which GoogleTest requires to be unique and made
// of letters, digits and underscores. The two flags in each case are the marker and then
// progressive.
INSTANTIATE_TEST_SUITE_P(Models, JpegCmykTest,
                         ::testing::Values(CmykCase{"cmyk_adobe_inverted", JCS_CMYK, true, false},
                                           CmykCase{"cmyk_plain", JCS_CMYK, false, false},
                                           CmykCase{"ycck_adobe", JCS_YCCK, true, false},
                                           CmykCase{"cmyk_progressive", JCS_CMYK, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter says whether the JPEG is written in progressive scans.
class JpegGreyTest : public ::testing::TestWithParam<bool> {};

TEST_P(JpegGreyTest, GreyLevelsAsTheyStand) {
  JpegLayout s;
  s.width = 16;
  s.height = 32;
  s.components = 1;
  s.colour_space = JCS_GRAYSCALE;
  s.progressive = GetParam();
  // One sample per pixel and sixteen pixels per row, so each insert adds exactly one row of a
  // band.
  for (int y = 0; y < 32; ++y) s.pixels.insert(s.pixels.end(), 16, kBands[y / 8]);
  imgtest::ScratchDir dir;
  const std::string path = dir.path("grey.jpg");
  ASSERT_TRUE(imgtest::write_jpeg(path, s));
  const Read got = read_picture(path);
  ASSERT_EQ(got.outcome, QrOutcome::kOk);
  for (int band = 0; band < 4; ++band) {
    // The plane starts with the bottom row, so band 0 is compared with kBands[3], 255, and band 3
    // with kBands[0], 0. The first pixel of a middle row stands for the whole band.
    EXPECT_NEAR(got.plane.grey[static_cast<size_t>(8 * band + 4) * 16], kBands[3 - band], 3);
  }
  // A single grey component is refused under the strict rules, for baseline and progressive files
  // alike.
  const Read strict = read_with(
      [&](QrImage* image) { return qr_read_jpeg(image, path.c_str(), QrColourRules::kStrict); });
  EXPECT_EQ(strict.outcome, QrOutcome::kUnsupportedPicture);
}

INSTANTIATE_TEST_SUITE_P(Scans, JpegGreyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "progressive" : "baseline"; });

// A colour JPEG, stored as YCbCr or as RGB (Adobe's marker, no transform),
// reads to the same plane under both rules.
TEST(JpegColour, BothRulesGiveOnePlane) {
  // Only file_space changes between the two rounds; the samples handed to the writer are the same.
  for (const J_COLOR_SPACE space : {JCS_YCbCr, JCS_RGB}) {
    JpegLayout s;
    s.width = 24;
    s.height = 24;
    s.file_space = space;
    // The casts wrap the values to a byte, which makes the channels run at different speeds: pixel
    // 100 is (188, 44, 155), from 700, 300 and 155.
    for (int i = 0; i < 24 * 24; ++i) {
      s.pixels.insert(s.pixels.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 3),
                                       static_cast<uint8_t>(255 - i)});
    }
    imgtest::ScratchDir dir;
    const std::string path = dir.path("c.jpg");
    ASSERT_TRUE(imgtest::write_jpeg(path, s));
    const Read full = read_picture(path);
    const Read strict = read_with(
        [&](QrImage* image) { return qr_read_jpeg(image, path.c_str(), QrColourRules::kStrict); });
    ASSERT_EQ(full.outcome, QrOutcome::kOk);
    ASSERT_EQ(strict.outcome, QrOutcome::kOk);
    // An exact comparison is possible despite the lossy format because both reads decode the same
    // file. It says that the rules agree with each other and leaves the greys themselves
    // unchecked.
    EXPECT_EQ(full.plane.grey, strict.plane.grey);
  }
}

// ---------------------------------------------------------------- PNG transparency

// c over white with alpha a, rounded.
constexpr int over_white(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

// alpha_picture writes an alpha sample for every pixel, in one or two bytes, so a case needs a
// colour type with alpha and a bit depth of 8 or 16.
struct AlphaCase {
  const char* name;
  int colour_type;
  int bit_depth;
  int interlace;
};

// A 9 x 7 picture: a transparent black background, an opaque dark frame
// and pixels of every alpha level inside.
PngLayout alpha_picture(const AlphaCase& c, Bytes* full, Bytes* strict) {
  PngLayout s;
  s.width = 9;
  s.height = 7;
  s.colour_type = c.colour_type;
  s.bit_depth = c.bit_depth;
  s.interlace = c.interlace;
  const bool colour = (c.colour_type & PNG_COLOR_MASK_COLOR) != 0;
  // Both planes get their full size first, since the loop fills them by index and starts with the
  // last plane row.
  full->assign(9 * 7, 0);
  strict->assign(9 * 7, 0);
  for (uint32_t y = 0; y < 7; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < 9; ++x) {
      const bool background = x == 0 || y == 0;
      // The factors keep all samples within a byte for x from 1 to 8 and y from 1 to 6: red runs
      // from 45 to 220, green from 180 down to 80, blue from 5 to 240.
      const int r = background ? 0 : static_cast<int>(20 + 25 * x);
      const int g = background ? 0 : static_cast<int>(200 - 20 * y);
      const int b = background ? 0 : static_cast<int>(x * y * 5);
      // The background test comes first, so the pixel at x = 8, y = 0 is transparent although it
      // also lies in the opaque column. Inside the frame alpha runs from 38 at (1, 1) to 252 at
      // (7, 5), so every pixel there is only partly opaque.
      const int a = background ? 0 : (x == 8 || y == 6) ? 255 : static_cast<int>(x * 31 + y * 7);
      auto push = [&](int v) {
        row.push_back(static_cast<uint8_t>(v));
        // The low byte differs from the high one in general: 200 is followed by 88, which is 600
        // wrapped. The expected planes are worked out from the high bytes alone.
        if (c.bit_depth == 16) row.push_back(static_cast<uint8_t>(v * 3));  // dropped
      };
      const int level = imgtest::weigh(r, g, b);
      if (colour) {
        push(r);
        push(g);
        push(b);
      } else {
        push(level);
      }
      push(a);
      // Picture row 0 lands at index 54, the last plane row, and row 6 at index 0. In colour
      // pictures each channel is laid over white before weighing: red 45 with alpha 38 becomes
      // 224. The strict plane keeps the weighed level and ignores alpha.
      const size_t at = (6 - y) * 9 + x;
      (*full)[at] = static_cast<uint8_t>(
          colour ? imgtest::weigh(over_white(r, a), over_white(g, a), over_white(b, a))
                 : over_white(level, a));
      (*strict)[at] = static_cast<uint8_t>(level);
    }
    s.rows.push_back(row);
  }
  return s;
}

class PngAlphaTest : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(PngAlphaTest, FullRulesCompositeOverWhiteStrictDropsAlpha) {
  Bytes full;
  Bytes strict;
  // Layout and both expected planes come out of one pass over the pixels, so a change to the
  // picture changes all three together.
  const PngLayout layout = alpha_picture(GetParam(), &full, &strict);
  imgtest::ScratchDir dir;
  const std::string path = dir.path("a.png");
  ASSERT_TRUE(imgtest::write_png(path, layout));
  const Read got = read_picture(path);
  ASSERT_EQ(got.outcome, QrOutcome::kOk);
  EXPECT_EQ(got.plane.grey, full);
  EXPECT_EQ(got.plane.grey[6 * 9], 255);  // the transparent black corner shows white
  // The same file under the strict rules must succeed as well, with the colours stored beneath the
  // alpha; the transparent border then shows as black.
  const Read dropped = read_with(
      [&](QrImage* image) { return qr_read_png(image, path.c_str(), QrColourRules::kStrict); });
  ASSERT_EQ(dropped.outcome, QrOutcome::kOk);
  EXPECT_EQ(dropped.plane.grey, strict);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PngAlphaTest,
    ::testing::Values(
        AlphaCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE},
        AlphaCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE},
        AlphaCase{"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7},
        AlphaCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
        AlphaCase{"grey_alpha16_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_ADAM7}),
    [](const auto& info) { return std::string(info.param.name); });

// A palette entry's alpha and a grey picture's transparent level count as
// alpha too: over white, a transparent black is white.
TEST(PngTransparency, PaletteAndGreyTransparencyShowWhite) {
  imgtest::ScratchDir dir;
  PngLayout palette;
  palette.width = 4;
  palette.height = 1;
  palette.colour_type = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{0, 0, 0}, {0, 0, 0}, {255, 0, 0}};
  // One alpha per palette entry. Entries 0 and 1 are the same black, so only their alpha can make
  // pixel 0 white and pixel 1 black.
  palette.trns = {0, 255, 128};
  palette.rows = {{0, 1, 2, 1}};
  ASSERT_TRUE(imgtest::write_png(dir.path("p.png"), palette));
  const Read p = read_picture(dir.path("p.png"));
  ASSERT_EQ(p.outcome, QrOutcome::kOk);
  // The picture has a single row, so the plane keeps its order. Entry 2 is red at alpha 128: green
  // and blue come out as (0 + 255 * 127 + 127) / 255 = 127, and the grey is weigh(255, 127, 127).
  EXPECT_EQ(
      p.plane.grey,
      (Bytes{255, 0,
             static_cast<uint8_t>(imgtest::weigh(255, over_white(0, 128), over_white(0, 128))),
             0}));

  PngLayout grey;
  grey.width = 3;
  grey.height = 1;
  grey.colour_type = PNG_COLOR_TYPE_GRAY;
  grey.bit_depth = 2;
  grey.trns_grey = 0;
  grey.rows = {{0x1B}};  // levels 0, 1, 2 (and a padding 3)
  ASSERT_TRUE(imgtest::write_png(dir.path("g.png"), grey));
  const Read g = read_picture(dir.path("g.png"));
  ASSERT_EQ(g.outcome, QrOutcome::kOk);
  // Two-bit levels are scaled by 255 / 3 = 85, so 1 gives 85 and 2 gives 170. Level 0 is the
  // transparent one and shows white. The fourth level in the byte lies beyond the width of 3 and
  // must not appear.
  EXPECT_EQ(g.plane.grey, (Bytes{255, 85, 170}));
}

// Opaque pictures of every colour type read to the same plane under both rules.
TEST(PngOpaque, BothRulesGiveOnePlane) {
  // No case has an alpha channel or a tRNS chunk, so the one thing the two rules treat differently
  // in PngAlphaTest is absent.
  const struct {
    int colour_type;
    int bit_depth;
    int interlace;
  } cases[] = {{PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE},
               {PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_ADAM7},
               {PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE},
               {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
               {PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7},
               {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE},
               {PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_ADAM7}};
  imgtest::ScratchDir dir;
  for (const auto& c : cases) {
    PngLayout s;
    s.width = 11;
    s.height = 6;
    s.colour_type = c.colour_type;
    s.bit_depth = c.bit_depth;
    s.interlace = c.interlace;
    const int channels = c.colour_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Rows are rounded up to whole bytes: 11 one-bit pixels take (11 + 7) / 8 = 2 bytes, 11
    // two-bit pixels 3, and 11 RGB pixels of 16 bits 66.
    const size_t row_bytes = (static_cast<size_t>(11 * channels * c.bit_depth) + 7) / 8;
    if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
      // The palette gets an entry for every index the depth can express, 4 at two bits and 256 at
      // eight, so no index in the rows falls outside it.
      for (int i = 0; i < (1 << c.bit_depth); ++i) {
        s.palette.push_back(png_color{static_cast<png_byte>(i * 50), static_cast<png_byte>(255 - i),
                                      static_cast<png_byte>(i * 9)});
      }
    }
    for (uint32_t y = 0; y < 6; ++y) {
      Bytes row(row_bytes);
      // The bytes are filled without regard to pixel borders, as any bit pattern is a valid row
      // here. Byte 2 of row 1 is 74 + 11 = 85.
      for (size_t i = 0; i < row_bytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + y * 11);
      if (c.colour_type == PNG_COLOR_TYPE_PALETTE && c.bit_depth == 8) {
        // Folds the 8-bit indices into 0 to 3, the range two-bit indices cover by themselves.
        for (uint8_t& v : row) v %= 4;
      }
      s.rows.push_back(row);
    }
    // Each case overwrites the same file, which works because both reads are over before the next
    // round.
    const std::string path = dir.path("o.png");
    ASSERT_TRUE(imgtest::write_png(path, s));
    const Read full = read_picture(path);
    const Read strict = read_with(
        [&](QrImage* image) { return qr_read_png(image, path.c_str(), QrColourRules::kStrict); });
    ASSERT_EQ(full.outcome, QrOutcome::kOk) << c.colour_type << "/" << c.bit_depth;
    ASSERT_EQ(strict.outcome, QrOutcome::kOk);
    EXPECT_EQ(full.plane.grey, strict.plane.grey) << c.colour_type << "/" << c.bit_depth;
  }
}

// ---------------------------------------------------------------- outcomes

Bytes hostile(const std::string& name) {
  // The folder is found through the QRSCAN_SOURCE_DIR macro, so the tests do not depend on the
  // directory they are started from.
  return imgtest::read_file(std::string(QRSCAN_SOURCE_DIR) + "/tests/data/hostile/" + name);
}

Bytes jpeg_with_frame_marker(uint8_t marker) {
  Bytes b = file_bytes("p.jpg", write_jpeg_bands);
  // Finds the first FF C0, the marker of a baseline frame header, and changes its second byte;
  // 0xC3 makes it a lossless frame. Writing the bound as i + 1 < size keeps it right for an empty
  // vector, where size - 1 would wrap round. Bytes without the marker come back unchanged.
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 1] = marker;
      break;
    }
  }
  return b;
}

Bytes cut_of(Bytes b, size_t keep) {
  // The minimum stops resize from growing a shorter vector with zeros.
  b.resize(std::min(keep, b.size()));
  return b;
}

struct OutcomeCase {
  const char* name;
  Bytes bytes;
  QrOutcome outcome;
};

class ReadOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ReadOutcomeTest, SaysWhyTheFileWasRefused) {
  const OutcomeCase& c = GetParam();
  // The bytes are prepared outside the test body, where a failed write or read shows only as an
  // empty vector. It is caught here, except in the one case that is meant to be empty.
  ASSERT_TRUE(!c.bytes.empty() || std::string(c.name) == "empty");
  imgtest::ScratchDir dir;
  // The file gets a name without an ending, so the outcome rests on the bytes.
  EXPECT_EQ(read_picture(dir.write("file", c.bytes)).outcome, c.outcome);
}

// Some borders are worth knowing. A PNG cut within its signature counts as corrupt, although
// qr_picture_kind calls a seven-byte head kNone. The JPEG of 16384 squared is corrupt and not too
// large, while a PNG of 65535 squared is too large. Compressed, bit-field and 32-bit BMPs are
// unsupported, which is kept apart from damaged ones.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadOutcomeTest,
    ::testing::Values(
        OutcomeCase{"empty", {}, QrOutcome::kNotAPicture},
        OutcomeCase{"text", {'h', 'e', 'l', 'l', 'o', '\n'}, QrOutcome::kNotAPicture},
        OutcomeCase{"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, QrOutcome::kNotAPicture},
        OutcomeCase{"png_cut_in_signature", hostile("truncated_7.png"), QrOutcome::kCorruptPicture},
        OutcomeCase{"png_cut_in_header", hostile("truncated_20.png"), QrOutcome::kCorruptPicture},
        OutcomeCase{"png_header_crc", hostile("ihdr_crc.png"), QrOutcome::kCorruptPicture},
        OutcomeCase{"png_rows_missing", hostile("bomb.png"), QrOutcome::kCorruptPicture},
        OutcomeCase{"png_65535_square", hostile("huge_65535.png"), QrOutcome::kTooLarge},
        OutcomeCase{"jpeg_soi_only", hostile("jpeg_soi_only.jpg"), QrOutcome::kCorruptPicture},
        OutcomeCase{"jpeg_cut", cut_of(file_bytes("p.jpg", write_jpeg_bands), 300),
                    QrOutcome::kCorruptPicture},
        OutcomeCase{"jpeg_lossless", jpeg_with_frame_marker(0xC3), QrOutcome::kUnsupportedPicture},
        OutcomeCase{"jpeg_16384_square", hostile("jpeg_announces_16384.jpg"),
                    QrOutcome::kCorruptPicture},
        OutcomeCase{"bmp_32bit", hostile("bmp_32bit.bmp"), QrOutcome::kUnsupportedPicture},
        OutcomeCase{"bmp_rle8", hostile("bmp_rle8.bmp"), QrOutcome::kUnsupportedPicture},
        OutcomeCase{"bmp_bitfields", hostile("bmp_bitfields.bmp"), QrOutcome::kUnsupportedPicture},
        OutcomeCase{"bmp_huge", hostile("bmp_huge.bmp"), QrOutcome::kTooLarge},
        OutcomeCase{"bmp_short_pixels", hostile("bmp_short_pixels.bmp"),
                    QrOutcome::kCorruptPicture},
        OutcomeCase{"bmp_zero_width", hostile("bmp_zero_width.bmp"), QrOutcome::kCorruptPicture},
        OutcomeCase{"bmp_cut_in_header", {'B', 'M', 0, 0}, QrOutcome::kCorruptPicture}),
    [](const auto& info) { return std::string(info.param.name); });

// Above the pixel limit: every reader says so before it allocates for the picture.
TEST(ReadOutcome, AboveThePixelLimitIsTooLarge) {
  imgtest::ScratchDir dir;
  // A JPEG announcing 20000 x 20000 pixels.
  Bytes jpeg = file_bytes("p.jpg", write_jpeg_bands);
  // The bound i + 8 keeps the last of the four writes inside the vector.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // After the marker come two bytes of length and one of precision, so height is at offsets 5
      // and 6 and width at 7 and 8. 0x4E20 is 20000.
      jpeg[i + 5] = 0x4E;
      jpeg[i + 6] = 0x20;
      jpeg[i + 7] = 0x4E;
      jpeg[i + 8] = 0x20;
      break;
    }
  }
  EXPECT_EQ(read_picture(dir.write("big.jpg", jpeg)).outcome, QrOutcome::kTooLarge);
  // A BMP of 20000 x 20000 one-bit pixels, its rows not even there.
  imgtest::BmpLayout bmp;
  bmp.width = 1;
  bmp.height = 1;
  bmp.bit_count = 1;
  bmp.palette = {0, 0xFFFFFF};
  Bytes b = imgtest::build_bmp(bmp);
  // In the BMP header the width is at offset 18, the height at 22 and the image size at 34. The
  // file holds pixels for 1 x 1 only, so kTooLarge instead of kCorruptPicture shows that the
  // announced size is judged before the missing rows.
  imgtest::put32(b, 18, 20000);
  imgtest::put32(b, 22, 20000);
  imgtest::put32(b, 34, 0);
  EXPECT_EQ(read_picture(dir.write("big.bmp", b)).outcome, QrOutcome::kTooLarge);
}

TEST(ReadOutcome, WhatCannotBeOpenedOrRead) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(read_picture(dir.path("missing.png")).outcome, QrOutcome::kCannotOpen);
  // On Linux a folder can be opened for reading and fails at the first read, so kCannotOpen has to
  // cover a failing read as well as a failing open.
  EXPECT_EQ(read_picture(dir.path("")).outcome, QrOutcome::kCannotOpen);  // the folder
  QrImage image{};
  // Called directly, because read_with always passes a real image and the null cases need the bare
  // entry.
  EXPECT_EQ(qr_read_picture(&image, nullptr), QrOutcome::kCannotOpen);
  EXPECT_EQ(qr_read_picture(nullptr, dir.path("missing.png").c_str()), QrOutcome::kCannotOpen);
  // Each reader alone, on a folder and on a missing file.
  for (const std::string& path : {dir.path(""), dir.path("missing")}) {
    // The single readers are tried too, as they can be called without the choice by signature and
    // must report these failures themselves.
    EXPECT_EQ(read_with([&](QrImage* i) { return qr_read_bmp(i, path.c_str()); }).outcome,
              QrOutcome::kCannotOpen);
    EXPECT_EQ(read_with([&](QrImage* i) {
                return qr_read_png(i, path.c_str(), QrColourRules::kFull);
              }).outcome,
              QrOutcome::kCannotOpen);
    EXPECT_EQ(read_with([&](QrImage* i) {
                return qr_read_jpeg(i, path.c_str(), QrColourRules::kFull);
              }).outcome,
              QrOutcome::kCannotOpen);
  }
}

// Each reader handed another format's file: not its picture.
TEST(ReadOutcome, AReaderHandedAnotherFormatSaysNotAPicture) {
  imgtest::ScratchDir dir;
  const std::string png = dir.write("p", file_bytes("p.png", write_png_bands));
  const std::string jpeg = dir.write("j", file_bytes("p.jpg", write_jpeg_bands));
  // Called directly, a reader cannot count on the signature having been checked before. A foreign
  // file must give kNotAPicture, not kCorruptPicture.
  EXPECT_EQ(read_with([&](QrImage* i) { return qr_read_bmp(i, png.c_str()); }).outcome,
            QrOutcome::kNotAPicture);
  EXPECT_EQ(read_with([&](QrImage* i) {
              return qr_read_png(i, jpeg.c_str(), QrColourRules::kStrict);
            }).outcome,
            QrOutcome::kNotAPicture);
  EXPECT_EQ(read_with([&](QrImage* i) {
              return qr_read_jpeg(i, png.c_str(), QrColourRules::kStrict);
            }).outcome,
            QrOutcome::kNotAPicture);
}

}  // namespace
