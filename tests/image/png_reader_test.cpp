/*
 * Checks that qr_load_png turns the PNG formats into one expected grey plane and refuses damaged
 * or oversized files. For good files make_png derives the file layout and the expected plane from
 * the same pixel formulas, write_png stores the layout, and load_png reads it back for comparison.
 * Bad files are valid ones cut short or with one bit flipped, a JPEG, or chunks put together by
 * made_png with a header that need not match the data. load_png also checks that a refusal leaves
 * no planes behind. The last test sends bad files through qr_decode_file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/qr_readers.h"
#include "image_files.h"
#include "qrscan/qrscan.h"

using namespace qrscan;

namespace {

using imgtest::Bytes;
using imgtest::PngLayout;

// With 13 pixels a row, packed samples end in the middle of a byte: 13 bits at depth 1, 26 at
// depth 2 and 52 at depth 4, so the spare bits at the row end are exercised too.
constexpr uint32_t kWidth = 13;
constexpr uint32_t kHeight = 9;

struct Rgb {
  int r, g, b;
};

// Twelve colours fit a 4-bit palette index, whose highest value is 15.
constexpr Rgb kColours[12] = {{0, 0, 0},      {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                              {0, 0, 255},    {200, 100, 50},  {17, 240, 128}, {90, 90, 90},
                              {250, 10, 200}, {1, 2, 3},       {128, 64, 255}, {60, 180, 20}};

// The modulo keeps the index inside kColours; pixel (1, 1) gives 1 + 2 + 1 = 4, blue.
uint32_t colour_index(uint32_t x, uint32_t y) { return (x + 2 * y + x * y) % 12; }

// Low bytes of 16-bit samples, which the reader drops.
uint8_t noise(uint32_t x, uint32_t y, uint32_t channel) {
  // Pixel (0, 0) of channel 0 gets 255. A black sample is then 0x00FF, which rounding to 8 bits
  // would turn into 1 and dropping the low byte leaves at 0.
  return static_cast<uint8_t>(x * 31 + y * 17 + channel * 101 + 255);
}

// Varies from pixel to pixel, 5 at the origin and 42 at (1, 1), while the expected plane ignores
// it; a reader that used alpha would give other greys.
uint8_t alpha(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * y * 37 + 5); }

// Grey level of pixel (x, y) at `depth` bits per sample, and its 8-bit value.
uint32_t grey_level(uint32_t x, uint32_t y, int depth) {
  // At 16 bits this is the high byte, and noise supplies the low one. Below 8 bits the modulo
  // keeps the level within the depth: (1, 1) gives 11, which is 3 at two bits.
  if (depth >= 8) return (x * 19 + y * 41) & 255;
  return (x * 3 + y * 7 + x * y) % (1u << depth);
}

int grey8(uint32_t level, int depth) {
  // The division leaves no remainder, because 1, 3 and 15 all divide 255: level 1 becomes 255, 85
  // or 17 at depths 1, 2 and 4.
  return depth >= 8 ? static_cast<int>(level) : static_cast<int>(level * 255 / ((1u << depth) - 1));
}

enum class Family { kColour, kGrey };

struct PngCase {
  const char* name;
  int colour_type;
  int bit_depth;
  int interlace;
  bool transparency;  // a tRNS chunk: alpha per palette entry, or a transparent grey level
};

// Palette pictures count as colour, since their entries are weighed like RGB pixels.
Family family_of(const PngCase& c) {
  return (c.colour_type == PNG_COLOR_TYPE_GRAY || c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
             ? Family::kGrey
             : Family::kColour;
}

// The picture in the case's format, and the plane a reader must give for it.
PngLayout make_png(const PngCase& c, imgtest::Plane* expected) {
  PngLayout s;
  s.width = kWidth;
  s.height = kHeight;
  s.colour_type = c.colour_type;
  s.bit_depth = c.bit_depth;
  s.interlace = c.interlace;
  if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (const Rgb& k : kColours) {
      s.palette.push_back(png_color{static_cast<png_byte>(k.r), static_cast<png_byte>(k.g),
                                    static_cast<png_byte>(k.b)});
    }
    if (c.transparency) {
      // The alphas run from 0 to 220, so no entry is fully opaque, yet the expected plane uses the
      // plain colours.
      for (int i = 0; i < 12; ++i) s.trns.push_back(static_cast<uint8_t>(i * 20));
    }
  }
  // A level the picture holds, which the reader must read as its grey value.
  if (c.transparency && family_of(c) == Family::kGrey) {
    s.trns_grey = static_cast<int>(grey_level(1, 1, c.bit_depth));
  }
  expected->width = kWidth;
  expected->height = kHeight;
  expected->grey.assign(kWidth * kHeight, 0);
  const bool has_alpha = (c.colour_type & PNG_COLOR_MASK_ALPHA) != 0;
  const int depth = c.bit_depth;
  for (uint32_t y = 0; y < kHeight; ++y) {
    Bytes row;
    // Starts again for each row, because every PNG row begins on a byte boundary.
    uint32_t bit_pos = 0;
    // Appends one sample at the depth of the case; the low byte matters at 16 bits only.
    auto sample = [&](uint32_t v, uint8_t low) {
      if (depth == 16) {
        row.push_back(static_cast<uint8_t>(v));
        row.push_back(low);
      } else if (depth == 8) {
        row.push_back(static_cast<uint8_t>(v));
      } else {
        if (bit_pos % 8 == 0) row.push_back(0);
        // The leftmost pixel takes the highest bits. At depth 2 the second sample has bit_pos 2
        // and is shifted by 8 - 2 - 2 = 4. A value too big for the depth would spill into its
        // neighbour; grey_level and colour_index prevent that.
        row.back() |= static_cast<uint8_t>(v << (8 - depth - bit_pos % 8));
        bit_pos += static_cast<uint32_t>(depth);
      }
    };
    for (uint32_t x = 0; x < kWidth; ++x) {
      int grey = 0;
      if (family_of(c) == Family::kGrey) {
        const uint32_t level = grey_level(x, y, depth);
        sample(level, noise(x, y, 0));
        if (has_alpha) sample(alpha(x, y), noise(x, y, 1));
        grey = grey8(level, depth);
      } else if (c.colour_type == PNG_COLOR_TYPE_PALETTE) {
        sample(colour_index(x, y), 0);
        const Rgb k = kColours[colour_index(x, y)];
        grey = imgtest::weigh(k.r, k.g, k.b);
      } else {
        const Rgb k = kColours[colour_index(x, y)];
        sample(static_cast<uint32_t>(k.r), noise(x, y, 0));
        sample(static_cast<uint32_t>(k.g), noise(x, y, 1));
        sample(static_cast<uint32_t>(k.b), noise(x, y, 2));
        if (has_alpha) sample(alpha(x, y), noise(x, y, 3));
        grey = imgtest::weigh(k.r, k.g, k.b);
      }
      // The top picture row becomes the last plane row.
      expected->grey[(kHeight - 1 - y) * kWidth + x] = static_cast<uint8_t>(grey);
    }
    s.rows.push_back(row);
  }
  return s;
}

struct Loaded {
  int result = 0;
  imgtest::Plane plane;
  bool binary_light = false;
};

Loaded load_png(const std::string& path) {
  Loaded out;
  QrImage image{};
  qr_image_init(&image);
  out.result = qr_load_png(&image, path.c_str());
  out.plane = imgtest::plane_of(image);
  // A result of 1 without a binary plane also goes to the else branch and leaves binary_light
  // false, so it cannot pass as a good load.
  if (out.result == 1 && image.binary != nullptr) {
    // Stays true only if each byte of the binary plane is zero, which is what a freshly loaded
    // picture must show.
    out.binary_light = true;
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
      if (image.binary[i] != 0) out.binary_light = false;
    }
  } else {
    EXPECT_EQ(image.grey, nullptr);
    EXPECT_EQ(image.binary, nullptr);
  }
  qr_image_free(&image);
  return out;
}

class PngFormatTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFormatTest, GivesTheSameGreyPlane) {
  imgtest::Plane expected;
  const PngLayout layout = make_png(GetParam(), &expected);
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.path("p.png");
  ASSERT_TRUE(imgtest::write_png(path, layout));
  const Loaded got = load_png(path);
  // Stops here on a failed load, as comparing an empty plane would only add noise to the report.
  ASSERT_EQ(got.result, 1);
  EXPECT_TRUE(got.binary_light);
  EXPECT_EQ(got.plane.width, expected.width);
  EXPECT_EQ(got.plane.height, expected.height);
  EXPECT_EQ(got.plane.grey, expected.grey);
}

// Each name ends up in a test name and must be unique. The last flag adds a tRNS chunk, and the
// expected greys make no allowance for it.
INSTANTIATE_TEST_SUITE_P(
    Formats, PngFormatTest,
    ::testing::Values(
        PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
        PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, false},
        PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, false},
        PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false},
        PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, false},
        PngCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
        PngCase{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_NONE, false},
        PngCase{"grey1_interlaced", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_ADAM7, false},
        PngCase{"grey8_interlaced", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7, false},
        PngCase{"grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_ADAM7, false},
        PngCase{"grey_alpha8_interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_ADAM7, false},
        PngCase{"grey2_transparency", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, true},
        PngCase{"grey8_transparency", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, true},
        PngCase{"grey16_transparency_interlaced", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_ADAM7,
                true},
        PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false},
        PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false},
        PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false},
        PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, false},
        PngCase{"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, false},
        PngCase{"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_ADAM7, false},
        PngCase{"palette8", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, false},
        PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, false},
        PngCase{"palette8_transparency", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
        PngCase{"palette4_transparency_interlaced", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Every level once, as a grey picture and as the RGB picture of (v, v, v)
// pixels: the reader's grey rows and its weighed RGB rows give one plane.
TEST(PngGreyRows, MatchTheWeighedRgbRowsOfTheSamePicture) {
  const uint32_t side = 16;
  PngLayout grey;
  grey.width = side;
  grey.height = side;
  grey.colour_type = PNG_COLOR_TYPE_GRAY;
  // Copied before any rows are added, so the two layouts differ only in colour type and rows.
  PngLayout rgb = grey;
  rgb.colour_type = PNG_COLOR_TYPE_RGB;
  for (uint32_t y = 0; y < side; ++y) {
    Bytes g;
    Bytes c;
    for (uint32_t x = 0; x < side; ++x) {
      // 97 is odd and so shares no factor with 256, which makes the 256 pixels take every value
      // once: pixel 1 is 97, pixel 3 is 291 - 256 = 35.
      const auto v = static_cast<uint8_t>((y * side + x) * 97 % 256);
      g.push_back(v);
      c.insert(c.end(), {v, v, v});
    }
    grey.rows.push_back(g);
    rgb.rows.push_back(c);
  }
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(imgtest::write_png(dir.path("g.png"), grey));
  ASSERT_TRUE(imgtest::write_png(dir.path("c.png"), rgb));
  const Loaded from_grey = load_png(dir.path("g.png"));
  const Loaded from_rgb = load_png(dir.path("c.png"));
  ASSERT_EQ(from_grey.result, 1);
  ASSERT_EQ(from_rgb.result, 1);
  EXPECT_EQ(from_grey.plane.grey, from_rgb.plane.grey);
  // Pins one absolute value, since the comparison above would also hold if both loads were wrong
  // in the same way. The index is 15 * 16 + 1 = 241.
  EXPECT_EQ(from_grey.plane.grey[(side - 1) * side + 1], 97);  // top row, second pixel
}

// ---------------------------------------------------------------- bad files

Bytes good_png_bytes() {
  // The starting point for cut and flipped: an 8-bit RGB picture whose expected plane is not
  // needed. A failed write returns no bytes, which PngBadFileTest reports.
  imgtest::Plane expected;
  const PngLayout layout =
      make_png(PngCase{"", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false}, &expected);
  imgtest::ScratchDir dir;
  const std::string path = dir.path("good.png");
  if (!imgtest::write_png(path, layout)) return {};
  return imgtest::read_file(path);
}

Bytes cut(size_t keep) {
  Bytes b = good_png_bytes();
  b.resize(std::min(keep, b.size()));
  return b;
}

Bytes flipped(size_t at) {
  Bytes b = good_png_bytes();
  // Flips the lowest bit of one byte. An offset past the end changes nothing and would leave a
  // file that loads.
  if (at < b.size()) b[at] ^= 0x01;
  return b;
}

// A PNG of the given header whose image data holds `rows` rows of zeros.
Bytes made_png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
               size_t row_bytes, size_t rows) {
  // Header and data are not matched here, so a header may announce more than the data holds.
  // row_bytes counts pixel bytes alone: 192 for 64 RGB pixels, 8 for 64 one-bit pixels.
  Bytes b = imgtest::png_signature();
  imgtest::append_chunk(b, "IHDR", imgtest::ihdr_data(width, height, depth, colour_type));
  imgtest::append_chunk(b, "IDAT", imgtest::zeros_deflated(row_bytes, rows));
  imgtest::append_chunk(b, "IEND", {});
  return b;
}

Bytes jpeg_bytes() {
  imgtest::JpegLayout s;
  s.width = 8;
  s.height = 8;
  s.pixels.assign(8 * 8 * 3, 200);
  imgtest::ScratchDir dir;
  const std::string path = dir.path("p.jpg");
  if (!imgtest::write_jpeg(path, s)) return {};
  return imgtest::read_file(path);
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

class PngBadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(PngBadFileTest, IsRefusedWithNoPlaneLeft) {
  // Empty bytes are accepted only in the case of that name; elsewhere they mean that preparing the
  // file went wrong.
  ASSERT_FALSE(GetParam().bytes.empty() && std::string(GetParam().name) != "empty");
  imgtest::ScratchDir dir;
  EXPECT_EQ(load_png(dir.write("bad.png", GetParam().bytes)).result, 0);
}

// Signature 8, chunk length and type 8, header data 13 and CRC 4 make 33 bytes, so kIhdrEnd - 1 is
// the last byte of the CRC.
constexpr size_t kIhdrEnd = 8 + 8 + 13 + 4;

// The offsets follow the chunk layout. An empty IEND chunk is 12 bytes, so cutting 12 removes
// exactly that chunk. Offset 8 + 8 + 3 is the lowest byte of the width: 13 becomes 12, and the
// stored CRC no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Files, PngBadFileTest,
    ::testing::Values(BadCase{"empty", {}}, BadCase{"signature_cut", cut(5)},
                      BadCase{"signature_only", cut(8)}, BadCase{"ihdr_cut", cut(8 + 8 + 6)},
                      BadCase{"after_ihdr", cut(kIhdrEnd)}, BadCase{"idat_cut", cut(kIhdrEnd + 30)},
                      BadCase{"iend_missing", cut(good_png_bytes().size() - 12)},
                      BadCase{"signature_wrong", flipped(1)},
                      BadCase{"ihdr_crc_wrong", flipped(kIhdrEnd - 1)},
                      BadCase{"ihdr_width_changed", flipped(8 + 8 + 3)},
                      BadCase{"jpeg_inside", jpeg_bytes()},
                      BadCase{"width_zero", made_png(0, 4, 8, 0, 1, 4)},
                      BadCase{"bit_depth_3", made_png(4, 4, 3, 0, 2, 4)},
                      BadCase{"rows_missing", made_png(64, 64, 8, 2, 192, 10)},
                      BadCase{"grey_rows_missing", made_png(64, 64, 8, 0, 64, 10)},
                      // 65535 x 65535 pixels announced with a few rows of data.
                      BadCase{"announces_65535_square", made_png(65535, 65535, 8, 2, 65535 * 3, 2)},
                      // Within the pixel limit, but the data of most rows never arrives.
                      BadCase{"inflates_to_768_mb", made_png(16384, 16384, 8, 2, 16384 * 3, 100)},
                      BadCase{"grey_inflates_to_256_mb", made_png(16384, 16384, 8, 0, 16384, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngPixelLimit, RefusesACompletePictureAboveTheLimit) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The same construction at a small size reads as an all-black picture.
  const Loaded small = load_png(dir.write("small.png", made_png(64, 64, 1, 0, 8, 64)));
  // The control case: it shows that files put together by made_png load, so the refusal below
  // comes from the size.
  ASSERT_EQ(small.result, 1);
  EXPECT_EQ(small.plane.grey, Bytes(64 * 64, 0));
  // 20000 x 20000 one-bit pixels: 50 MB of image data deflated to a small file,
  // 400 megapixels, every row present.
  EXPECT_EQ(load_png(dir.write("big.png", made_png(20000, 20000, 1, 0, 2500, 20000))).result, 0);
}

TEST(PngPixelLimit, RefusesASideLongerThanAMillionPixels) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // A row of 1000000 one-bit pixels is 125000 bytes, and one pixel more needs 125001. The areas
  // are about a million pixels, far below the 400 megapixels refused above, so only the side
  // length can decide.
  const Loaded longest = load_png(dir.write("a.png", made_png(1000000, 1, 1, 0, 125000, 1)));
  ASSERT_EQ(longest.result, 1);
  EXPECT_EQ(longest.plane.width, 1000000);
  EXPECT_EQ(load_png(dir.write("b.png", made_png(1000001, 1, 1, 0, 125001, 1))).result, 0);
  // The same limit for the height, with one byte per row and every row present.
  EXPECT_EQ(load_png(dir.write("c.png", made_png(1, 1000001, 1, 0, 1, 1000001))).result, 0);
}

TEST(PngThroughDecodeEntry, ARefusedPictureDecodesToNothing) {
  imgtest::ScratchDir dir;
  // Starts as null and is checked after both calls, so neither refusal may store a pointer in it.
  unsigned char* out = nullptr;
  EXPECT_EQ(qr_decode_file(dir.write("crc.png", flipped(kIhdrEnd - 1)).c_str(), &out), 0);
  EXPECT_EQ(qr_decode_file(dir.write("jpeg.png", jpeg_bytes()).c_str(), &out), 0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
