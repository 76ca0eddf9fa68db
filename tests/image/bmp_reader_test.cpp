/*
 * Builds small bitmap files in memory, writes them to a scratch directory and checks the grey
 * plane that the reader makes of them. The expected plane is computed next to the file's rows, or
 * given as literal bytes where the conversion itself is in question. Damaged files are made by
 * patching or cutting a valid one, and must be refused without leaving a plane behind. The last
 * tests call the conversion and file-reading steps directly, where the caller has to release the
 * returned buffers itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"
#include "image_files.h"

using namespace qrscan;

namespace {

using imgtest::BmpLayout;
using imgtest::Bytes;

// The results wrap at 256. Each multiplier is odd, so a channel takes 256 different values over
// the indices 0..255, and the channels step differently, so that a wrong index or channel order
// can show in the grey.
uint8_t palette_red(uint32_t p) { return static_cast<uint8_t>(p * 53 + 11); }
uint8_t palette_green(uint32_t p) { return static_cast<uint8_t>(p * 29 + 7); }
uint8_t palette_blue(uint32_t p) { return static_cast<uint8_t>(p * 17 + 3); }

std::vector<uint32_t> full_palette(int bits) {
  std::vector<uint32_t> palette;
  for (uint32_t p = 0; p < (1u << bits); ++p) {
    // Entries are packed as 0xRRGGBB: index 1 has red 64, green 36 and blue 20, giving 0x402414.
    palette.push_back((uint32_t{palette_red(p)} << 16) | (uint32_t{palette_green(p)} << 8) |
                      palette_blue(p));
  }
  return palette;
}

// A picture of the given depth, as displayed (top row first), and the grey
// plane a reader must produce for it (bottom row first).
struct TestBitmap {
  BmpLayout layout;
  imgtest::Plane expected;
};

// Rows are generated top first, while the expected plane is filled bottom first. The layout gets a
// positive height; a caller that wants a top-down file negates it afterwards. Depths above 8 other
// than 16 take the 24-bit branch.
TestBitmap make_bitmap(int bits, int32_t width, int32_t rows) {
  TestBitmap t;
  t.layout.width = width;
  t.layout.height = rows;
  t.layout.bit_count = static_cast<uint16_t>(bits);
  if (bits <= 8) t.layout.palette = full_palette(bits);
  t.expected.width = width;
  t.expected.height = rows;
  t.expected.grey.assign(static_cast<size_t>(width) * rows, 0);
  for (int32_t y = 0; y < rows; ++y) {
    Bytes row(imgtest::bmp_stride(width, bits), 0);
    for (int32_t x = 0; x < width; ++x) {
      int grey = 0;
      if (bits <= 8) {
        const uint32_t p = static_cast<uint32_t>(x * 3 + y * 5 + x * y) % (1u << bits);
        // The leftmost pixel sits in the highest bit: x = 9 goes to byte 1, bit 6. At 4 bits, even
        // x takes the high half of the byte.
        if (bits == 1) row[x / 8] |= static_cast<uint8_t>(p << (7 - x % 8));
        if (bits == 4) row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? p << 4 : p);
        if (bits == 8) row[x] = static_cast<uint8_t>(p);
        grey = imgtest::weigh(palette_red(p), palette_green(p), palette_blue(p));
      } else if (bits == 16) {
        // The value is stored low byte first. Pixel (0, 0) is 0x5555, which splits into red 21,
        // green 10 and blue 21.
        const uint32_t v = static_cast<uint32_t>(x * 1237 + y * 4099 + 0x5555) & 0xFFFF;
        row[2 * x] = static_cast<uint8_t>(v);
        row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        // Five-bit components taken as they stand; red keeps the top bit.
        grey = imgtest::weigh(static_cast<int>(v >> 10), static_cast<int>((v >> 5) & 31),
                              static_cast<int>(v & 31));
      } else {
        const int r = (x * 40 + y * 7) & 255;
        const int g = (y * 60 + x) & 255;
        const int b = (x * y * 13 + 5) & 255;
        row[3 * x] = static_cast<uint8_t>(b);
        row[3 * x + 1] = static_cast<uint8_t>(g);
        row[3 * x + 2] = static_cast<uint8_t>(r);
        grey = imgtest::weigh(r, g, b);
      }
      // With five rows, displayed row 0 lands in plane row 4.
      t.expected.grey[static_cast<size_t>(rows - 1 - y) * width + x] = static_cast<uint8_t>(grey);
    }
    t.layout.rows.push_back(row);
  }
  return t;
}

// Loads a file and returns what the reader produced; fails the test when the
// reader refused it.
imgtest::Plane load(const std::string& path, int* result) {
  QrImage image{};
  qr_image_init(&image);
  *result = qr_load_bmp(&image, path.c_str());
  // The pixels must be taken before qr_image_free below, because the returned plane outlives the
  // image.
  imgtest::Plane p = imgtest::plane_of(image);
  if (*result == 1) {
    EXPECT_NE(image.binary, nullptr);
    const size_t n = static_cast<size_t>(image.width) * image.height;
    size_t dark = 0;
    for (size_t i = 0; i < n; ++i) dark += image.binary[i];
    EXPECT_EQ(dark, 0u) << "binary plane not cleared to light";
  } else {
    // A refusal is not a failure in itself: the caller judges *result. What is checked here is
    // that a refused file leaves neither plane allocated.
    EXPECT_EQ(image.grey, nullptr);
    EXPECT_EQ(image.binary, nullptr);
  }
  qr_image_free(&image);
  return p;
}

struct LayoutCase {
  const char* name;
  int bits;
  int32_t width;
  bool top_down;
  bool give_image_size;
  uint32_t info_size;
  size_t gap;
};

class BmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayoutTest, GivesTheBottomRowFirstGreyPlane) {
  const LayoutCase c = GetParam();
  TestBitmap t = make_bitmap(c.bits, c.width, 5);
  // Only the sign changes. The expected plane stays the same, and the reader must report the
  // height as positive.
  if (c.top_down) t.layout.height = -t.layout.height;
  t.layout.give_image_size = c.give_image_size;
  t.layout.info_size = c.info_size;
  t.layout.gap = c.gap;
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  int result = 0;
  const imgtest::Plane got = load(dir.write("p.bmp", imgtest::build_bmp(t.layout)), &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(got.width, t.expected.width);
  EXPECT_EQ(got.height, t.expected.height);
  EXPECT_EQ(got.grey, t.expected.grey);
}

// Rows are padded to four bytes: 13 pixels at 1 bit fill 2 of 4 bytes, 11 pixels fill 6 of 8 at 4
// bits, 11 of 12 at 8 bits, 22 of 24 at 16 bits and 33 of 36 at 24 bits. A reader that ignores the
// padding would skew the rows after the first.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpLayoutTest,
    ::testing::Values(
        // Widths 11 and 13 leave row padding at every depth; 13 crosses a byte at 1 bit.
        LayoutCase{"bits1", 1, 13, false, true, 40, 0},
        LayoutCase{"bits1_top_down", 1, 13, true, true, 40, 0},
        LayoutCase{"bits4", 4, 11, false, true, 40, 0},
        LayoutCase{"bits4_top_down_size0", 4, 11, true, false, 40, 0},
        LayoutCase{"bits8", 8, 11, false, false, 40, 0},
        LayoutCase{"bits8_top_down", 8, 11, true, true, 40, 0},
        LayoutCase{"bits16", 16, 11, false, true, 40, 0},
        LayoutCase{"bits16_top_down_size0", 16, 11, true, false, 40, 0},
        LayoutCase{"bits24", 24, 11, false, true, 40, 0},
        LayoutCase{"bits24_size0", 24, 3, false, false, 40, 0},
        LayoutCase{"bits24_top_down", 24, 3, true, true, 40, 0},
        // Longer info headers: the palette is still taken from offset 40.
        LayoutCase{"bits8_header108", 8, 11, false, true, 108, 0},
        LayoutCase{"bits4_header124_gap", 4, 11, true, true, 124, 84},
        LayoutCase{"bits24_header124", 24, 11, false, false, 124, 84}),
    [](const auto& info) { return std::string(info.param.name); });

struct PixelCase {
  const char* name;
  int bits;
  std::vector<uint32_t> palette;
  Bytes row;  // one stored row, padded
  Bytes expected;
};

class BmpPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(BmpPixelTest, ConvertsKnownPixels) {
  const PixelCase& c = GetParam();
  BmpLayout s;
  // The width comes from the number of expected values, so the padding bytes of the row are not
  // counted as pixels.
  s.width = static_cast<int32_t>(c.expected.size());
  s.height = 1;
  s.bit_count = static_cast<uint16_t>(c.bits);
  s.palette = c.palette;
  s.rows = {c.row};
  imgtest::ScratchDir dir;
  int result = 0;
  const imgtest::Plane got = load(dir.write("p.bmp", imgtest::build_bmp(s)), &result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(got.grey, c.expected);
}

// 0x5A is 01011010, which with white at index 0 and black at index 1 gives the first eight values;
// the top bit of 0x80 gives the ninth. At 16 bits, 0x7FFF has 31 in each component and stays 31,
// while 0xFFFF has red 63 and rises to 40.
INSTANTIATE_TEST_SUITE_P(
    Values, BmpPixelTest,
    ::testing::Values(
        PixelCase{"bits1_white_clear_black_set",
                  1,
                  {0xFFFFFF, 0x000000},
                  {0x5A, 0x80, 0, 0},
                  {255, 0, 255, 0, 0, 255, 0, 255, 0}},
        PixelCase{
            "bits16_white_is_31", 16, {}, {0xFF, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0, 0}, {31, 40, 0}},
        // Indices beyond the two entries read lie outside the header block: black.
        PixelCase{"bits8_index_outside_palette",
                  8,
                  {0xFFFFFF, 0x808080},
                  {0, 1, 2, 255},
                  {255, 128, 0, 0}},
        PixelCase{"bits1_no_palette", 1, {}, {0x80, 0, 0, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A valid 24-bit file with one field changed.
Bytes patched(size_t at, uint32_t value, int width_bytes = 4) {
  Bytes b = imgtest::build_bmp(make_bitmap(24, 11, 5).layout);
  // The signature and the bit count are two bytes wide. A four-byte write at 28 would also
  // overwrite the compression field at 30.
  if (width_bytes == 2) {
    imgtest::put16(b, at, value);
  } else {
    imgtest::put32(b, at, value);
  }
  return b;
}

Bytes truncated(size_t keep) {
  Bytes b = imgtest::build_bmp(make_bitmap(8, 11, 5).layout);
  // The whole file has 54 + 1024 + 5 * 12 = 1138 bytes. Taking the minimum keeps resize from
  // lengthening it with zeros.
  b.resize(std::min(keep, b.size()));
  return b;
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

class BmpBadFileTest : public ::testing::TestWithParam<BadCase> {};

// The check for leftover planes is made inside load, so only the result remains to be tested here.
TEST_P(BmpBadFileTest, IsRefusedWithNoPlaneLeft) {
  imgtest::ScratchDir dir;
  int result = -1;
  load(dir.write("bad.bmp", GetParam().bytes), &result);
  EXPECT_EQ(result, 0);
}

constexpr size_t kStride24 = 36;  // 11 pixels of 3 bytes, padded

// Patch offsets count from the start of the file: 10 pixel offset, 18 width, 22 height, 28 bit
// count, 30 compression, 34 image size. The pixel data takes 5 * 36 = 180 bytes, so image sizes of
// 179 and 181 probe both sides of the exact value. Height 0x80000000 is the one negative value
// whose magnitude does not fit in int32_t.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpBadFileTest,
    ::testing::Values(
        BadCase{"empty", {}}, BadCase{"signature_only", truncated(2)},
        BadCase{"file_header_cut", truncated(13)}, BadCase{"info_header_cut", truncated(40)},
        BadCase{"palette_cut", truncated(54 + 512)},
        BadCase{"pixels_cut", truncated(54 + 1024 + 20)},
        BadCase{"last_byte_missing", truncated(54 + 1024 + 5 * 12 - 1)},
        BadCase{"signature_BN", patched(0, 0x4E42, 2)},
        BadCase{"signature_png", patched(0, 0x5089, 2)}, BadCase{"rle8", patched(30, 1)},
        BadCase{"rle4", patched(30, 2)}, BadCase{"bit_fields", patched(30, 3)},
        BadCase{"bits32", patched(28, 32, 2)}, BadCase{"bits2", patched(28, 2, 2)},
        BadCase{"bits0", patched(28, 0, 2)},
        // The image-size field short of |height| rows of the stride.
        BadCase{"image_size_short", patched(34, 5 * kStride24 - 1)},
        BadCase{"image_size_one_row", patched(34, kStride24)},
        BadCase{"image_size_past_end", patched(34, 5 * kStride24 + 1)},
        BadCase{"width_zero", patched(18, 0)},
        BadCase{"width_negative", patched(18, static_cast<uint32_t>(-11))},
        BadCase{"height_zero", patched(22, 0)},
        BadCase{"height_int32_min", patched(22, 0x80000000u)},
        BadCase{"width_and_height_huge",
                [] {
                  Bytes b = patched(18, 0x7FFFFFFF);
                  imgtest::put32(b, 22, 0x7FFFFFFF);
                  // The layout cases accept an image size of 0, so the refusal cannot rest on this
                  // field; it has to come from the dimensions, whose product needs 62 bits.
                  imgtest::put32(b, 34, 0);
                  return b;
                }()},
        // The header block (pixel offset - 14) longer than the file, or short of 40 bytes.
        BadCase{"pixel_offset_past_end", patched(10, 0xFFFFFFFFu)},
        BadCase{"pixel_offset_below_header", patched(10, 14 + 39)},
        BadCase{"pixel_offset_zero", patched(10, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1-bit file of the given size whose pixel data is a hole: cheap to write,
// costly only to a reader that takes it.
std::string sparse_bitmap(const imgtest::ScratchDir& dir, int32_t width, int32_t height) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  s.bit_count = 1;
  s.palette = {0x000000, 0xFFFFFF};
  Bytes header = imgtest::build_bmp(s);
  const size_t pixels = imgtest::bmp_stride(width, 1) * static_cast<size_t>(height);
  // The built file already includes the pixel area, though no rows were given. Cutting it off
  // leaves 14 + 40 + 8 = 62 bytes to write.
  header.resize(header.size() - pixels);
  const std::string path = dir.write("big.bmp", header);
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f != nullptr) {
    // Writing one byte at the last position extends the file to its full length, and the skipped
    // range reads back as zeros.
    std::fseek(f, static_cast<long>(header.size() + pixels - 1), SEEK_SET);
    std::fputc(0, f);
    std::fclose(f);
  }
  return path;
}

TEST(BmpPixelLimit, RefusesOneRowAboveTheLimitAndTakesTheLimit) {
  imgtest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  int result = -1;
  load(sparse_bitmap(dir, 16384, 16385), &result);
  EXPECT_EQ(result, 0);

  QrImage image{};
  qr_image_init(&image);
  // The file name is reused, so the first file had to be loaded before this one is written.
  // Calling the reader directly spares the copy and the dark count that load makes, here over 2^28
  // pixels.
  ASSERT_EQ(qr_load_bmp(&image, sparse_bitmap(dir, 16384, 16384).c_str()), 1);
  EXPECT_EQ(int64_t{image.width} * image.height, kQrMaxPixels);
  // The zeros of the hole are palette index 0, which is black in this file.
  EXPECT_EQ(image.grey[0], 0);
  qr_image_free(&image);
}

TEST(BmpConversion, RefusesAPixelArrayShorterThanTheRows) {
  TestBitmap t = make_bitmap(24, 11, 5);
  const Bytes file = imgtest::build_bmp(t.layout);
  const Bytes block(file.begin() + 14, file.begin() + 54);
  // The header only borrows the vector's bytes, so it must not go to qr_bmp_header_free. A 24-bit
  // file has no palette, so the block is just the 40 header bytes.
  QrBmpHeader header{const_cast<uint8_t*>(block.data()), block.size()};
  const uint8_t* pixels = file.data() + 54;
  uint8_t* grey = qr_bmp_to_grey(header, pixels, 5 * kStride24 - 1);
  EXPECT_EQ(grey, nullptr);
  grey = qr_bmp_to_grey(header, pixels, 5 * kStride24);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(Bytes(grey, grey + t.expected.grey.size()), t.expected.grey);
  std::free(grey);
}

TEST(BmpReadFile, HandsOverTheHeaderBlockOnlyOnSuccess) {
  imgtest::ScratchDir dir;
  TestBitmap t = make_bitmap(4, 11, 5);
  const std::string good = dir.write("good.bmp", imgtest::build_bmp(t.layout));
  QrBmpHeader header{};
  uint8_t* grey = qr_bmp_read_file(good.c_str(), &header);
  ASSERT_NE(grey, nullptr);
  // The block holds the info header and 16 palette entries of 4 bytes, 104 bytes in all, without
  // the 14-byte file header.
  ASSERT_EQ(header.size, 40u + 16 * 4);
  EXPECT_EQ(header.bytes[4], 11);  // width field at offset 4 of the block
  std::free(grey);
  // This also resets the pointer, so the failing reads below start from an empty header and must
  // leave it so.
  qr_bmp_header_free(&header);
  EXPECT_EQ(header.bytes, nullptr);

  const std::string bad = dir.write("bad.bmp", patched(30, 1));
  EXPECT_EQ(qr_bmp_read_file(bad.c_str(), &header), nullptr);
  EXPECT_EQ(header.bytes, nullptr);
  EXPECT_EQ(qr_bmp_read_file(dir.path("missing.bmp").c_str(), &header), nullptr);
}

}  // namespace
