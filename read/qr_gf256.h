// Arithmetic in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 and the
// primitive element 2. Addition is exclusive or.
#pragma once

#include <array>
#include <cstdint>

namespace qrscan {

namespace qr_gf_detail {

struct Tables {
  std::array<int32_t, 512> exp{};
  std::array<int32_t, 256> log{};
};

constexpr Tables build() {
  Tables t{};
  int x = 1;
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = x;
    t.log[x] = i;
    x <<= 1;
    if (x >= 256) x ^= 0x11D;
  }
  // The doubled table lets a product index it with the plain sum of two
  // logarithms (at most 508) without reducing modulo 255.
  for (int i = 255; i <= 510; ++i) t.exp[i] = t.exp[i - 255];
  t.exp[511] = 0;
  t.log[0] = 0;  // zero has no logarithm; qr_gf_mul never looks it up
  return t;
}

inline constexpr Tables kTables = build();

}  // namespace qr_gf_detail

// exp[i] = alpha^(i mod 255) for i = 0..510; exp[511] = 0.
inline constexpr const std::array<int32_t, 512>& qr_gf_exp = qr_gf_detail::kTables.exp;
// log[a] = i with alpha^i = a for a = 1..255; log[0] = 0.
inline constexpr const std::array<int32_t, 256>& qr_gf_log = qr_gf_detail::kTables.log;

// Arguments are field elements 0..255.
constexpr int qr_gf_mul(int a, int b) {
  if (a == 0 || b == 0) return 0;
  return qr_gf_exp[qr_gf_log[a] + qr_gf_log[b]];
}

// The multiplicative inverse of a non-zero element; 1 for zero.
constexpr int qr_gf_inv(int a) { return qr_gf_exp[255 - qr_gf_log[a]]; }

}  // namespace qrscan
