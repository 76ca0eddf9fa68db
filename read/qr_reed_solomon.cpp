#include "read/qr_reed_solomon.h"

#include <algorithm>
#include <new>

#include "read/qr_gf256.h"

namespace qrscan {

namespace {

constexpr int kMaxCoefficients = 512;

// Products a * alpha^i for the parity counts QR Code blocks use (at most 30),
// so that a syndrome's Horner step is one look-up. Entry [i][a] is
// qr_gf_mul(alpha^i, a), the field product itself, so syndromes are unchanged.
constexpr int kTabledSyndromes = 32;
struct AlphaPowerProducts {
  uint8_t of[kTabledSyndromes][256];
};
constexpr AlphaPowerProducts make_alpha_power_products() {
  AlphaPowerProducts t{};
  for (int i = 0; i < kTabledSyndromes; ++i) {
    for (int a = 0; a < 256; ++a) t.of[i][a] = static_cast<uint8_t>(qr_gf_mul(qr_gf_exp[i], a));
  }
  return t;
}
constexpr AlphaPowerProducts kAlphaPowerProducts = make_alpha_power_products();

// p = x * p: every coefficient moves up one power; the top one is dropped.
void shift_up(int32_t* p, int degree) {
  for (int i = degree - 1; i > 0; --i) p[i] = p[i - 1];
  p[0] = 0;
}

// Value of p(alpha^r) for a polynomial with `terms` coefficients.
int evaluate_at_power(const int32_t* p, int terms, int r) {
  int sum = 0;
  for (int k = 0; k < terms; ++k) {
    sum ^= qr_gf_mul(p[k], qr_gf_exp[(k * r) % 255]);
  }
  return sum;
}

// Erasure locator: the product of (1 + alpha^p x) over the erasures.
void erasure_locator(const QrRsDecoder* d, int32_t* gamma) {
  const int degree = d->max_degree;
  std::fill(gamma, gamma + degree, 0);
  gamma[0] = 1;
  // Each erasure writes t[0 .. degree - 1] before it is read.
  int32_t t[kMaxCoefficients];
  for (int e = 0; e < d->erasure_loc_count; ++e) {
    const int x = qr_gf_exp[d->erasure_locs[e]];
    for (int i = 0; i < degree; ++i) t[i] = qr_gf_mul(gamma[i], x);
    shift_up(t, degree);
    for (int i = 0; i < degree; ++i) gamma[i] ^= t[i];
  }
}

// Berlekamp-Massey started from the erasure locator; leaves the combined
// locator in d->locator.
void berlekamp(QrRsDecoder* d, const int32_t* gamma, int f) {
  const int degree = d->max_degree;
  const int n = d->parity_count;
  // Only the first `degree` coefficients are read, each written first.
  int32_t psi[kMaxCoefficients];
  int32_t psi_next[kMaxCoefficients];
  int32_t corr[kMaxCoefficients];
  std::copy(gamma, gamma + degree, psi);
  std::copy(gamma, gamma + degree, corr);
  shift_up(corr, degree);
  int length = f;
  int k = -1;

  for (int r = f; r < n; ++r) {
    int delta = 0;
    for (int i = 0; i <= length && i < degree; ++i) {
      if (r - i < 0) break;
      delta ^= qr_gf_mul(psi[i], d->syndromes[r - i]);
    }
    if (delta != 0) {
      for (int i = 0; i < degree; ++i) psi_next[i] = psi[i] ^ qr_gf_mul(delta, corr[i]);
      if (length < r - k) {
        const int old_length = length;
        length = r - k;
        k = r - old_length;
        const int inv = qr_gf_inv(delta);
        for (int i = 0; i < degree; ++i) corr[i] = qr_gf_mul(psi[i], inv);
      }
      std::copy(psi_next, psi_next + degree, psi);
    }
    shift_up(corr, degree);
  }
  std::copy(psi, psi + degree, d->locator);
}

// Omega = (Lambda * S) mod x^n.
void evaluator(QrRsDecoder* d) {
  const int n = d->parity_count;
  // The correction reads 2n coefficients of it.
  std::fill(d->evaluator, d->evaluator + d->max_degree, 0);
  for (int m = 0; m < n; ++m) {
    int sum = 0;
    for (int i = 0; i <= m; ++i) sum ^= qr_gf_mul(d->locator[i], d->syndromes[m - i]);
    d->evaluator[m] = sum;
  }
}

// Tries the non-zero elements alpha^r, r = 1 .. 255, on the locator's n + 1
// lowest coefficients; positions come out from 254 downward. A zero
// coefficient adds nothing, and from one power of alpha to the next the
// logarithm of term k grows by k: each value is the field sum of the terms
// the direct evaluation adds. The search stops at a root at or past `len`,
// which no correction of the block takes, and once it has found `degree`
// roots, as many as a locator of that degree has; false when it stopped at a
// position outside the block.
bool find_roots(QrRsDecoder* d, int len, int degree) {
  const int n = d->parity_count;
  d->root_count = 0;
  const int constant = d->locator[0];
  int32_t term_log[256];
  int32_t term_step[256];
  int terms = 0;
  for (int k = 1; k <= n; ++k) {
    const int c = d->locator[k];
    if (c == 0) continue;
    term_log[terms] = qr_gf_log[c];
    term_step[terms] = k % 255;
    ++terms;
  }
  for (int r = 1; r <= 255 && d->root_count < degree; ++r) {
    int sum = constant;
    for (int j = 0; j < terms; ++j) {
      int e = term_log[j] + term_step[j];
      if (e >= 255) e -= 255;
      term_log[j] = e;
      sum ^= qr_gf_exp[e];
    }
    if (sum != 0) continue;
    const int position = 255 - r;
    if (position >= len) return false;
    d->roots[d->root_count++] = static_cast<uint16_t>(position);
  }
  return true;
}

int locator_degree(const QrRsDecoder* d) {
  for (int k = d->max_degree - 1; k > 0; --k) {
    if (d->locator[k] != 0) return k;
  }
  return 0;
}

}  // namespace

QrRsDecoder* qr_rs_new(int n) {
  if (n < 1 || n > 255) return nullptr;
  auto* d = new (std::nothrow) QrRsDecoder{};
  if (d == nullptr) return nullptr;
  d->parity_count = static_cast<uint16_t>(n);
  d->max_degree = static_cast<uint16_t>(2 * n);
  return d;
}

void qr_rs_free(QrRsDecoder* decoder) { delete decoder; }

void qr_rs_syndromes(QrRsDecoder* decoder, const uint8_t* block, int len) {
  const int n = decoder->parity_count;
  // Horner's rule for every syndrome at once, byte by byte: the n chains are
  // independent of each other.
  int32_t* s = decoder->syndromes;
  if (n <= kTabledSyndromes) {
    uint8_t chain[kTabledSyndromes] = {};
    for (int j = 0; j < len; ++j) {
      const uint8_t c = block[j];
      for (int i = 0; i < n; ++i) {
        chain[i] = static_cast<uint8_t>(kAlphaPowerProducts.of[i][chain[i]] ^ c);
      }
    }
    for (int i = 0; i < n; ++i) s[i] = chain[i];
    return;
  }
  for (int i = 0; i < n; ++i) s[i] = 0;
  for (int j = 0; j < len; ++j) {
    const int c = block[j];
    for (int i = 0; i < n; ++i) s[i] = qr_gf_mul(qr_gf_exp[i], s[i]) ^ c;
  }
}

int qr_rs_has_errors(const QrRsDecoder* decoder) {
  for (int i = 0; i < decoder->parity_count; ++i) {
    if (decoder->syndromes[i] != 0) return 1;
  }
  return 0;
}

int qr_rs_correct(QrRsDecoder* decoder, uint8_t* block, int len, int f, const uint16_t* positions) {
  QrRsDecoder* d = decoder;
  const int n = d->parity_count;
  if (f < 0 || f >= n) return 0;
  if (f > 0 && positions == nullptr) return 0;
  // A position at or past the end of the block (or beyond the 255 powers of
  // alpha) would alias another byte's locator.
  for (int i = 0; i < f; ++i) {
    if (positions[i] >= len || positions[i] >= 255) return 0;
  }
  d->erasure_loc_count = static_cast<uint16_t>(f);
  std::copy(positions, positions + f, d->erasure_locs);

  int32_t gamma[kMaxCoefficients];  // erasure_locator fills what is read
  erasure_locator(d, gamma);
  berlekamp(d, gamma, f);

  // A locator of a real error pattern has as many distinct roots as its
  // degree, at most n, all inside the block; fewer means the syndromes came
  // from more errors than the parity can place, and the values below would
  // make some other codeword. A locator of degree above n has fewer roots
  // among its n + 1 lowest coefficients, and one of degree 0 none.
  const int degree = locator_degree(d);
  if (degree == 0 || degree > n) return 0;
  if (!find_roots(d, len, degree) || d->root_count != degree) return 0;
  evaluator(d);

  const int terms = d->max_degree;
  for (int i = 0; i < d->root_count; ++i) {
    const int p = d->roots[i];
    const int q = 255 - p;
    const int numerator = evaluate_at_power(d->evaluator, terms, q);
    int denominator = 0;
    for (int j = 1; j < terms; j += 2) {
      denominator ^= qr_gf_mul(d->locator[j], qr_gf_exp[(q * j) % 255]);
    }
    const int value = qr_gf_mul(numerator, qr_gf_inv(denominator));
    block[len - 1 - p] = static_cast<uint8_t>(block[len - 1 - p] ^ value);
  }
  return d->root_count;
}

}  // namespace qrscan
