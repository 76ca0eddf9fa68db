// Format information: the error-correction level and data mask, read from the
// two 15-bit copies beside the finder patterns and corrected with BCH(15,5).
#pragma once

#include <cstdint>

#include "core/qr_outcome.h"
#include "core/qr_records.h"

namespace qrscan {

// One correction pass over GF(16). Field elements are logarithms 0..14 to the
// base alpha, -1 standing for zero.
struct QrBchState {
  int32_t error_count;   // positions found by the root search
  int32_t positions[3];  // a cubic locator has at most three roots
  int32_t syndromes[5];  // S1 .. S5
};

// Logarithm of a 4-bit vector; -1 for zero or anything outside 1..15.
int qr_gf16_log(int vector);
// Sum of two elements given as logarithms; when one is not in 0..14 the other
// is returned.
int qr_gf16_add(int a, int b);
// Fills state->syndromes from bits b0..b14 (each 0 or 1).
void qr_bch_syndromes(const uint8_t bits[15], QrBchState* state);
// Peterson's direct solution for up to three errors: fills error_count and
// positions (rising) from the syndromes.
void qr_bch_locate(QrBchState* state);
// Corrects the 15 bits in place and returns how many it flipped; 0 when the
// syndromes are all zero or the locator has no root.
int qr_bch_format_correct(uint8_t bits[15]);
// 1 when bits b0..b14 form a codeword (every syndrome zero).
int qr_bch_is_codeword(const uint8_t bits[15]);

// The level (0..3 for L, M, Q, H) and mask of the first copy that is a
// codeword after one correction pass, trying the copy beside the top-left
// finder first, with the grid's version; kNoFormatInformation when neither
// copy is or the grid is smaller than version 1.
QrStaged<QrFormat> qr_read_format_info(const QrModuleGrid& grid);

}  // namespace qrscan
