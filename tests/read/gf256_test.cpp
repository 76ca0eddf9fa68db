/*
 * Checks the GF(256) product, inverse and tables by field identities and against the fixtures'
 * bitwise product, which uses no tables and so exposes an error the tables share.
 */
#include <gtest/gtest.h>

#include "read/qr_gf256.h"
#include "read/read_fixtures.h"

using namespace qrscan;

namespace {

TEST(Gf256, SpotValues) {
  EXPECT_EQ(qr_gf_mul(2, 128), 29);  // the first reduction by 0x11D
  EXPECT_EQ(qr_gf_exp[8], 29);
  EXPECT_EQ(qr_gf_exp[0], 1);
  EXPECT_EQ(qr_gf_exp[255], 1);
  EXPECT_EQ(qr_gf_exp[510], qr_gf_exp[0]);
  EXPECT_EQ(qr_gf_exp[511], 0);
  EXPECT_EQ(qr_gf_log[1], 0);
  EXPECT_EQ(qr_gf_log[2], 1);
  EXPECT_EQ(qr_gf_log[29], 8);
  EXPECT_EQ(qr_gf_inv(1), 1);
  // Zero has no inverse; the value 1 is only a fixed convention, so the inverse loop below starts
  // at 1.
  EXPECT_EQ(qr_gf_inv(0), 1);
  EXPECT_EQ(qr_gf_inv(2), 142);  // 2 * 0x8E = 0x11C, reduced: 1
}

TEST(Gf256, ZeroAnnihilates) {
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(qr_gf_mul(0, x), 0);
    EXPECT_EQ(qr_gf_mul(x, 0), 0);
  }
}

TEST(Gf256, EveryElementHasItsInverse) {
  for (int a = 1; a < 256; ++a) EXPECT_EQ(qr_gf_mul(a, qr_gf_inv(a)), 1) << a;
}

TEST(Gf256, TablesAreALogarithmPair) {
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(qr_gf_log[qr_gf_exp[i]], i);
    // With the period repeated, a sum of two logarithms, at most 254 + 254 = 508, is a valid index
    // without reduction modulo 255.
    EXPECT_EQ(qr_gf_exp[i + 255], qr_gf_exp[i]);
  }
}

TEST(Gf256, MultiplicationMatchesShiftAndAdd) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // Stops at the first mismatch instead of reporting up to 65536.
      ASSERT_EQ(qr_gf_mul(a, b), readtest::field_mul(a, b)) << a << " * " << b;
    }
  }
}

// The tables are compile-time data.
static_assert(qr_gf_mul(2, 128) == 29);
static_assert(qr_gf_exp[255] == 1);

}  // namespace
