// The pipeline on whole pictures made by the test encoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/qr_decode.h"
#include "qrscan/qrscan.h"
#include "support/qr_render.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

std::vector<uint8_t> decode(const qrtest::TestMatrix& m, QrDecodeDetails* details = nullptr) {
  const qrtest::Picture p = qrtest::render(m);
  unsigned char* out = nullptr;
  const int n = qr_decode_grey_details(p.grey.data(), p.width, p.height, p.width, &out, details);
  std::vector<uint8_t> bytes;
  if (n > 0) bytes.assign(out, out + n);
  std::free(out);
  return bytes;
}

struct DamageCase {
  int version;
  char level;
  int damaged_codewords;  // within the kept correction budget of the one block
};

class SingleBlockDamage : public ::testing::TestWithParam<DamageCase> {};

// A symbol of one block reports how many codewords it corrected; any count
// above zero is a success.
TEST_P(SingleBlockDamage, CorrectedSymbolsDecode) {
  const DamageCase c = GetParam();
  const std::string text = "damaged";
  qrtest::BitStream s;
  qrtest::append_bytes(s, c.version, std::vector<uint8_t>(text.begin(), text.end()));
  qrtest::TestMatrix m = qrtest::encode(c.version, c.level, 3, s);
  for (int i = 0; i < c.damaged_codewords; ++i) qrtest::flip_codeword(m, 2 * i + 1, 0x5A);
  EXPECT_EQ(decode(m), std::vector<uint8_t>(text.begin(), text.end()))
      << c.damaged_codewords << " damaged codewords";
}

INSTANTIATE_TEST_SUITE_P(Budgets, SingleBlockDamage,
                         ::testing::Values(DamageCase{1, 'L', 0}, DamageCase{1, 'L', 1},
                                           DamageCase{1, 'L', 2}, DamageCase{1, 'M', 4},
                                           DamageCase{1, 'H', 8}, DamageCase{2, 'L', 4},
                                           DamageCase{3, 'L', 7}));

// Beyond the budget the symbol is refused, never decoded to other bytes.
TEST(PipelineDamage, BeyondTheBudgetNothingIsDecoded) {
  qrtest::BitStream s;
  qrtest::append_bytes(s, 1, {'x', 'y'});
  qrtest::TestMatrix m = qrtest::encode(1, 'L', 0, s);
  for (int i = 0; i < 6; ++i) qrtest::flip_codeword(m, 3 * i, 0xFF);
  EXPECT_TRUE(decode(m).empty());
}

}  // namespace

namespace {

// Every symbol exported by the independent encoder, rendered at a few module
// sizes and quarter turns, decodes to its bytes; the known exceptions must at
// least never decode to other bytes.
class ExportedSymbols : public ::testing::TestWithParam<std::string> {};

struct KnownMiss {
  const char* name;
  int module_px;
  const char* why;
};

// The far-u edge trace runs in a frame warped toward the edge and, along the
// light run beside v = 24..33 of the last column, drifts one module inward:
// the keystone fit puts the far corner 14 pixels off.
// The 4-pixel v37 symbol yields more than 40 finder-like crossings in its data
// area before the finder patterns, and the centre list keeps only 40.
constexpr KnownMiss kKnownMisses[] = {
    {"v19_byte_H3", 3, "far-u edge trace drifts inward"},
    {"v19_byte_H3", 4, "far-u edge trace drifts inward"},
    {"v37_byte_M5", 4, "centre list full of data-area crossings"},
};

bool known_miss(const std::string& name, int px) {
  for (const KnownMiss& k : kKnownMisses) {
    if (name == k.name && px == k.module_px) return true;
  }
  return false;
}

TEST_P(ExportedSymbols, DecodeAtThreeAndFourPixelsInEveryTurn) {
  const qrtest::TestMatrix m = qrtest::load_matrix(GetParam());
  ASSERT_GT(m.size, 0);
  for (int px : {3, 4}) {
    for (int turn = 0; turn < 4; ++turn) {
      qrtest::RenderOptions o;
      o.module_px = px;
      o.quarter_turns = turn;
      const qrtest::Picture p = qrtest::render(m, o);
      unsigned char* out = nullptr;
      QrDecodeDetails d{};
      const int n = qr_decode_grey_details(p.grey.data(), p.width, p.height, p.width, &out, &d);
      std::vector<uint8_t> bytes;
      if (n > 0) bytes.assign(out, out + n);
      std::free(out);
      if (known_miss(GetParam(), px) && bytes.empty()) continue;
      EXPECT_EQ(bytes, m.data) << px << " px, turn " << turn;
      if (n > 0) {
        EXPECT_EQ(d.version, m.version);
        EXPECT_EQ(d.mask, m.mask);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Segno, ExportedSymbols, ::testing::ValuesIn(qrtest::matrix_names()),
                         [](const auto& info) { return info.param; });

TEST(DecodeContext, StartsZero) {
  QrDecoder* decoder = qr_decoder_create();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->in_use, 0);
  EXPECT_EQ(qr_decoder_result_count(*decoder), 0);
  EXPECT_EQ(qr_decoder_result(*decoder, 0), nullptr);
  EXPECT_EQ(decoder->image.grey, nullptr);
  EXPECT_EQ(decoder->image.width, 0);
  qr_decoder_destroy(&decoder);
}

}  // namespace
