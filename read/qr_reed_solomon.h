// Reed-Solomon errors-and-erasures decoding of one block over GF(256). A block
// c[0..len-1] is the polynomial c[0] x^(len-1) + ... + c[len-1]; its last n
// bytes are parity, and the generator has the roots alpha^0 .. alpha^(n-1).
// A position p names the power x^p, i.e. byte c[len-1-p].
#pragma once

#include <cstdint>

namespace qrscan {

struct QrRsDecoder {
  uint16_t parity_count;  // n
  uint16_t max_degree;    // 2n coefficients in every polynomial below
  int32_t syndromes[512];
  int32_t locator[512];    // errors and erasures together
  int32_t evaluator[512];  // error evaluator
  uint16_t roots[256];     // positions, in the order the root search found them
  uint16_t root_count;
  uint16_t erasure_locs[256];
  uint16_t erasure_loc_count;
};

// A decoder for n parity codewords per block (1..255); null when n is out of
// range or memory is short.
QrRsDecoder* qr_rs_new(int n);
void qr_rs_free(QrRsDecoder* decoder);  // null allowed

// S_i = c(alpha^i) for i = 0..n-1.
void qr_rs_syndromes(QrRsDecoder* decoder, const uint8_t* block, int len);
// 1 when any syndrome is non-zero.
int qr_rs_has_errors(const QrRsDecoder* decoder);
// Corrects the block from the syndromes just computed for it and f erasure
// positions; returns the number of positions corrected (erasures included),
// or 0 with the block untouched when it cannot: f >= n, an erasure position
// outside the block, no root or more than n roots, a root outside the block,
// or fewer roots than the degree of the locator. The erasure positions are
// among the roots, so the errors found are the return value less f. A success
// is confirmed only by computing the syndromes again. After a correction,
// roots holds its positions; after a refusal, the search may have stopped
// short, or not have run, once the locator showed it could not correct.
int qr_rs_correct(QrRsDecoder* decoder, uint8_t* block, int len, int f, const uint16_t* positions);

}  // namespace qrscan
