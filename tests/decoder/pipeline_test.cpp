// The pipeline on whole pictures made by the test encoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_render.h"
#include "support/qr_test_encoder.h"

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
  int damaged_codewords;  // within the correction budget of the one block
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
                                           DamageCase{1, 'H', 8}, DamageCase{2, 'L', 5},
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
