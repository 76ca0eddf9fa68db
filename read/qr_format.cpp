#include "read/qr_format.h"

#include <cstddef>

namespace qrscan {

namespace {

// Powers of alpha in GF(16) built on x^4 + x + 1, bit 0 the coefficient of 1.
constexpr int kGf16Exp[15] = {1, 2, 4, 8, 3, 6, 12, 11, 5, 10, 7, 14, 15, 13, 9};

// Fixed pattern XORed onto the format bits so that no copy is all light.
constexpr int kFormatMask = 0x5412;

constexpr int kFormatBits = 15;

bool is_element(int log) { return log >= 0 && log <= 14; }

// Product of elements given as logarithms.
int gf16_mul(int a, int b) {
  if (!is_element(a) || !is_element(b)) return -1;
  return (a + b) % 15;
}

// Quotient a / b; zero when either is zero.
int gf16_div(int a, int b) {
  if (!is_element(a) || !is_element(b)) return -1;
  return (a - b + 15) % 15;
}

int gf16_pow(int a, int e) {
  if (!is_element(a)) return -1;
  return (a * e) % 15;
}

// Bit i is 1 where the module differs from bit i of the format mask, so an
// erased module (2) always reads as 1.
void unmask_bits(const uint8_t modules[kFormatBits], uint8_t bits[kFormatBits]) {
  for (int i = 0; i < kFormatBits; ++i) {
    const int masked = (kFormatMask >> i) & 1;
    bits[i] = modules[i] != masked ? 1 : 0;
  }
}

void read_first_copy(const QrModuleGrid& grid, uint8_t modules[kFormatBits]) {
  for (int i = 0; i <= 5; ++i) modules[i] = grid.at(8, i);
  modules[6] = grid.at(8, 7);
  modules[7] = grid.at(8, 8);
  modules[8] = grid.at(7, 8);
  for (int i = 9; i <= 14; ++i) modules[i] = grid.at(14 - i, 8);
}

void read_second_copy(const QrModuleGrid& grid, uint8_t modules[kFormatBits]) {
  const int size = grid.size;
  for (int i = 0; i <= 7; ++i) modules[i] = grid.at(size - 1 - i, 8);
  for (int i = 8; i <= 14; ++i) modules[i] = grid.at(8, size - 15 + i);
}

// One correction pass; the copy counts only when it then is a codeword.
bool accept_copy(uint8_t bits[kFormatBits]) {
  qr_bch_format_correct(bits);
  return qr_bch_is_codeword(bits) != 0;
}

}  // namespace

int qr_gf16_log(int vector) {
  for (int i = 0; i < 15; ++i) {
    if (kGf16Exp[i] == vector) return i;
  }
  return -1;
}

int qr_gf16_add(int a, int b) {
  if (!is_element(a)) return b;
  if (!is_element(b)) return a;
  return qr_gf16_log(kGf16Exp[a] ^ kGf16Exp[b]);
}

void qr_bch_syndromes(const uint8_t bits[15], QrBchState* state) {
  int s1 = 0;
  int s3 = 0;
  int s5 = 0;
  for (int i = 0; i < kFormatBits; ++i) {
    if (bits[i] != 1) continue;
    s1 ^= kGf16Exp[i];
    s3 ^= kGf16Exp[(3 * i) % 15];
    s5 ^= kGf16Exp[(5 * i) % 15];
  }
  state->syndromes[0] = qr_gf16_log(s1);
  state->syndromes[1] = gf16_pow(state->syndromes[0], 2);
  state->syndromes[2] = qr_gf16_log(s3);
  state->syndromes[3] = gf16_pow(state->syndromes[1], 2);
  state->syndromes[4] = qr_gf16_log(s5);
}

void qr_bch_locate(QrBchState* state) {
  const int S1 = state->syndromes[0];
  const int S3 = state->syndromes[2];
  const int S5 = state->syndromes[4];

  const int s1 = S1;
  const int d = qr_gf16_add(S3, gf16_pow(S1, 3));
  const int numerator = qr_gf16_add(S5, gf16_mul(gf16_pow(S1, 2), S3));
  const int s2 = gf16_div(numerator, d);
  const int s3 = qr_gf16_add(d, gf16_mul(S1, s2));

  state->error_count = 0;
  for (int p = 0; p < 15; ++p) {
    int sum = qr_gf16_add((3 * p) % 15, gf16_mul(s1, (2 * p) % 15));
    sum = qr_gf16_add(sum, gf16_mul(s2, p));
    sum = qr_gf16_add(sum, s3);
    if (is_element(sum)) continue;
    if (state->error_count < 3) state->positions[state->error_count] = p;
    ++state->error_count;
  }
}

int qr_bch_format_correct(uint8_t bits[15]) {
  QrBchState state{};
  qr_bch_syndromes(bits, &state);
  bool clean = true;
  for (int s : state.syndromes) clean = clean && !is_element(s);
  if (clean) return 0;
  qr_bch_locate(&state);
  // A cubic has at most three roots; the guard only keeps the writes inside.
  const int count = state.error_count < 3 ? state.error_count : 3;
  for (int i = 0; i < count; ++i) bits[state.positions[i]] = 1 - (bits[state.positions[i]] & 1);
  return count;
}

int qr_bch_is_codeword(const uint8_t bits[15]) {
  QrBchState state{};
  qr_bch_syndromes(bits, &state);
  for (int s : state.syndromes) {
    if (is_element(s)) return 0;
  }
  return 1;
}

QrStaged<QrFormat> qr_read_format_info(const QrModuleGrid& grid) {
  constexpr QrStaged<QrFormat> kUnreadable{.outcome = QrOutcome::kNoFormatInformation};
  // Both copies need the finder corners: at least the 21 modules of version 1.
  if (grid.size < 21 || grid.stride < grid.size ||
      grid.modules.size() < static_cast<size_t>(grid.size) * static_cast<size_t>(grid.stride)) {
    return kUnreadable;
  }

  uint8_t modules[kFormatBits] = {};
  uint8_t bits[kFormatBits] = {};
  read_first_copy(grid, modules);
  unmask_bits(modules, bits);
  if (!accept_copy(bits)) {
    read_second_copy(grid, modules);
    unmask_bits(modules, bits);
    if (!accept_copy(bits)) return kUnreadable;
  }

  constexpr int kLevelFromIndicator[4] = {1, 0, 3, 2};  // 00 M, 01 L, 10 H, 11 Q
  return {.value = {.version = grid.version,
                    .ec_level = kLevelFromIndicator[bits[14] * 2 + bits[13]],
                    .mask = 4 * bits[12] + 2 * bits[11] + bits[10]}};
}

}  // namespace qrscan
