/*
 * Checks the decoder's outer calls one by one: how a path picks its reader, which arguments are
 * refused, how decoded bytes are copied into a caller's buffer, and how grey pixels are stored.
 * Several refusal tests hand in a pointer or buffer with known content and compare it afterwards,
 * so a failed call has to return 0 and also leave the caller's memory alone. The last test decodes
 * a rendered symbol in four quarter turns and compares the reported finder centres with positions
 * computed from the render options.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decoder/qr_decode.h"
#include "qrscan/qrscan.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

struct ExtensionCase {
  const char* path;
  QrReaderKind kind;
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTest, ChoosesReaderByLastFourBytes) {
  EXPECT_EQ(qr_reader_for_path(GetParam().path), GetParam().kind) << GetParam().path;
}

// The match is case-sensitive and looks at four characters: x.jpeg and xjpeg both end in "jpeg",
// so that ending needs no dot. A path of just ".png" gives kNone although its four characters
// match, so something must precede the ending.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExtensionTest,
    ::testing::Values(
        ExtensionCase{"a.png", QrReaderKind::kPng}, ExtensionCase{".png", QrReaderKind::kNone},
        ExtensionCase{"dir/x.bmp", QrReaderKind::kBmp}, ExtensionCase{"x.jpg", QrReaderKind::kJpeg},
        ExtensionCase{"x.jpeg", QrReaderKind::kJpeg}, ExtensionCase{"xjpeg", QrReaderKind::kJpeg},
        ExtensionCase{"X.JPG", QrReaderKind::kNone}, ExtensionCase{"X.BMP", QrReaderKind::kNone},
        ExtensionCase{"x.Png", QrReaderKind::kNone}, ExtensionCase{"x.gif", QrReaderKind::kNone},
        ExtensionCase{"x.png.txt", QrReaderKind::kNone}, ExtensionCase{"", QrReaderKind::kNone},
        ExtensionCase{nullptr, QrReaderKind::kNone}));

TEST(DecodeEntry, RefusesBadArguments) {
  // A marker address that is never dereferenced. Finding it unchanged shows that the failed calls
  // stored nothing, not even a null, which a start value of nullptr could not show.
  unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
  EXPECT_EQ(qr_decode_file(nullptr, &out), 0);
  EXPECT_EQ(qr_decode_file(".png", &out), 0);
  EXPECT_EQ(qr_decode_file("x.gif", &out), 0);
  EXPECT_EQ(qr_decode_file("/nonexistent/missing.png", &out), 0);
  EXPECT_EQ(out, reinterpret_cast<unsigned char*>(0x1)) << "out-parameter touched on failure";
  EXPECT_EQ(qr_decode_file("x.png", nullptr), 0);
}

TEST(DecodeToBuffer, RefusesMissingDestinationOrCapacity) {
  // The four letters leave no room for a terminator, so the check below compares memory and not
  // strings.
  char buffer[4] = {'k', 'e', 'e', 'p'};
  EXPECT_EQ(qr_decode_to_buffer("/nonexistent/missing.png", 0, buffer), 0);
  EXPECT_EQ(qr_decode_to_buffer("/nonexistent/missing.png", -5, buffer), 0);
  EXPECT_EQ(qr_decode_to_buffer("/nonexistent/missing.png", 4, nullptr), 0);
  EXPECT_EQ(std::memcmp(buffer, "keep", 4), 0);
}

struct CopyCase {
  int length;
  int capacity;
  // The length cut to the capacity: 250 bytes into 200 places give 200, one more than the 199
  // copied, because the terminator takes a place.
  int expected_result;
  int expected_copied;
};

class CopyOutTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyOutTest, CopiesAtMostCapacityMinusOneAndTerminates) {
  const CopyCase c = GetParam();
  std::string bytes(static_cast<size_t>(c.length), 'x');
  // Eight places longer than the capacity passed on, so a write just past the end lands in owned
  // memory and shows. For length 250 and capacity 200, indexes 0 to 198 hold 'x', 199 the
  // terminator, and 200 must still be '#'.
  std::string dest(static_cast<size_t>(c.capacity) + 8, '#');
  const int r = qr_copy_out(c.length, reinterpret_cast<const unsigned char*>(bytes.data()),
                            c.capacity, dest.data());
  EXPECT_EQ(r, c.expected_result);
  EXPECT_EQ(std::strlen(dest.c_str()), static_cast<size_t>(c.expected_copied));
  EXPECT_EQ(dest[static_cast<size_t>(c.capacity)], '#') << "wrote past the destination";
}

INSTANTIATE_TEST_SUITE_P(Capacities, CopyOutTest,
                         ::testing::Values(CopyCase{199, 200, 199, 199},
                                           CopyCase{200, 200, 200, 199},
                                           CopyCase{250, 200, 200, 199}, CopyCase{1, 1, 1, 0},
                                           CopyCase{5, 200, 5, 5}));

TEST(CopyOut, FailureCopiesNothing) {
  char dest[8] = "abcdefg";
  // With length zero the null source must not be read, and dest does not even get a terminator.
  EXPECT_EQ(qr_copy_out(0, nullptr, 8, dest), 0);
  EXPECT_STREQ(dest, "abcdefg");
}

TEST(DecodeGrey, RefusesBadSizes) {
  unsigned char pixel = 255;
  unsigned char* out = nullptr;
  EXPECT_EQ(qr_decode_grey(nullptr, 1, 1, 1, &out), 0);
  EXPECT_EQ(qr_decode_grey(&pixel, 0, 1, 1, &out), 0);
  EXPECT_EQ(qr_decode_grey(&pixel, 1, 0, 1, &out), 0);
  // A stride of 1 is shorter than the row of 2 pixels.
  EXPECT_EQ(qr_decode_grey(&pixel, 2, 1, 1, &out), 0);
  // This claims 2^30 pixels while one byte exists, so the refusal has to come before the pixels
  // are read.
  EXPECT_EQ(qr_decode_grey(&pixel, 1 << 15, 1 << 15, 1 << 15, &out), 0);
  EXPECT_EQ(qr_decode_grey(&pixel, 1, 1, 1, &out), 0);  // a blank pixel holds no symbol
  EXPECT_EQ(out, nullptr);
}

TEST(ImageFromGrey, StoresBottomRowFirst) {
  const unsigned char pixels[] = {1, 2, 9, 3, 4, 9, 5, 6, 9};  // 2 x 3, stride 3
  QrImage image{};
  qr_image_init(&image);
  ASSERT_EQ(qr_image_from_grey(&image, pixels, 2, 3, 3), 1);
  // The rows change order, each keeps its own left-to-right order, and the padding 9s are dropped.
  const unsigned char expected[] = {5, 6, 3, 4, 1, 2};
  EXPECT_EQ(std::memcmp(image.grey, expected, 6), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image.binary[i], 0);
  qr_image_free(&image);
}

}  // namespace

namespace {

// Finder centres are reported in the picture's own frame: x to the right, y
// down from the top row, with each label on the finder a reader of the picture
// would give it, whatever quarter turn the symbol has.
TEST(DecodeDetails, FinderCentresInPictureCoordinates) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_byte_Q2");
  ASSERT_GT(m.size, 0);
  for (int turn = 0; turn < 4; ++turn) {
    qrtest::RenderOptions o;
    o.module_px = 4;
    const qrtest::Picture upright = qrtest::render(m, o);
    const qrtest::Picture p = qrtest::rotate_quarter(upright, turn);
    unsigned char* out = nullptr;
    QrDecodeDetails d{};
    ASSERT_GT(qr_decode_grey_details(p.grey.data(), p.width, p.height, p.width, &out, &d), 0)
        << "turn " << turn;
    std::free(out);
    // Printed finder centres (module 3.5 from the corner), turned like the picture.
    const float near = (o.quiet_modules + 3.5f) * o.module_px - 0.5f;
    // The opposite centre, mirrored in the last pixel index. With a quiet zone of 4 modules and a
    // picture 132 pixels wide, near is 7.5 * 4 - 0.5 = 29.5 and far is 131 - 29.5 = 101.5.
    const float far = static_cast<float>(upright.width - 1) - near;
    struct Pt {
      float x, y;
    };
    Pt tl{near, near}, tr{far, near}, bl{near, far};
    for (int t = 0; t < turn; ++t) {
      const float last = static_cast<float>(upright.width - 1);
      // One quarter turn counterclockwise as displayed: (29.5, 29.5) becomes (29.5, 101.5), so the
      // top-left label travels with its finder to the bottom left. The new point is built in full
      // before it is assigned, so both coordinates come from the old one.
      for (Pt* q : {&tl, &tr, &bl}) *q = Pt{q->y, last - q->x};
    }
    EXPECT_NEAR(d.finder_top_left[0], tl.x, 2.0f) << "turn " << turn;
    EXPECT_NEAR(d.finder_top_left[1], tl.y, 2.0f) << "turn " << turn;
    EXPECT_NEAR(d.finder_top_right[0], tr.x, 2.0f) << "turn " << turn;
    EXPECT_NEAR(d.finder_top_right[1], tr.y, 2.0f) << "turn " << turn;
    EXPECT_NEAR(d.finder_bottom_left[0], bl.x, 2.0f) << "turn " << turn;
    EXPECT_NEAR(d.finder_bottom_left[1], bl.y, 2.0f) << "turn " << turn;
    EXPECT_EQ(d.version, 2);
    EXPECT_EQ(d.ec_level, 2);
    EXPECT_EQ(d.mask, 2);
    EXPECT_NEAR(d.module_size, 4.0f, 0.5f);
  }
}

}  // namespace
