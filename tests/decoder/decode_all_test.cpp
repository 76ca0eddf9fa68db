// Every symbol of a picture through the public decode-all entries: all found
// once each, in reading order, with corners where the symbols lie; the
// structured-append join; the options record; every pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"
#include "support/qr_render.h"
#include "support/qr_scene.h"

using namespace qrscan;

using qrtest::four_symbols;
using qrtest::Placed;
using qrtest::rendered;
using qrtest::Scene;

namespace {

struct Results {
  QrStatus status = QR_STATUS_OK;
  QrResult* results = nullptr;
  int count = 0;
  ~Results() { qr_results_free(results, count); }
  std::string text(int i) const {
    return std::string(reinterpret_cast<const char*>(results[i].bytes),
                       static_cast<size_t>(results[i].length));
  }
};

void decode_all(const QrImageView& view, const QrOptions* options, Results* r) {
  r->status = qr_decode_all_image(&view, options, &r->results, &r->count);
}

float distance(const float a[2], const float b[2]) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(DecodeAll, FourSymbolsInRotationsAndSizesComeOnceEachWithTheirCorners) {
  const Scene scene = four_symbols();
  Results r;
  decode_all(scene.view(), nullptr, &r);
  ASSERT_EQ(r.status, QR_STATUS_OK);
  ASSERT_EQ(r.count, 4);
  for (int i = 0; i < 4; ++i) {
    const Placed& truth = scene.symbols[static_cast<size_t>(i)];
    EXPECT_EQ(r.text(i), truth.text) << "result " << i;
    EXPECT_EQ(r.results[i].status, QR_STATUS_OK);
    EXPECT_EQ(r.results[i].details.status, QR_STATUS_OK);
    EXPECT_EQ(r.results[i].bytes[r.results[i].length], 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_LE(distance(r.results[i].details.corners[k], truth.corners.xy[k]), truth.module)
          << "result " << i << " corner " << k << " at " << r.results[i].details.corners[k][0]
          << "," << r.results[i].details.corners[k][1] << ", truth " << truth.corners.xy[k][0]
          << "," << truth.corners.xy[k][1];
    }
  }
}

TEST(DecodeAll, MaxSymbolsBoundsTheResultsAndOneSymbolMatchesTheSingleEntry) {
  const Scene scene = four_symbols();
  QrOptions options = qr_options_default();
  options.max_symbols = 2;
  Results two;
  decode_all(scene.view(), &options, &two);
  ASSERT_EQ(two.status, QR_STATUS_OK);
  EXPECT_EQ(two.count, 2);

  // A picture of one symbol: the same bytes and details as the tolerant grey
  // entry, corners and status included.
  Scene one(200, 200);
  one.put(rendered("v02_alnum_M1", 4), 20, 30);
  Results all;
  decode_all(one.view(), nullptr, &all);
  ASSERT_EQ(all.count, 1);
  unsigned char* out = nullptr;
  QrDecodeDetails details{};
  const int n =
      qr_decode_grey_tolerant_details(one.canvas.grey.data(), one.canvas.width, one.canvas.height,
                                      one.canvas.width, &out, &details);
  ASSERT_EQ(n, all.results[0].length);
  EXPECT_EQ(std::memcmp(out, all.results[0].bytes, static_cast<size_t>(n)), 0);
  EXPECT_EQ(std::memcmp(&details, &all.results[0].details, sizeof details), 0);
  std::free(out);
}

TEST(DecodeAll, NothingFoundReportsWhyAndHandsOutNothing) {
  Scene blank(120, 90);
  Results r;
  r.count = 7;
  decode_all(blank.view(), nullptr, &r);
  EXPECT_EQ(r.status, QR_STATUS_NO_SYMBOL);
  EXPECT_EQ(r.results, nullptr);
  EXPECT_EQ(r.count, 0);
  QrResult* results = nullptr;
  int count = 0;
  EXPECT_EQ(qr_decode_all_file("no/such/file.png", nullptr, &results, &count),
            QR_STATUS_CANNOT_OPEN);
  EXPECT_EQ(qr_decode_all_file(nullptr, nullptr, &results, &count), QR_STATUS_INVALID_ARGUMENT);
  EXPECT_EQ(qr_decode_all_image(nullptr, nullptr, &results, &count), QR_STATUS_INVALID_ARGUMENT);
  const QrImageView view = blank.view();
  EXPECT_EQ(qr_decode_all_image(&view, nullptr, nullptr, &count), QR_STATUS_INVALID_ARGUMENT);
  QrOptions old = qr_options_default();
  old.size = 8;  // a record smaller than any this library knows
  EXPECT_EQ(qr_decode_all_image(&view, &old, &results, &count), QR_STATUS_INVALID_ARGUMENT);
  QrOptions profile = qr_options_default();
  profile.profile = 7;
  EXPECT_EQ(qr_decode_all_image(&view, &profile, &results, &count), QR_STATUS_INVALID_ARGUMENT);
  qr_results_free(nullptr, 3);
  // A strip too thin to halve is no symbol either.
  Scene strip(500, 1);
  decode_all(strip.view(), nullptr, &r);
  EXPECT_EQ(r.status, QR_STATUS_NO_SYMBOL);
}

std::vector<std::string> sequence_parts() {
  return {"sequence/part0.png", "sequence/part1.png", "sequence/part2.png"};
}

// The corpus sequence's three parts side by side, out of order.
Scene sequence_scene(std::string* whole) {
  Scene scene(900, 400);
  int left = 10;
  for (const int k : {2, 0, 1}) {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> grey;
    EXPECT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/" + sequence_parts()[k], &w,
                                            &h, &grey));
    Placed p;
    p.picture.width = w;
    p.picture.height = h;
    p.picture.grey = grey;
    scene.put(p, left, 20 + 5 * k);  // a little out of line, still one row
    left += w + 10;
  }
  // sequence.tsv lists each part with the whole text in hex and the total.
  std::ifstream list(qrtest::corpus_dir() + "/sequence.tsv");
  std::string line;
  std::getline(list, line);
  const size_t tab = line.find('\t');
  const std::string hex = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    whole->push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return scene;
}

TEST(DecodeAll, StructuredAppendPartsInOnePictureJoinToTheWholeText) {
  std::string whole;
  const Scene scene = sequence_scene(&whole);
  ASSERT_GT(scene.canvas.width, 0);
  Results r;
  decode_all(scene.view(), nullptr, &r);
  ASSERT_EQ(r.status, QR_STATUS_OK);
  ASSERT_EQ(r.count, 3);
  std::vector<int> positions;
  for (int i = 0; i < r.count; ++i) {
    EXPECT_EQ(r.results[i].details.structured_append, 1);
    EXPECT_EQ(r.results[i].details.sa_total, 3);
    positions.push_back(r.results[i].details.sa_position);
  }
  // Left to right as placed: parts 2, 0, 1.
  EXPECT_EQ(positions, (std::vector<int>{2, 0, 1}));
  unsigned char* joined = nullptr;
  const int n = qr_join_structured_append(r.results, r.count, &joined);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(joined), static_cast<size_t>(n)), whole);
  std::free(joined);

  // Incomplete, inconsistent or absent sequences do not join.
  unsigned char* none = nullptr;
  EXPECT_EQ(qr_join_structured_append(r.results, 2, &none), 0);
  std::vector<QrResult> copy(r.results, r.results + r.count);
  copy[1].details.sa_parity ^= 1;
  EXPECT_EQ(qr_join_structured_append(copy.data(), 3, &none), 0);  // a part of another sequence
  copy = std::vector<QrResult>(r.results, r.results + r.count);
  for (QrResult& c : copy) c.details.sa_parity ^= 0x40;  // parity that does not match the bytes
  EXPECT_EQ(qr_join_structured_append(copy.data(), 3, &none), 0);
  Scene single(200, 200);
  single.put(rendered("v02_alnum_M1", 4), 20, 30);
  Results plain;
  decode_all(single.view(), nullptr, &plain);
  EXPECT_EQ(qr_join_structured_append(plain.results, plain.count, &none), 0);
  EXPECT_EQ(none, nullptr);
}

// The same corpus picture in every pixel format, each with rows padded to an
// odd stride, decodes to the same bytes through the public view entry.
TEST(DecodeImage, EveryPixelFormatWithOddStridesGivesTheSameBytes) {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(
      qrtest::load_grey_top_first(qrtest::corpus_dir() + "/versions/v03_M.png", &w, &h, &grey));
  unsigned char* expected = nullptr;
  const int n = qr_decode_grey_tolerant(grey.data(), w, h, w, &expected);
  ASSERT_GT(n, 0);
  struct Format {
    int format;
    int size;
    int grey_at;  // where the grey value goes; -1: in red, green and blue
    int alpha_at;
  };
  const Format formats[] = {{QR_PIXEL_GREY, 1, 0, -1}, {QR_PIXEL_RGB, 3, -1, -1},
                            {QR_PIXEL_RGBA, 4, -1, 3}, {QR_PIXEL_BGR, 3, -1, -1},
                            {QR_PIXEL_BGRA, 4, -1, 3}, {QR_PIXEL_ARGB, 4, -1, 0}};
  for (const Format& f : formats) {
    const int stride = w * f.size + 3;  // odd for every width of the corpus, which is odd
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * h, 0x5A);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * f.size];
        const uint8_t g = grey[static_cast<size_t>(y) * w + x];
        for (int k = 0; k < f.size; ++k) p[k] = g;
        if (f.alpha_at >= 0) p[f.alpha_at] = 255;
      }
    }
    const QrImageView view{pixels.data(), w, h, stride, f.format};
    unsigned char* out = nullptr;
    QrDecodeDetails details{};
    ASSERT_EQ(qr_decode_image(&view, nullptr, &out, &details), n) << "format " << f.format;
    EXPECT_EQ(std::memcmp(out, expected, static_cast<size_t>(n)), 0) << "format " << f.format;
    EXPECT_EQ(details.status, QR_STATUS_OK);
    std::free(out);
  }
  std::free(expected);
  const QrImageView bad{grey.data(), w, h, w, 99};
  unsigned char* out = nullptr;
  QrDecodeDetails details{};
  EXPECT_EQ(qr_decode_image(&bad, nullptr, &out, &details), 0);
  EXPECT_EQ(details.status, QR_STATUS_NOT_SUPPORTED);
  const QrImageView short_rows{grey.data(), w, h, w - 1, QR_PIXEL_GREY};
  EXPECT_EQ(qr_decode_image(&short_rows, nullptr, &out, &details), 0);
  EXPECT_EQ(details.status, QR_STATUS_CORRUPT_PICTURE);
  EXPECT_EQ(out, nullptr);
}

// The options' further attempts: a symbol light on dark decodes only with
// try_invert, a mirrored one only with try_mirror; the strict profile reads
// neither without them.
TEST(DecodeImage, InvertAndMirrorOptionsDecodeWhatTheTolerantEntryCannot) {
  Placed p = rendered("v02_alnum_M1", 4);
  qrtest::Picture inverted = p.picture;
  for (uint8_t& g : inverted.grey) g = static_cast<uint8_t>(255 - g);
  qrtest::Picture mirrored = p.picture;
  for (int y = 0; y < mirrored.height; ++y) {
    std::reverse(mirrored.grey.begin() + static_cast<ptrdiff_t>(y) * mirrored.width,
                 mirrored.grey.begin() + static_cast<ptrdiff_t>(y + 1) * mirrored.width);
  }
  struct Case {
    const char* name;
    const qrtest::Picture* picture;
    int QrOptions::*flag;
  };
  const Case cases[] = {{"inverted", &inverted, &QrOptions::try_invert},
                        {"mirrored", &mirrored, &QrOptions::try_mirror}};
  for (const Case& c : cases) {
    const QrImageView view{c.picture->grey.data(), c.picture->width, c.picture->height,
                           c.picture->width, QR_PIXEL_GREY};
    unsigned char* out = nullptr;
    EXPECT_EQ(qr_decode_grey_tolerant(view.data, view.width, view.height, view.stride, &out), 0)
        << c.name;
    QrOptions off = qr_options_default();
    off.*c.flag = 0;
    QrDecodeDetails details{};
    EXPECT_EQ(qr_decode_image(&view, &off, &out, &details), 0) << c.name;
    EXPECT_NE(details.status, QR_STATUS_OK) << c.name;
    const int n = qr_decode_image(&view, nullptr, &out, &details);
    ASSERT_GT(n, 0) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), p.text) << c.name;
    std::free(out);
    // Corners of the mirrored picture: the symbol's own top-left corner lies
    // where the mirror put it.
    for (int k = 0; k < 4; ++k) {
      float truth[2] = {p.corners.xy[k][0], p.corners.xy[k][1]};
      if (c.picture == &mirrored) truth[0] = static_cast<float>(view.width - 1) - truth[0];
      EXPECT_LE(distance(details.corners[k], truth), p.module) << c.name << " corner " << k;
    }
  }
}

}  // namespace

namespace {

// Corners through every entry's details, at rotations where the strict run
// reads the symbol as it stands and where it first deskews the picture: in
// the picture as given either way.
TEST(DecodeDetails, CornersLieWithinAModuleOfTheSymbolsAtEveryAngle) {
  int deskewed = 0;
  int decoded = 0;
  for (const char* matrix : {"v02_alnum_M1", "v05_byte_M5"}) {
    for (int degrees = 3; degrees < 90; degrees += 4) {
      const Placed p = qrtest::rotated(rendered(matrix, 4), static_cast<float>(degrees));
      unsigned char* out = nullptr;
      QrDecodeDetails d{};
      const int n = qr_decode_grey_details(p.picture.grey.data(), p.picture.width, p.picture.height,
                                           p.picture.width, &out, &d);
      std::free(out);
      if (n <= 0) continue;
      ++decoded;
      deskewed += d.deskewed;
      for (int k = 0; k < 4; ++k) {
        EXPECT_LE(distance(d.corners[k], p.corners.xy[k]), p.module)
            << matrix << " at " << degrees << " degrees, corner " << k
            << (d.deskewed ? " (deskewed)" : "");
      }
    }
  }
  EXPECT_GE(decoded, 40);
  EXPECT_GE(deskewed, 5);
}

}  // namespace

namespace {

// A symbol at one pixel per module decodes only on the tolerant entry's
// enlarged copy; its corners come back in the pixels of the picture given.
TEST(DecodeDetails, CornersFromAnEnlargedCopyInThePicturesOwnPixels) {
  const Placed p = rendered("v02_alnum_M1", 1);
  unsigned char* out = nullptr;
  QrDecodeDetails d{};
  ASSERT_EQ(qr_decode_grey_details(p.picture.grey.data(), p.picture.width, p.picture.height,
                                   p.picture.width, &out, &d),
            0);
  const int n = qr_decode_grey_tolerant_details(p.picture.grey.data(), p.picture.width,
                                                p.picture.height, p.picture.width, &out, &d);
  ASSERT_GT(n, 0);
  std::free(out);
  for (int k = 0; k < 4; ++k) {
    EXPECT_LE(distance(d.corners[k], p.corners.xy[k]), p.module) << "corner " << k;
  }
}

}  // namespace
