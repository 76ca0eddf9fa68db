// How large a picture a decode takes, and the one checked computation of a
// buffer's size from untrusted dimensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace qrscan {

// Largest picture any reader or in-memory entry accepts, in pixels: 256 megapixels.
inline constexpr int64_t kQrMaxPixels = int64_t{1} << 28;

// Whether a picture of width x height pixels lies within kQrMaxPixels. Both
// sides come from files or callers; the product of two 32-bit values cannot
// overflow 64 bits.
constexpr bool qr_within_pixel_limit(uint64_t width, uint64_t height) {
  if (width > std::numeric_limits<uint32_t>::max() ||
      height > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  return width * height <= static_cast<uint64_t>(kQrMaxPixels);
}

// Stores width x height x channels in *bytes and returns true, or returns
// false, leaving *bytes untouched, when the product does not fit a size_t.
// Callers check the pixel limit apart; this guards the multiplication itself,
// before any allocation sized by it.
constexpr bool qr_checked_size(uint64_t width, uint64_t height, uint64_t channels, size_t* bytes) {
  constexpr uint64_t kMax = std::numeric_limits<size_t>::max();
  if (width != 0 && height > kMax / width) return false;
  const uint64_t pixels = width * height;
  if (channels != 0 && pixels > kMax / channels) return false;
  *bytes = static_cast<size_t>(pixels * channels);
  return true;
}

}  // namespace qrscan
