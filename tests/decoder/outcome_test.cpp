#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "core/qr_outcome.h"
#include "decoder/qr_decode.h"
#include "decoder/qr_pipeline.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace {

// A version 1 symbol with some of its modules changed, as displayed.
qrtest::Picture symbol_with(const std::function<void(qrtest::TestMatrix*)>& change) {
  qrtest::TestMatrix m = qrtest::load_matrix("v01_alnum_L0");
  if (m.size == 0) return {};
  change(&m);
  return qrtest::render(m);
}

void flip(qrtest::TestMatrix* m, int row, int col) {
  uint8_t& cell = m->dark[static_cast<size_t>(row) * static_cast<size_t>(m->size) + col];
  cell = cell != 0 ? 0 : 1;
}

struct OutcomeCase {
  const char* name;
  qrtest::Picture picture;
  QrOutcome strict;
  QrOutcome tolerant;
};

// Where a decode stops, by the first stage that fails: both entries, strict
// and tolerant, hand it back with no bytes; a decoded symbol comes back kOk.
TEST(DecodeOutcome, NamesTheStageThatStopped) {
  qrtest::Picture blank;
  blank.width = 80;
  blank.height = 60;
  blank.grey.assign(80 * 60, 255);
  const std::vector<OutcomeCase> cases = {
      {"decoded", symbol_with([](qrtest::TestMatrix*) {}), QrOutcome::kOk, QrOutcome::kOk},
      {"blank", blank, QrOutcome::kNoFinderPatterns, QrOutcome::kNoFinderPatterns},
      // Eight of the fifteen modules of both format copies turned (those on
      // row 8): each copy is then at least four modules from every format
      // codeword, more than the read corrects. The tolerant decode also reads
      // the symbol as version 2, whose format modules lie elsewhere and read:
      // its furthest read gets to the correction.
      {"format", symbol_with([](qrtest::TestMatrix* m) {
         for (int k = 0; k <= 8; ++k) {
           if (k != 6) flip(m, 8, k);
         }
         for (int k = 0; k < 8; ++k) flip(m, 8, m->size - 1 - k);
       }),
       QrOutcome::kNoFormatInformation, QrOutcome::kReedSolomon},
      // The data modules below and right of the format copies turned: far
      // more codewords wrong than the level corrects.
      {"reed_solomon", symbol_with([](qrtest::TestMatrix* m) {
         for (int row = 9; row < m->size; ++row) {
           for (int col = 9; col < m->size; ++col) flip(m, row, col);
         }
       }),
       QrOutcome::kReedSolomon, QrOutcome::kReedSolomon},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.picture.width, 0);
    for (const bool tolerant : {false, true}) {
      SCOPED_TRACE(tolerant ? "tolerant" : "strict");
      unsigned char* out = nullptr;
      const QrDecodeResult r =
          qr_decode_pixels(c.picture.grey.data(), c.picture.width, c.picture.height,
                           c.picture.width, &out, nullptr, tolerant);
      EXPECT_EQ(r.outcome, tolerant ? c.tolerant : c.strict) << qr_outcome_text(r.outcome);
      EXPECT_EQ(r.length > 0, r.outcome == QrOutcome::kOk);
      EXPECT_EQ(out != nullptr, r.length > 0);
      std::free(out);
    }
  }
}

// Pictures refused before any stage runs.
TEST(DecodeOutcome, RefusedPictures) {
  unsigned char* out = nullptr;
  const unsigned char pixel = 255;
  EXPECT_EQ(qr_decode_pixels(nullptr, 4, 4, 4, &out, nullptr, false).outcome,
            QrOutcome::kNotAPicture);
  EXPECT_EQ(qr_decode_pixels(&pixel, 1, 1, 0, &out, nullptr, true).outcome,
            QrOutcome::kNotAPicture);
  // Refused on its size alone: the pixels are never read.
  EXPECT_EQ(qr_decode_pixels(&pixel, 1 << 15, 1 << 14, 1 << 15, &out, nullptr, false).outcome,
            QrOutcome::kTooLarge);
  EXPECT_EQ(qr_decode_path("picture.gif", &out, nullptr, false).outcome, QrOutcome::kNotAPicture);
  EXPECT_EQ(qr_decode_path(nullptr, &out, nullptr, true).outcome, QrOutcome::kCannotOpen);
  EXPECT_EQ(out, nullptr);
}

// Of two outcomes the pipeline keeps the one further down the stages.
TEST(DecodeOutcome, FurtherStageWins) {
  const QrOutcome order[] = {QrOutcome::kNoFinderPatterns,
                             QrOutcome::kNoAcceptedTriple,
                             QrOutcome::kVersion,
                             QrOutcome::kNoFormatInformation,
                             QrOutcome::kReedSolomon,
                             QrOutcome::kDataStream,
                             QrOutcome::kOk};
  for (size_t i = 0; i < std::size(order); ++i) {
    for (size_t j = 0; j < std::size(order); ++j) {
      EXPECT_EQ(qr_further_outcome(order[i], order[j]), order[i > j ? i : j]) << i << " " << j;
    }
  }
}

}  // namespace
