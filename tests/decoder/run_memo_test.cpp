// Runs that share what earlier runs on the same picture found end as runs
// that work everything out afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/qr_decode_run.h"
#include "decoder/qr_pipeline.h"
#include "decoder/qr_tolerant.h"
#include "support/qr_corpus.h"
#include "support/qr_tolerant_calls.h"

using namespace qrscan;

namespace {

using qrtest::attempt_named;

struct RunEnd {
  QrOutcome outcome;
  int32_t length;
  int32_t centres;
  bool light_cores;
  std::vector<uint8_t> bytes;
  bool operator==(const RunEnd&) const = default;
};

// One run on its own context over the lent picture, with the memo when given.
RunEnd run(const QrPicture& picture, const QrDecodeOptions& options, QrRunMemo* memo) {
  QrDecoderPtr decoder = qr_make_decode_context();
  EXPECT_EQ(qr_image_from_grey(&decoder->image, picture.grey.data(), picture.width, picture.height,
                               picture.width),
            1);
  unsigned char* out = nullptr;
  const QrDecodeResult r = qr_decode_loaded(decoder.get(), &out, nullptr, options, memo);
  RunEnd end{r.outcome, r.length, r.centres, r.light_cores, {}};
  if (r.length > 0) end.bytes.assign(out, out + r.length);
  std::free(out);
  return end;
}

// Pictures of two grey levels, where both thresholds make the same planes
// (decoy finders, coarse noise), and photo-like ones, where they differ.
class RunMemo : public ::testing::TestWithParam<const char*> {};

TEST_P(RunMemo, RunsEndAsWithoutIt) {
  QrPicture picture;
  ASSERT_TRUE(qrtest::load_grey_top_first(qrtest::corpus_dir() + "/" + GetParam(), &picture.width,
                                          &picture.height, &picture.grey));
  // Rows on the picture as it is that share planes and reads: the windowed
  // planes kept for the finder corners, the windowed run for the tolerant
  // run.
  const struct {
    const char* name;
    bool keep_planes;
    bool keep_runs;
  } rows[] = {
      {"windowed", true, true}, {"tolerant", false, false}, {"finder corners", false, false}};
  QrRunMemo memo;
  for (const auto& row : rows) {
    const QrDecodeOptions& options = attempt_named(row.name).options;
    memo.keep_planes(row.keep_planes);
    memo.keep_runs(row.keep_runs);
    EXPECT_EQ(run(picture, options, &memo), run(picture, options, nullptr)) << row.name;
  }
  // The same rows once more: everything they read has failed or decodes again.
  for (const auto& row : rows) {
    const QrDecodeOptions& options = attempt_named(row.name).options;
    memo.keep_planes(false);
    memo.keep_runs(true);
    EXPECT_EQ(run(picture, options, &memo), run(picture, options, nullptr)) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RunMemo,
                         ::testing::Values("no_symbol/finders_four.png",
                                           "no_symbol/noise_binary_coarse.png",
                                           "no_symbol/finders_random_v2.png",
                                           "photo_like/light/v05_shadow_c45.png",
                                           "photo_like/blur_jpeg/v05_s15_q25.jpg"));

// A memo's planes go only to a run of the same threshold and tiles, and once.
TEST(RunMemo, KeptPlanesGoToTheSameThresholdOnce) {
  QrImage image{};
  std::vector<uint8_t> binary(12, 1);
  image.width = 4;
  image.height = 3;
  image.binary = binary.data();
  image.tile_count = 4;
  image.tile_threshold[5] = 77;
  QrRunMemo memo;
  memo.keep(image, QrThreshold::kWindowed);  // not asked to keep
  EXPECT_FALSE(memo.take(&image, QrThreshold::kWindowed));
  memo.keep_planes(true);
  memo.keep(image, QrThreshold::kWindowed);
  std::vector<uint8_t> other(12, 0);
  image.binary = other.data();
  image.tile_threshold[5] = 0;
  EXPECT_FALSE(memo.take(&image, QrThreshold::kTiles));
  image.tile_count = 16;
  EXPECT_FALSE(memo.take(&image, QrThreshold::kWindowed));
  image.tile_count = 4;
  EXPECT_TRUE(memo.take(&image, QrThreshold::kWindowed));
  EXPECT_EQ(other, binary);
  EXPECT_EQ(image.tile_threshold[5], 77);
  EXPECT_FALSE(memo.take(&image, QrThreshold::kWindowed));
}

}  // namespace
