// The tolerant entries beside the strict ones: the same results wherever the strict entries
// decode, exact bytes everywhere, and what they add on the development photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "decoder/qr_tolerant.h"
#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"
#include "support/qr_print.h"
#include "support/qr_render.h"
#include "support/qr_scene.h"

using namespace qrscan;

namespace {

struct Result {
  int n = 0;
  std::vector<uint8_t> bytes;
  QrDecodeDetails details{};
};

using FileEntry = int (*)(const char*, unsigned char**, QrDecodeDetails*);

Result run_file(FileEntry entry, const std::string& path) {
  Result r;
  unsigned char* out = nullptr;
  r.n = entry(path.c_str(), &out, &r.details);
  if (r.n > 0) {
    r.bytes.assign(out, out + r.n);
    std::free(out);
  }
  return r;
}

Result run_memory(const std::string& path) {
  Result r;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  if (!qrtest::load_grey_top_first(path, &width, &height, &grey)) return r;
  unsigned char* out = nullptr;
  r.n = qr_decode_grey_tolerant_details(grey.data(), width, height, width, &out, &r.details);
  if (r.n > 0) {
    r.bytes.assign(out, out + r.n);
    std::free(out);
  }
  return r;
}

// A symbol printed through a projective map, as the attempts take pictures.
QrPicture printed(const qrtest::TestMatrix& m, const qrtest::PrintOptions& o) {
  QrPicture p;
  p.width = o.width;
  p.height = o.height;
  p.grey = qrtest::print_projective(m, o).grey;
  return p;
}

// The attempt of that name, on the picture as it is; null when there is none.
const QrAttempt* attempt_named(const std::string& name) {
  for (const QrAttempt& attempt : qr_tolerant_attempts()) {
    if (name == attempt.name) return &attempt;
  }
  return nullptr;
}

// The tolerant attempt that searches widely for the alignment pattern, with
// the other grey read off so that only the searched map can read, and the
// same attempt without the search.
class SearchAttempts {
 public:
  SearchAttempts() {
    tolerant_ = attempt_named("tolerant");
    if (tolerant_ == nullptr || tolerant_->options.read.alignment_search_reach <= 0) {
      tolerant_ = nullptr;
      return;
    }
    searching_ = *tolerant_;
    searching_.options.grey_read = false;
    without_ = searching_;
    without_.options.read.alignment_search_reach = 0;
  }

  bool found() const { return tolerant_ != nullptr; }
  const QrAttempt& searching() const { return searching_; }
  const QrAttempt& without() const { return without_; }

 private:
  const QrAttempt* tolerant_ = nullptr;
  QrAttempt searching_{};
  QrAttempt without_{};
};

bool same_details(const QrDecodeDetails& a, const QrDecodeDetails& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TolerantCorpus, StrictResultsStandAndEveryOutputIsExact) {
  const auto entries = qrtest::read_manifest(qrtest::corpus_dir());
  ASSERT_GT(entries.size(), 100u);
  bool v39_seen = false;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.path);
    const std::string path = qrtest::corpus_dir() + "/" + e.path;
    const Result strict = run_file(qr_decode_file_details, path);
    const Result tolerant = run_file(qr_decode_file_tolerant_details, path);
    const Result memory = run_memory(path);
    if (tolerant.n > 0) {
      EXPECT_EQ(tolerant.bytes, e.expected) << "wrong decode from the file";
    }
    if (memory.n > 0) {
      EXPECT_EQ(memory.bytes, e.expected) << "wrong decode from memory";
    }
    EXPECT_EQ(tolerant.n, memory.n) << "file and memory entries disagree";
    if (strict.n > 0) {
      // The strict run comes first and its result is returned as it is.
      EXPECT_EQ(tolerant.bytes, strict.bytes);
      EXPECT_TRUE(same_details(tolerant.details, strict.details));
    }
    if (e.path == "versions/v39_M.png") {
      v39_seen = true;
      EXPECT_GT(tolerant.n, 0) << "the longer centre list should hold the finder centres";
    }
  }
  EXPECT_TRUE(v39_seen);
}

TEST(TolerantEntries, RefuseWhatTheStrictEntriesRefuse) {
  unsigned char* out = nullptr;
  const unsigned char pixel = 255;
  EXPECT_EQ(qr_decode_file_tolerant(nullptr, &out), 0);
  EXPECT_EQ(qr_decode_file_tolerant("picture.gif", &out), 0);
  EXPECT_EQ(qr_decode_file_tolerant("/nonexistent/picture.png", &out), 0);
  EXPECT_EQ(qr_decode_grey_tolerant(&pixel, 1, 1, 0, &out), 0);
  EXPECT_EQ(qr_decode_grey_tolerant(nullptr, 1, 1, 1, &out), 0);
  EXPECT_EQ(qr_decode_grey_tolerant(&pixel, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(qr_decode_grey_tolerant(&pixel, 1, 1, 1, &out), 0);
  EXPECT_EQ(out, nullptr);
}

// Photos that decode today through the tolerant entries (the strict entries
// decode 16); a lower count is a regression.
constexpr int kPhotosDecoding = 42;

TEST(TolerantPhotos, DevelopmentPhotosDecodeWithoutAWrongText) {
  const std::filesystem::path dir = qrtest::photos_dir();
  if (!std::filesystem::exists(dir / "manifest.tsv")) {
    GTEST_SKIP() << "no development photos at " << dir;
  }
  const auto entries = qrtest::read_manifest(dir.string());
  int decoded = 0;
  for (const auto& e : entries) {
    const Result r = run_file(qr_decode_file_tolerant_details, (dir / e.path).string());
    if (r.n == 0) continue;
    EXPECT_TRUE(qrtest::photo_text_matches(r.bytes, e.expected)) << "wrong text from " << e.path;
    ++decoded;
  }
  EXPECT_GE(decoded, kPhotosDecoding);
}

// The picture transforms of the retries, on pictures small enough to check
// by hand.
TEST(TolerantTransform, UpscaleInvertMirror) {
  QrPicture p;
  p.width = 2;
  p.height = 1;
  p.grey = {0, 200};
  const QrTransform twice{.scale = 2};
  const QrPicture up = qr_transform_picture(p, twice);
  ASSERT_EQ(up.width, 4);
  ASSERT_EQ(up.height, 2);
  // Pixel centres 0.5 / 2 - 0.5 apart: the outer pixels keep their value (the
  // border is held), the inner ones mix a quarter of the neighbour in.
  const std::vector<uint8_t> row = {0, 50, 150, 200};
  EXPECT_EQ(std::vector<uint8_t>(up.grey.begin(), up.grey.begin() + 4), row);
  EXPECT_EQ(std::vector<uint8_t>(up.grey.begin() + 4, up.grey.end()), row);

  const QrTransform inverted_mirrored{.invert = true, .mirror = true};
  const QrPicture im = qr_transform_picture(p, inverted_mirrored);
  EXPECT_EQ(im.grey, (std::vector<uint8_t>{55, 255}));

  // Repeated pixels inside a light frame of pad source pixels; the frame
  // stays light under inversion and mirroring.
  const QrTransform framed{.scale = 2, .nearest = true, .invert = true, .mirror = true, .pad = 1};
  const QrPicture fr = qr_transform_picture(p, framed);
  ASSERT_EQ(fr.width, 8);
  ASSERT_EQ(fr.height, 6);
  const std::vector<uint8_t> border(8, 255);
  const std::vector<uint8_t> inner = {255, 255, 55, 55, 255, 255, 255, 255};
  EXPECT_EQ(std::vector<uint8_t>(fr.grey.begin(), fr.grey.begin() + 8), border);
  EXPECT_EQ(std::vector<uint8_t>(fr.grey.begin() + 8, fr.grey.begin() + 16), border);
  EXPECT_EQ(std::vector<uint8_t>(fr.grey.begin() + 16, fr.grey.begin() + 24), inner);
  EXPECT_EQ(std::vector<uint8_t>(fr.grey.begin() + 24, fr.grey.begin() + 32), inner);
  EXPECT_EQ(std::vector<uint8_t>(fr.grey.begin() + 40, fr.grey.end()), border);

  QrPicture huge;
  huge.width = 1 << 14;
  huge.height = 1 << 14;  // 2^28 pixels: the upscaled copy would exceed the limit
  huge.grey.assign(1, 0);
  EXPECT_TRUE(qr_transform_picture(huge, twice).grey.empty());
}

// Bilinear on the pixel centres, pixel by pixel: target t samples the source
// at (t + 0.5) / s - 0.5, the border pixel held, rounded to nearest.
uint8_t reference_bilinear(const QrPicture& p, int s, int tx, int ty) {
  auto axis = [s](int t, int length, int* i0, int* i1, double* f) {
    const double pos = (t + 0.5) / s - 0.5;
    *i0 = pos < 0.0 ? 0 : static_cast<int>(pos);
    *f = pos < 0.0 ? 0.0 : pos - *i0;
    *i1 = *i0 + 1 < length ? *i0 + 1 : length - 1;
  };
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double fx = 0.0, fy = 0.0;
  axis(tx, p.width, &x0, &x1, &fx);
  axis(ty, p.height, &y0, &y1, &fy);
  auto at = [&](int x, int y) { return static_cast<double>(p.grey[y * p.width + x]); };
  const double top = at(x0, y0) * (1.0 - fx) + at(x1, y0) * fx;
  const double bottom = at(x0, y1) * (1.0 - fx) + at(x1, y1) * fx;
  return static_cast<uint8_t>(top * (1.0 - fy) + bottom * fy + 0.5);
}

TEST(TolerantTransform, UpscaleMatchesBilinearOnEveryPixel) {
  struct Case {
    int width;
    int height;
    int scale;
  };
  // Rows of sixteen target pixels and more, which the blend takes sixteen at
  // a time, with and without a shorter rest; scales whose sums need more
  // than 16 bits; a scale of one copies.
  const Case cases[] = {{1, 1, 2},  {1, 5, 2},  {7, 1, 2},  {13, 9, 2}, {10, 11, 3},
                        {6, 4, 4},  {45, 3, 2}, {23, 2, 3}, {37, 5, 3}, {16, 3, 2},
                        {19, 3, 8}, {3, 4, 9},  {1, 3, 3},  {2, 2, 3},  {9, 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.scale);
    QrPicture p;
    p.width = c.width;
    p.height = c.height;
    uint32_t state = 12345u + static_cast<uint32_t>(c.width * 31 + c.height);
    for (int k = 0; k < c.width * c.height; ++k) {
      state = state * 1103515245u + 12345u;
      p.grey.push_back(static_cast<uint8_t>(state >> 24));
    }
    const QrTransform up{.scale = c.scale};
    const QrPicture out = qr_transform_picture(p, up);
    ASSERT_EQ(out.width, c.width * c.scale);
    ASSERT_EQ(out.height, c.height * c.scale);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.grey[static_cast<size_t>(y * out.width + x)],
                  reference_bilinear(p, c.scale, x, y))
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST(TolerantTransform, BilevelMeansAtMostTwoGreyLevels) {
  struct Case {
    std::vector<uint8_t> grey;
    bool bilevel;
  };
  const Case cases[] = {
      {{7}, true},
      {{0, 255, 255, 0}, true},
      {{30, 30, 200, 30}, true},
      {{0, 255, 128, 0}, false},
      {{0, 0, 0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    QrPicture p;
    p.width = static_cast<int32_t>(c.grey.size());
    p.height = 1;
    p.grey = c.grey;
    EXPECT_EQ(qr_picture_is_bilevel(p), c.bilevel) << c.grey.size() << " pixels";
  }
}

// Rendered symbols cut out to their own edge, as a symbol is sometimes
// saved: no quiet zone, so the strict profile finds no finder runs in them.
// The tolerant entry reads them exactly at one and two pixels per module,
// with grey levels that are no longer two (recompressed), and light on dark.
// The framed attempt waits for finders in the picture's corners, the
// rendered one for two grey levels: a photographed symbol with its quiet
// zone is given neither.
TEST(TolerantPictures, SymbolsCutToTheirEdge) {
  struct Case {
    int module_px;
    bool noisy;
    bool invert;
  };
  const Case cases[] = {
      {1, false, false}, {1, true, false}, {2, true, false}, {1, false, true}, {2, true, true}};
  const QrAttempt* framed = attempt_named("framed");
  const QrAttempt* rendered = attempt_named("rendered");
  ASSERT_NE(framed, nullptr);
  ASSERT_NE(rendered, nullptr);
  for (const char* name : {"v10_byte_Q2", "v25_byte_M1", "v40_byte_L0"}) {
    const qrtest::TestMatrix m = qrtest::load_matrix(name);
    ASSERT_GT(m.size, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(c.module_px) + " px" +
                   (c.noisy ? ", noisy" : "") + (c.invert ? ", inverted" : ""));
      qrtest::RenderOptions o;
      o.module_px = c.module_px;
      o.quiet_modules = 0;
      qrtest::Picture pic = qrtest::render(m, o);
      for (size_t k = 0; k < pic.grey.size(); ++k) {
        // Up to 40 grey levels away from either extreme, in a pattern that
        // repeats at no module pitch.
        const int wobble = c.noisy ? static_cast<int>((k * 37) % 41) : 0;
        int g = pic.grey[k] == 0 ? wobble : 255 - wobble;
        if (c.invert) g = 255 - g;
        pic.grey[k] = static_cast<uint8_t>(g);
      }
      unsigned char* out = nullptr;
      EXPECT_EQ(qr_decode_grey(pic.grey.data(), pic.width, pic.height, pic.width, &out), 0);
      std::free(out);
      out = nullptr;
      const int n =
          qr_decode_grey_tolerant(pic.grey.data(), pic.width, pic.height, pic.width, &out);
      ASSERT_GT(n, 0);
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
      std::free(out);
    }
    qrtest::RenderOptions quiet;
    quiet.module_px = 1;
    const qrtest::Picture with_quiet_zone = qrtest::render(m, quiet);
    QrPicture p;
    p.width = with_quiet_zone.width;
    p.height = with_quiet_zone.height;
    p.grey = with_quiet_zone.grey;
    EXPECT_FALSE(qr_gate_opens(framed->gate, p, {})) << name;
    EXPECT_TRUE(qr_gate_opens(rendered->gate, p, {})) << name;
    p.grey[p.grey.size() / 2] = 128;
    EXPECT_FALSE(qr_gate_opens(rendered->gate, p, {})) << name;
  }
}

// A symbol printed under a strong keystone: neither the line grid nor the
// map through the finders and the alignment located from the line grid reads
// it; the wide alignment search fixes the map. The grey read, whose map the
// alignment patterns refit, reads it too, so it is off in both runs.
TEST(TolerantPictures, KeystoneNeedsTheWideAlignmentSearch) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v06_byte_Q6");
  ASSERT_EQ(m.size, 41);
  const SearchAttempts attempts;
  ASSERT_TRUE(attempts.found());
  const QrAttempt& searching = attempts.searching();
  const QrAttempt& without = attempts.without();

  qrtest::PrintOptions o;
  o.width = 250;
  o.height = 260;
  // Edges drawn from 2 x 2 samples a pixel: drawn from 3 x 3, this print is
  // not read by the searched map either.
  o.samples = 2;
  o.module_to_plane =
      qrtest::map_to_corners(m.size, {{{30, 20}, {215, 35}, {200, 205}, {25, 230}}}, o.height);
  const QrPicture p = printed(m, o);
  unsigned char* out = nullptr;
  EXPECT_EQ(qr_decode_attempt(p, without, &out, nullptr).length, 0);
  std::free(out);
  out = nullptr;
  const int n = qr_decode_attempt(p, searching, &out, nullptr).length;
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
  std::free(out);
  out = nullptr;
  const int t = qr_decode_grey_tolerant(p.grey.data(), p.width, p.height, p.width, &out);
  ASSERT_GT(t, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + t), m.data);
  std::free(out);
}

// Keystone prints the finders' map misses, so that only the wide alignment
// search reads them, blurred and lit so that the read through the searched
// map fails on the binary plane: they decode only from the grey plane, each
// module against its own neighbourhood. The other grey read is off, so
// nothing else rescues them.
TEST(TolerantPictures, SearchedMapFallsBackToTheGreyPlane) {
  struct Case {
    const char* what;
    const char* matrix;
    std::array<std::array<double, 2>, 4> corners;
    std::array<float, 4> levels;  // dark and light at the left edge, then at the right
    int blur_passes;
    int samples;
  };
  const Case cases[] = {
      // Light that changes steeply: the dark level falls by 80 across the
      // symbol while the light one rises by 60, under moderate blur (levels
      // outside 0 .. 255 are clipped after the blur).
      {"steep light",
       "v08_byte_L0",
       {{{22, 28}, {227, 39}, {196, 206}, {16, 218}}},
       {120.0f, 240.0f, 40.0f, 300.0f},
       3,
       2},
      // The light level falls by 100 across the symbol, the dark one by 90,
      // under heavier blur.
      {"dimming light and blur",
       "v08_byte_L0",
       {{{37, 27}, {210, 32}, {189, 215}, {13, 219}}},
       {50.0f, 310.0f, -40.0f, 210.0f},
       4,
       2},
      // Even light, but dark modules at 100 and light ones clipped, under
      // heavy blur.
      {"low contrast and heavy blur",
       "v07_byte_H7",
       {{{20, 30}, {210, 25}, {205, 205}, {20, 220}}},
       {100.0f, 320.0f, 100.0f, 320.0f},
       5,
       3},
  };
  const SearchAttempts attempts;
  ASSERT_TRUE(attempts.found());
  const QrAttempt& searching = attempts.searching();
  const QrAttempt& without = attempts.without();

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", " << c.matrix);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    qrtest::PrintOptions o;
    o.width = 250;
    o.height = 260;
    o.module_to_plane = qrtest::map_to_corners(m.size, c.corners, o.height);
    o.dark_left = c.levels[0];
    o.light_left = c.levels[1];
    o.dark_right = c.levels[2];
    o.light_right = c.levels[3];
    o.blur_passes = c.blur_passes;
    o.samples = c.samples;
    const QrPicture p = printed(m, o);
    unsigned char* out = nullptr;
    EXPECT_EQ(qr_decode_attempt(p, without, &out, nullptr).length, 0)
        << "read without the wide search";
    std::free(out);
    out = nullptr;
    const int n = qr_decode_attempt(p, searching, &out, nullptr).length;
    EXPECT_GT(n, 0) << "not read through the searched map";
    if (n > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
    }
    std::free(out);
  }
}

// The strict profile keeps its 4 x 4 threshold tiles; the tolerant attempts may ask for
// finer ones, within the room of the image record.
TEST(TolerantProfiles, TileCountsFitTheRecord) {
  EXPECT_EQ(kQrStrictOptions.tile_count, 4);
  bool finer = false;
  for (const QrAttempt& attempt : qr_tolerant_attempts()) {
    EXPECT_GE(attempt.options.tile_count, 1);
    EXPECT_LE(attempt.options.tile_count, kQrMaxTilesPerSide);
    if (attempt.options.tile_count > 4) finer = true;
  }
  EXPECT_TRUE(finer);
}

// What an attempt reports of its finder location, which decides whether the
// costlier attempts after it run at all.
TEST(TolerantAttempt, ReportsTheCentresItFound) {
  QrPicture blank;
  blank.width = 64;
  blank.height = 64;
  blank.grey.assign(64 * 64, 255);
  const QrAttempt plain{};
  unsigned char* out = nullptr;
  const QrDecodeResult none = qr_decode_attempt(blank, plain, &out, nullptr);
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(none.centres, 0);
  EXPECT_EQ(none.outcome, QrOutcome::kNoFinderPatterns);

  QrPicture symbol;
  ASSERT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/versions/v02_Q.png",
                                          &symbol.width, &symbol.height, &symbol.grey));
  const QrDecodeResult found = qr_decode_attempt(symbol, plain, &out, nullptr);
  std::free(out);
  EXPECT_GT(found.length, 0);
  EXPECT_EQ(found.outcome, QrOutcome::kOk);
  EXPECT_GE(found.centres, 3);
}

// Without the repair a run ends at the first failed location: on the corpus
// some pictures are read only after the repair, and none is read without it
// that is not read with it.
TEST(TolerantAttempt, RunWithoutRepairStopsAfterAFailedLocation) {
  QrAttempt with{};
  with.options.median_retry = false;
  QrAttempt without = with;
  without.options.locate_repair = false;
  int repaired = 0;
  for (const auto& e : qrtest::read_manifest(qrtest::corpus_dir())) {
    SCOPED_TRACE(e.path);
    QrPicture p;
    ASSERT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/" + e.path, &p.width,
                                            &p.height, &p.grey));
    unsigned char* out = nullptr;
    const int n = qr_decode_attempt(p, with, &out, nullptr).length;
    std::free(out);
    out = nullptr;
    const int m = qr_decode_attempt(p, without, &out, nullptr).length;
    std::free(out);
    if (m > 0) {
      EXPECT_GT(n, 0);
    }
    if (n > 0 && m == 0) ++repaired;
  }
  EXPECT_GT(repaired, 0);
}

// Symbols seen from the side and blurred, at three to four pixels per module:
// the line grid and the map fitted on the binary plane miss the modules, the
// grey read through the map refitted on the alignment patterns reads them.
// The searched four-point map reads these too, so it is off in the run that
// must fail.
TEST(TolerantAttempt, GreyReadRescuesWarpedBlurredSymbols) {
  struct Case {
    const char* name;
    double pixels_per_module;
    double keystone;
    int blur_passes;
  };
  const Case cases[] = {
      {"v04_byte_L4", 3.0, 0.006, 0},
      {"v05_byte_M5", 3.0, 0.003, 1},
      {"v07_alnum_H3", 3.0, 0.003, 1},
      {"v10_byte_Q2", 3.5, 0.006, 1},
  };
  const QrAttempt* grey = attempt_named("tolerant");
  ASSERT_NE(grey, nullptr);
  ASSERT_TRUE(grey->options.grey_read);
  EXPECT_FALSE(kQrStrictOptions.grey_read);
  QrAttempt without = *grey;
  without.options.grey_read = false;
  without.options.read.alignment_search_reach = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.name);
    ASSERT_GT(m.size, 0);
    const double px = c.pixels_per_module;
    qrtest::PrintOptions d;
    d.module_to_plane = QrHomography{
        {px, 0.1 * px, 20, -0.08 * px, 0.95 * px, 20, c.keystone, 0.4 * c.keystone, 1}};
    d.width = static_cast<int>(px * m.size + 40);
    d.height = d.width;
    d.dark_left = d.dark_right = 20.0f;
    d.light_left = d.light_right = 230.0f;
    d.blur_passes = c.blur_passes;
    const QrPicture picture = printed(m, d);
    unsigned char* out = nullptr;
    EXPECT_EQ(qr_decode_attempt(picture, without, &out, nullptr).length, 0);
    std::free(out);
    out = nullptr;
    const int n = qr_decode_attempt(picture, *grey, &out, nullptr).length;
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
    std::free(out);
    out = nullptr;
    const int entry = qr_decode_grey_tolerant(picture.grey.data(), picture.width, picture.height,
                                              picture.width, &out);
    ASSERT_GT(entry, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + entry), m.data);
    std::free(out);
  }
}

}  // namespace

// The edge of a shadow across a printed symbol: on one side of a slanted
// line the light falls to a fraction, softened over a few pixels. A threshold
// tile that the edge crosses holds the lit dark modules and the shaded light
// ones on both sides of one mid-range, so the strict profile and the tiles
// lose whole module rows; the windowed threshold follows the edge and reads
// the symbol.
TEST(TolerantPictures, ShadowEdgeAcrossTheSymbol) {
  struct Case {
    const char* matrix;
    float top_x;  // where the edge meets the top and the bottom row
    float bottom_x;
    float shade;  // the light left in the shadow, a fraction
  };
  const Case cases[] = {
      {"v05_byte_M5", 90.0f, 150.0f, 0.3f},
      {"v03_byte_H3", 150.0f, 70.0f, 0.25f},
      {"v07_alnum_H0", 60.0f, 200.0f, 0.35f},
  };
  const QrAttempt* windowed = attempt_named("windowed");
  const QrAttempt* tiles = attempt_named("tolerant");
  ASSERT_NE(windowed, nullptr);
  ASSERT_NE(tiles, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    qrtest::PrintOptions o;
    o.width = 240;
    o.height = 240;
    o.module_to_plane =
        qrtest::map_to_corners(m.size, {{{30, 28}, {212, 34}, {208, 214}, {26, 210}}}, o.height);
    o.blur_passes = 1;
    QrPicture p = printed(m, o);
    unsigned char* out = nullptr;
    // In even light the strict profile reads the print.
    EXPECT_GT(qr_decode_grey(p.grey.data(), p.width, p.height, p.width, &out), 0);
    std::free(out);
    out = nullptr;
    for (int y = 0; y < p.height; ++y) {
      const float edge =
          c.top_x + (c.bottom_x - c.top_x) * static_cast<float>(y) / static_cast<float>(p.height);
      for (int x = 0; x < p.width; ++x) {
        // Full shade three pixels left of the edge, full light three right.
        const float t = std::clamp((static_cast<float>(x) - edge + 3.0f) / 6.0f, 0.0f, 1.0f);
        const float light = c.shade + (1.0f - c.shade) * t;
        uint8_t& g = p.grey[static_cast<size_t>(y * p.width + x)];
        g = static_cast<uint8_t>(static_cast<float>(g) * light + 0.5f);
      }
    }
    EXPECT_EQ(qr_decode_grey(p.grey.data(), p.width, p.height, p.width, &out), 0);
    std::free(out);
    out = nullptr;
    EXPECT_EQ(qr_decode_attempt(p, *tiles, &out, nullptr).length, 0) << "read on the tiles";
    std::free(out);
    out = nullptr;
    EXPECT_GT(qr_decode_attempt(p, *windowed, &out, nullptr).length, 0) << "not read windowed";
    std::free(out);
    out = nullptr;
    const int n = qr_decode_grey_tolerant(p.grey.data(), p.width, p.height, p.width, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
    std::free(out);
  }
}

// A small picture of a symbol at under one and a half pixels per module is
// lost by the strict profile at its own size; upscaled three times, whatever
// the runs before found, the windowed run reads it.
TEST(TolerantPictures, SmallPictureOfTinyModules) {
  struct Case {
    const char* matrix;
    double module_px;
  };
  const Case cases[] = {
      {"v02_byte_Q2", 1.35}, {"v04_byte_L4", 1.35}, {"v05_byte_M5", 1.35}, {"v05_byte_M5", 1.4}};
  const QrAttempt* small = attempt_named("small upscaled");
  ASSERT_NE(small, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.matrix << " at " << c.module_px << " px");
    const qrtest::TestMatrix m = qrtest::load_matrix(c.matrix);
    ASSERT_GT(m.size, 0);
    const double span = m.size * c.module_px;
    const double margin = 4.0 * c.module_px;
    const int side = static_cast<int>(span + 2.0 * margin + 1.0);
    ASSERT_LE(side, small->gate.max_side);
    qrtest::PrintOptions o;
    o.width = side;
    o.height = side;
    o.module_to_plane = qrtest::map_to_corners(m.size,
                                               {{{margin, margin},
                                                 {margin + span, margin},
                                                 {margin + span, margin + span},
                                                 {margin, margin + span}}},
                                               side);
    const QrPicture p = printed(m, o);
    unsigned char* out = nullptr;
    EXPECT_EQ(qr_decode_grey(p.grey.data(), p.width, p.height, p.width, &out), 0);
    std::free(out);
    out = nullptr;
    EXPECT_GT(qr_decode_attempt(p, *small, &out, nullptr).length, 0) << "not read upscaled";
    std::free(out);
    out = nullptr;
    const int n = qr_decode_grey_tolerant(p.grey.data(), p.width, p.height, p.width, &out);
    EXPECT_GT(n, 0);
    if (n > 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + n), m.data);
    }
    std::free(out);
  }
}

// A large picture's reduced copy: odd sides (a row and a column left out)
// and two or three halvings, the details back in the picture's own pixels.
struct ReducedCase {
  int width;
  int height;
  int module_px;
  int left;
  int top;
};

class TolerantReduced : public ::testing::TestWithParam<ReducedCase> {};

TEST_P(TolerantReduced, DecodesWithDetailsInThePicturesPixels) {
  const ReducedCase& c = GetParam();
  qrtest::Scene scene(c.width, c.height);
  scene.put(qrtest::rendered("v02_alnum_M1", c.module_px), c.left, c.top);
  const qrtest::Placed& truth = scene.symbols.at(0);
  // Plane order: the bottom row first.
  std::vector<uint8_t> plane(scene.canvas.grey.size());
  const auto w = static_cast<size_t>(c.width);
  for (int y = 0; y < c.height; ++y) {
    std::memcpy(plane.data() + static_cast<size_t>(c.height - 1 - y) * w,
                scene.canvas.grey.data() + static_cast<size_t>(y) * w, w);
  }
  unsigned char* out = nullptr;
  QrDecodeDetails details{};
  const QrDecodeResult r =
      qr_decode_reduced(plane.data(), c.width, c.height, false, true, {}, &out, &details);
  ASSERT_GT(r.length, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(r.length)), truth.text);
  std::free(out);
  EXPECT_NEAR(details.module_size, static_cast<float>(c.module_px), 0.1f * c.module_px);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(details.corners[k][0], truth.corners.xy[k][0], 0.75f) << "corner " << k;
    EXPECT_NEAR(details.corners[k][1], truth.corners.xy[k][1], 0.75f) << "corner " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TolerantReduced,
                         ::testing::Values(ReducedCase{3001, 2001, 16, 1203, 777},
                                           ReducedCase{2000, 3001, 16, 301, 2199},
                                           ReducedCase{6003, 1999, 24, 4001, 601}),
                         [](const ::testing::TestParamInfo<ReducedCase>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

TEST(TolerantReducedSize, PicturesUpToTheBoundAreLeftToTheFullSize) {
  qrtest::Scene scene(1500, 1200);
  scene.put(qrtest::rendered("v02_alnum_M1", 16), 400, 300);
  unsigned char* out = nullptr;
  EXPECT_EQ(qr_decode_reduced(scene.canvas.grey.data(), 1500, 1200, false, true, {}, &out, nullptr)
                .length,
            0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(qr_decode_reduced(nullptr, 4000, 3000, false, true, {}, &out, nullptr).length, 0);
}

// A large picture through the tolerant entry: a symbol of modules large
// enough for the reduced copy and one only the full size shows, each read as
// the strict entry reads it, and such a symbol printed light on dark (the
// whole picture inverted), which the strict entry does not read, all with
// details in the picture's own pixels; and a picture of grain without a
// symbol, refused as the strict entry refuses it.
TEST(TolerantLarge, ReadsWhatTheStrictEntryReadsWhereverTheSymbolShows) {
  for (const auto& [module_px, inverted] :
       {std::pair{3, false}, std::pair{4, false}, std::pair{16, false}, std::pair{3, true},
        std::pair{16, true}}) {
    SCOPED_TRACE(testing::Message() << module_px << (inverted ? " px, inverted" : " px"));
    qrtest::Scene scene(3203, 2401);
    scene.put(qrtest::rendered("v02_alnum_M1", module_px), 2100, 1500);
    if (inverted) {
      for (uint8_t& g : scene.canvas.grey) g = static_cast<uint8_t>(255 - g);
    }
    const qrtest::Placed& truth = scene.symbols.at(0);
    const uint8_t* grey = scene.canvas.grey.data();
    unsigned char* out = nullptr;
    const int strict = qr_decode_grey(grey, 3203, 2401, 3203, &out);
    if (inverted) {
      EXPECT_EQ(strict, 0);
    } else if (strict > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(strict)), truth.text);
    }
    std::free(out);
    out = nullptr;
    QrDecodeDetails details{};
    const int n = qr_decode_grey_tolerant_details(grey, 3203, 2401, 3203, &out, &details);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), truth.text);
    std::free(out);
    EXPECT_NEAR(details.module_size, static_cast<float>(module_px), 0.15f * module_px);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(details.corners[k][0], truth.corners.xy[k][0], module_px) << "corner " << k;
      EXPECT_NEAR(details.corners[k][1], truth.corners.xy[k][1], module_px) << "corner " << k;
    }
  }
  std::vector<uint8_t> grain(size_t{2400} * 1800);
  uint32_t state = 12345;  // a fixed random-number seed
  for (uint8_t& g : grain) {
    state = state * 1664525u + 1013904223u;
    g = static_cast<uint8_t>(150 + (state >> 27));
  }
  unsigned char* out = nullptr;
  QrDecodeDetails strict{};
  QrDecodeDetails tolerant{};
  EXPECT_EQ(qr_decode_grey_details(grain.data(), 2400, 1800, 2400, &out, &strict), 0);
  EXPECT_EQ(qr_decode_grey_tolerant_details(grain.data(), 2400, 1800, 2400, &out, &tolerant), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(tolerant.status, QR_STATUS_NO_SYMBOL);
  EXPECT_EQ(strict.status, QR_STATUS_NO_SYMBOL);
}

// A picture of one grey level holds no symbol whatever the attempts do to it:
// the tolerant entry reports it as the strict entry does.
TEST(TolerantUniform, OneGreyLevelIsNoSymbolAsForTheStrictEntry) {
  for (const int level : {0, 1, 128, 255}) {
    SCOPED_TRACE(level);
    for (const auto& [width, height] :
         {std::pair{1, 1}, std::pair{37, 20}, std::pair{300, 200}, std::pair{1700, 1200}}) {
      const std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height),
                                      static_cast<uint8_t>(level));
      unsigned char* out = nullptr;
      QrDecodeDetails strict{};
      QrDecodeDetails tolerant{};
      EXPECT_EQ(qr_decode_grey_details(grey.data(), width, height, width, &out, &strict), 0);
      EXPECT_EQ(qr_decode_grey_tolerant_details(grey.data(), width, height, width, &out, &tolerant),
                0);
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(tolerant.status, QR_STATUS_NO_SYMBOL);
      EXPECT_EQ(tolerant.status, strict.status);
    }
  }
}

// The attempts of the grey entry start again from the caller's pixels: rows
// row_stride bytes apart, the bytes between them not part of the picture.
TEST(TolerantGreyEntry, AttemptsReadTheCallersRowsAtTheirStride) {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  ASSERT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/rotations/v07_r45.png", &width,
                                          &height, &grey));
  unsigned char* out = nullptr;
  ASSERT_EQ(qr_decode_grey(grey.data(), width, height, width, &out), 0)
      << "a picture only the attempts read";
  QrDecodeDetails tight{};
  const int n = qr_decode_grey_tolerant_details(grey.data(), width, height, width, &out, &tight);
  ASSERT_GT(n, 0);
  const std::vector<uint8_t> bytes(out, out + n);
  std::free(out);
  for (const int pad : {1, 13, 64}) {
    SCOPED_TRACE(pad);
    const int stride = width + pad;
    // Dark bytes between the rows: read as pixels they would hide the symbol.
    std::vector<uint8_t> padded(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
      std::memcpy(padded.data() + static_cast<size_t>(y) * static_cast<size_t>(stride),
                  grey.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                  static_cast<size_t>(width));
    }
    QrDecodeDetails details{};
    out = nullptr;
    const int m =
        qr_decode_grey_tolerant_details(padded.data(), width, height, stride, &out, &details);
    ASSERT_EQ(m, n);
    EXPECT_EQ(std::vector<uint8_t>(out, out + m), bytes);
    EXPECT_TRUE(same_details(details, tight));
    std::free(out);
  }
}
