// Picture transforms the benchmark applies in memory: the ways real pictures
// of one symbol differ from each other (turned, rotated a little, shrunk,
// enlarged, recompressed, inverted, mirrored).
#pragma once

#include <string>
#include <vector>

#include "bench_picture.h"

namespace qrbench {

// A quarter turn counter-clockwise: width and height swap.
GreyPicture turn_90(const GreyPicture& picture);
GreyPicture turn_180(const GreyPicture& picture);
// Left and right exchanged.
GreyPicture mirror(const GreyPicture& picture);
// Light on dark: every value v becomes 255 - v.
GreyPicture invert(const GreyPicture& picture);

// Counter-clockwise by degrees about the picture's centre, bicubic, on a
// canvas that holds the whole turned picture: ceil(w |cos| + h |sin|) by
// ceil(w |sin| + h |cos|) (less a rounding allowance, so that quarter turns
// keep their exact size). Canvas outside the picture gets fill.
GreyPicture rotate(const GreyPicture& picture, double degrees, int fill);

enum class Resampling { kBicubic, kLanczos3 };

// Resized by factor to round(w * factor) by round(h * factor) (at least
// 1 x 1), with a separable kernel widened by 1 / factor when shrinking, so
// that shrinking averages rather than drops pixels.
GreyPicture scale(const GreyPicture& picture, double factor, Resampling kernel);
// Resized to out_width x out_height (each at least 1) the same way, each axis
// by its own factor.
GreyPicture resize(const GreyPicture& picture, int out_width, int out_height, Resampling kernel);

// Through a JPEG encoder at the given quality (1..100) and back: the loss of
// a recompressed picture. The picture comes back unchanged when the codec
// fails.
GreyPicture jpeg_round_trip(const GreyPicture& picture, int quality);

// The transforms the benchmark's --variants mode runs, in the order of its table.
struct Variant {
  std::string name;
  GreyPicture (*apply)(const GreyPicture&);
};
std::vector<Variant> variants();

}  // namespace qrbench
