#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "read/qr_reed_solomon.h"
#include "read/read_fixtures.h"

using namespace qrscan;

namespace {

struct RsDeleter {
  void operator()(QrRsDecoder* d) const { qr_rs_free(d); }
};
using Decoder = std::unique_ptr<QrRsDecoder, RsDeleter>;

struct Damage {
  std::vector<uint8_t> block;
  std::vector<uint16_t> erasures;  // positions counted from the end
};

// e errors and f erasures at distinct random bytes; an erased byte keeps its
// value in some trials, so that the erasure names a correct codeword.
Damage damage(const std::vector<uint8_t>& clean, int e, int f, std::mt19937& rng,
              bool keep_some = true) {
  const int len = static_cast<int>(clean.size());
  std::vector<int> order(static_cast<size_t>(len));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  Damage d{clean, {}};
  std::uniform_int_distribution<int> nonzero(1, 255);
  for (int i = 0; i < e; ++i) d.block[order[i]] ^= static_cast<uint8_t>(nonzero(rng));
  for (int i = e; i < e + f; ++i) {
    if (!keep_some || rng() % 4 != 0) d.block[order[i]] ^= static_cast<uint8_t>(nonzero(rng));
    d.erasures.push_back(static_cast<uint16_t>(len - 1 - order[i]));
  }
  return d;
}

std::vector<uint8_t> random_codeword(int len, int n, std::mt19937& rng) {
  std::vector<uint8_t> data(static_cast<size_t>(len - n));
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  return readtest::rs_encode(data, n);
}

struct ParityCase {
  int n;
  int len;
};

class RsBudget : public testing::TestWithParam<ParityCase> {};

// Every combination of e errors and f erasures within 2e + f <= n (f < n)
// comes back whole, and the decoder reports every position it touched.
TEST_P(RsBudget, CorrectsEveryCombinationWithinBudget) {
  const auto [n, len] = GetParam();
  Decoder rs(qr_rs_new(n));
  ASSERT_NE(rs, nullptr);
  std::mt19937 rng(static_cast<unsigned>(n * 1000 + len));
  for (int f = 0; f < n; ++f) {
    for (int e = 0; 2 * e + f <= n; ++e) {
      if (e + f == 0) continue;
      for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(testing::Message() << "e " << e << " f " << f << " trial " << trial);
        const std::vector<uint8_t> clean = random_codeword(len, n, rng);
        Damage d = damage(clean, e, f, rng);
        qr_rs_syndromes(rs.get(), d.block.data(), len);
        if (!qr_rs_has_errors(rs.get())) {
          // Only erasures that kept their values: nothing to correct.
          ASSERT_EQ(e, 0);
          continue;
        }
        ASSERT_EQ(qr_rs_correct(rs.get(), d.block.data(), len, f, d.erasures.data()), e + f);
        EXPECT_EQ(d.block, clean);
        qr_rs_syndromes(rs.get(), d.block.data(), len);
        EXPECT_EQ(qr_rs_has_errors(rs.get()), 0);
      }
    }
  }
}

// One unit past the budget the decoder refuses (block untouched), or leaves a
// block that the confirmation rejects, or lands on a codeword. With few
// erasures that codeword is never a wrong one; with many erasures the code
// left over the other bytes is too short to rule that out, as for any decoder.
// A locator with fewer roots than its degree is refused before the block is
// touched, so a block left for the confirmation to reject is rare (without
// that test, a third of the trials or more).
TEST_P(RsBudget, RefusesOrIsCaughtJustBeyondBudget) {
  const auto [n, len] = GetParam();
  Decoder rs(qr_rs_new(n));
  ASSERT_NE(rs, nullptr);
  std::mt19937 rng(static_cast<unsigned>(n * 7 + len));
  int refused_or_caught = 0;
  int caught = 0;  // a correction returned that is not a codeword
  int trials = 0;
  for (int f = 0; f < n; ++f) {
    if ((n + 1 - f) % 2 != 0) continue;
    const int e = (n + 1 - f) / 2;
    for (int trial = 0; trial < 20; ++trial, ++trials) {
      SCOPED_TRACE(testing::Message() << "e " << e << " f " << f << " trial " << trial);
      const std::vector<uint8_t> clean = random_codeword(len, n, rng);
      Damage d = damage(clean, e, f, rng, false);
      const std::vector<uint8_t> received = d.block;
      qr_rs_syndromes(rs.get(), d.block.data(), len);
      ASSERT_EQ(qr_rs_has_errors(rs.get()), 1);
      const int result = qr_rs_correct(rs.get(), d.block.data(), len, f, d.erasures.data());
      if (result == 0) {
        EXPECT_EQ(d.block, received);
        ++refused_or_caught;
        continue;
      }
      EXPECT_LE(result, n);
      qr_rs_syndromes(rs.get(), d.block.data(), len);
      if (qr_rs_has_errors(rs.get())) {
        ++refused_or_caught;
        ++caught;
      } else if (2 * f <= n) {
        EXPECT_EQ(d.block, clean);
      }
    }
  }
  EXPECT_GE(refused_or_caught * 10, trials * 8);
  EXPECT_LE(caught * 50, trials);
}

// As many erasures as parity codewords are refused outright.
TEST_P(RsBudget, RefusesParityCountErasures) {
  const auto [n, len] = GetParam();
  Decoder rs(qr_rs_new(n));
  std::mt19937 rng(static_cast<unsigned>(len));
  const std::vector<uint8_t> clean = random_codeword(len, n, rng);
  Damage d = damage(clean, 0, n, rng);
  d.block[static_cast<size_t>(len - 1 - d.erasures[0])] ^= 0x5A;  // at least one is wrong
  const std::vector<uint8_t> received = d.block;
  qr_rs_syndromes(rs.get(), d.block.data(), len);
  EXPECT_EQ(qr_rs_correct(rs.get(), d.block.data(), len, n, d.erasures.data()), 0);
  EXPECT_EQ(d.block, received);
}

INSTANTIATE_TEST_SUITE_P(ParityCounts, RsBudget,
                         testing::Values(ParityCase{7, 26}, ParityCase{10, 26}, ParityCase{22, 33},
                                         ParityCase{22, 34}, ParityCase{30, 148},
                                         ParityCase{30, 46}),
                         [](const testing::TestParamInfo<ParityCase>& info) {
                           return "n" + std::to_string(info.param.n) + "_len" +
                                  std::to_string(info.param.len);
                         });

class RsVersion1 : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> data(19);
    for (int i = 0; i < 19; ++i) data[i] = static_cast<uint8_t>(0x20 + 7 * i);
    clean = readtest::rs_encode(data, 7);
    rs.reset(qr_rs_new(7));
  }
  std::vector<uint8_t> clean;
  Decoder rs;
};

// Six wrong bytes are beyond the error budget of n = 7 and only come back
// when their positions, counted from the end of the block, are handed in.
TEST_F(RsVersion1, ErasurePositionsCountFromTheEnd) {
  const int bytes[] = {0, 3, 9, 14, 20, 25};
  std::vector<uint8_t> block = clean;
  std::vector<uint16_t> from_end;
  std::vector<uint16_t> from_start;
  for (int b : bytes) {
    block[b] ^= 0xC3;
    from_end.push_back(static_cast<uint16_t>(25 - b));
    from_start.push_back(static_cast<uint16_t>(b));
  }
  EXPECT_EQ(from_end[1], 22);  // byte 3 of a 26-byte block

  std::vector<uint8_t> wrong = block;
  qr_rs_syndromes(rs.get(), wrong.data(), 26);
  const int r = qr_rs_correct(rs.get(), wrong.data(), 26, 6, from_start.data());
  if (r != 0) {
    qr_rs_syndromes(rs.get(), wrong.data(), 26);
    EXPECT_EQ(qr_rs_has_errors(rs.get()), 1);
  }

  qr_rs_syndromes(rs.get(), block.data(), 26);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 6, from_end.data()), 6);
  EXPECT_EQ(block, clean);
}

TEST_F(RsVersion1, ErasureOfACorrectByteCostsOneUnit) {
  std::vector<uint8_t> block = clean;
  block[5] ^= 0x11;
  block[17] ^= 0x80;
  block[24] ^= 0x01;
  const uint16_t erasures[] = {10};  // byte 15, which is right
  qr_rs_syndromes(rs.get(), block.data(), 26);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 1, erasures), 4);
  EXPECT_EQ(block, clean);
  // The erased byte received the value 0.
  EXPECT_EQ(std::count(rs->roots, rs->roots + rs->root_count, 10), 1);
}

TEST_F(RsVersion1, CleanBlockHasNoRoot) {
  std::vector<uint8_t> block = clean;
  qr_rs_syndromes(rs.get(), block.data(), 26);
  EXPECT_EQ(qr_rs_has_errors(rs.get()), 0);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 0, nullptr), 0);
  EXPECT_EQ(block, clean);
}

// Erasure lists from outside the block, negative counts and missing lists are
// refused without touching the block or reading past the decoder's tables.
TEST_F(RsVersion1, HostileErasureListsAreRefused) {
  std::vector<uint8_t> block = clean;
  block[2] ^= 0x40;
  const std::vector<uint8_t> received = block;
  const uint16_t outside[] = {3, 26};
  const uint16_t huge[] = {65535};
  const uint16_t alias[] = {255 + 23};  // would name byte 2 modulo 255
  qr_rs_syndromes(rs.get(), block.data(), 26);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 2, outside), 0);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 1, huge), 0);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 1, alias), 0);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, -1, outside), 0);
  EXPECT_EQ(qr_rs_correct(rs.get(), block.data(), 26, 1, nullptr), 0);
  EXPECT_EQ(block, received);
}

TEST(RsDecoder, ParityCountOutOfRange) {
  EXPECT_EQ(qr_rs_new(0), nullptr);
  EXPECT_EQ(qr_rs_new(-3), nullptr);
  EXPECT_EQ(qr_rs_new(256), nullptr);
  Decoder rs(qr_rs_new(255));
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->max_degree, 510);
  qr_rs_free(nullptr);
}

// S_i = c(alpha^i) evaluated power by power with the fixtures' own field
// product, for parity counts on both sides of 30 and lengths up to 255.
TEST(RsDecoder, SyndromesAreTheBlockPolynomialAtThePowersOfAlpha) {
  std::mt19937 rng(777);
  for (int n = 1; n <= 40; ++n) {
    Decoder rs(qr_rs_new(n));
    ASSERT_NE(rs, nullptr);
    for (const int len : {1, n, 26, 255}) {
      std::vector<uint8_t> block(static_cast<size_t>(len));
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      block[0] = 0xFF;
      if (len > 2) block[1] = 0;
      qr_rs_syndromes(rs.get(), block.data(), len);
      for (int i = 0; i < n; ++i) {
        const int x = readtest::field_pow2(i);
        int value = 0;
        int power = 1;  // x^(len - 1 - j), from the last byte back
        for (int j = len - 1; j >= 0; --j) {
          value ^= readtest::field_mul(block[static_cast<size_t>(j)], power);
          power = readtest::field_mul(power, x);
        }
        ASSERT_EQ(rs->syndromes[i], value) << "n " << n << " len " << len << " S" << i;
      }
    }
  }
}

// The root search, against the direct evaluation of the locator's n + 1
// lowest coefficients at alpha^1 .. alpha^255 with the fixtures' own field
// product: a correction takes the same positions in the same order, and a
// refusal comes where those zeros could not correct (none, more than n, one
// outside the block, or fewer than the locator's degree). The locators come
// from random syndromes (of any shape and degree, up to 2n - 1) and from
// codewords with errors and erasures, in blocks of any length.
TEST(RsDecoder, RootsAreTheZerosOfTheLocatorPowerByPower) {
  std::mt19937 rng(4242);
  int with_roots = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 40);
    const int len = trial % 3 == 0 ? 255 : n + 1 + static_cast<int>(rng() % (255 - n));
    Decoder rs(qr_rs_new(n));
    ASSERT_NE(rs, nullptr);
    std::vector<uint8_t> block(static_cast<size_t>(len));
    std::vector<uint16_t> erasures;
    if (trial % 2 == 0) {
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      qr_rs_syndromes(rs.get(), block.data(), len);
      for (int i = 0; i < n; ++i) rs->syndromes[i] = static_cast<int32_t>(rng() % 256);
      const int f = static_cast<int>(rng() % n);
      for (int i = 0; i < f; ++i) erasures.push_back(static_cast<uint16_t>(rng() % len));
    } else {
      const std::vector<uint8_t> clean = random_codeword(len, n, rng);
      const int f = static_cast<int>(rng() % n);
      const int e = static_cast<int>(rng() % (n / 2 + 3));
      Damage hurt = damage(clean, std::min(e, len - f), f, rng);
      block = hurt.block;
      erasures = hurt.erasures;
      qr_rs_syndromes(rs.get(), block.data(), len);
    }
    erasures.push_back(0);  // a valid pointer when there are none
    const int corrected = qr_rs_correct(rs.get(), block.data(), len,
                                        static_cast<int>(erasures.size()) - 1, erasures.data());
    std::vector<uint16_t> expected;
    for (int r = 1; r <= 255; ++r) {
      const int x = readtest::field_pow2(r % 255);
      int value = 0;
      int power = 1;
      for (int k = 0; k <= n; ++k) {
        value ^= readtest::field_mul(rs->locator[k], power);
        power = readtest::field_mul(power, x);
      }
      if (value == 0) expected.push_back(static_cast<uint16_t>(255 - r));
    }
    int degree = 0;
    for (int k = 2 * n - 1; k > 0 && degree == 0; --k) degree = rs->locator[k] != 0 ? k : 0;
    const bool inside =
        std::all_of(expected.begin(), expected.end(), [&](uint16_t p) { return p < len; });
    const bool corrects = !expected.empty() && static_cast<int>(expected.size()) <= n && inside &&
                          static_cast<int>(expected.size()) == degree;
    with_roots += corrects ? 1 : 0;
    ASSERT_EQ(corrected != 0, corrects) << "trial " << trial << " n " << n << " len " << len;
    if (corrects) {
      ASSERT_EQ(corrected, degree);
      ASSERT_EQ(std::vector<uint16_t>(rs->roots, rs->roots + rs->root_count), expected)
          << "trial " << trial << " n " << n;
    }
  }
  EXPECT_GT(with_roots, 200);
}

// Random bytes, lengths and erasure lists: the decoder either refuses with
// the block untouched or changes only bytes it reports; the sanitizer build
// watches every access.
TEST(RsDecoder, ArbitraryInputStaysInBounds) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 40);
    const int len = static_cast<int>(rng() % 300);
    Decoder rs(qr_rs_new(n));
    ASSERT_NE(rs, nullptr);
    std::vector<uint8_t> block(static_cast<size_t>(len));
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    const int f = static_cast<int>(rng() % (n + 2));
    std::vector<uint16_t> erasures(static_cast<size_t>(f) + 1);
    for (auto& p : erasures) p = static_cast<uint16_t>(rng() % (len + 3));
    const std::vector<uint8_t> received = block;
    qr_rs_syndromes(rs.get(), block.data(), len);
    const int r = qr_rs_correct(rs.get(), block.data(), len, f, erasures.data());
    if (r == 0) {
      EXPECT_EQ(block, received);
    } else {
      EXPECT_LE(r, n);
      int changed = 0;
      for (int i = 0; i < len; ++i) changed += block[i] != received[i];
      EXPECT_LE(changed, r);
    }
  }
}

}  // namespace
