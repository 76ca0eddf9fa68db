// Checked conversions from computed floating positions to integers, and the
// one place where running out of memory becomes the failure value 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace qrscan {

// Truncates toward zero. Returns false, leaving *out untouched, when v is not
// finite or its truncation does not fit an int32.
inline bool qr_trunc_to_int(float v, int32_t* out) {
  if (!std::isfinite(v)) return false;
  // 2147483648.0f is exactly 2^31; every float below it truncates into range.
  if (v >= 2147483648.0f || v <= -2147483649.0f) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

inline bool qr_trunc_to_int(double v, int32_t* out) {
  if (!std::isfinite(v)) return false;
  if (v >= 2147483648.0 || v <= -2147483649.0) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// A position becomes a pixel index by adding 0.5 and truncating toward zero.
inline bool qr_pixel_index(float v, int32_t* out) { return qr_trunc_to_int(v + 0.5f, out); }

// Runs f and turns std::bad_alloc into the failure value 0.
template <class F>
int qr_no_throw(F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace qrscan
