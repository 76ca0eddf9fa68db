/*
 * Makes altered copies of a grey picture and leaves the source untouched. Turns and mirroring only
 * move pixels, while rotate and resize compute new ones with filter kernels, treat pixel i as
 * centred at i + 0.5 and round through to_byte. resize prepares the weights of each axis with
 * taps_for, then filters the rows and after them the columns; scale only works out the target size
 * for it. jpeg_round_trip encodes in memory and reads the result back with decode_to_grey.
 * variants gathers ready-made settings of these transforms as plain function pointers.
 */
#include "bench_transforms.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <numbers>

namespace qrbench {
namespace {

GreyPicture blank(int width, int height) {
  GreyPicture out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return out;
}

// Both kernels have negative lobes, so a filtered value can fall below 0 or rise above 255 beside
// a sharp edge. It is clamped before the cast, which is undefined for values out of range, and
// otherwise rounded to nearest.
uint8_t to_byte(double v) {
  if (!(v > 0.0)) return 0;  // NaN included
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

// Keys' cubic with a = -0.5, the usual bicubic kernel.
double cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  // The kernel is 1 at 0 and 0 at 1 and 2, so a sample that falls exactly on a source pixel keeps
  // its value. Halfway between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625,
  // which add up to 1.
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

double sinc(double x) {
  // The limit at 0, where the formula would divide 0 by 0.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// The taps of each output sample along one axis: first source index and
// normalised weights.
struct Taps {
  // Output sample i is the sum of weights[i][k] * input[first[i] + k].
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps taps_for(int in, int out, Resampling kernel) {
  const double ratio = static_cast<double>(in) / out;  // source pixels per output pixel
  // Enlarging leaves the kernel at its own width; shrinking stretches it over more source pixels.
  // Going from 8 to 4 with bicubic gives ratio 2 and support 4, so output 1, centred at 3.0, uses
  // pixels 0 to 6.
  const double widen = std::max(1.0, ratio);
  const double support = (kernel == Resampling::kBicubic ? 2.0 : 3.0) * widen;
  Taps taps;
  taps.first.resize(static_cast<size_t>(out));
  taps.weights.resize(static_cast<size_t>(out));
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * ratio;
    // Clipped to the picture, so resize can index the source without further checks.
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(in, static_cast<int>(std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0.0;
    for (int j = lo; j < hi; ++j) {
      const double x = (j + 0.5 - centre) / widen;
      const double k = kernel == Resampling::kBicubic ? cubic(x) : lanczos3(x);
      w.push_back(k);
      sum += k;
    }
    // Dividing by the sum makes up for taps cut off at the border and keeps a flat area at its
    // value.
    if (sum != 0.0) {
      for (double& k : w) k /= sum;
    }
    taps.first[static_cast<size_t>(i)] = lo;
    taps.weights[static_cast<size_t>(i)] = std::move(w);
  }
  return taps;
}

struct JpegError {
  // First member, as jpeg_fail casts the manager's address to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr) {}

// Nothing with a destructor lives in this frame: the codec may jump out of it.
bool jpeg_encode(jpeg_compress_struct* cinfo, JpegError* error, const GreyPicture& picture,
                 int quality, unsigned char** buffer, unsigned long* size) {
  if (setjmp(error->jump)) return false;
  jpeg_create_compress(cinfo);
  // With a null buffer and size 0, libjpeg allocates the output with malloc and enlarges it as
  // needed; the caller has to free it.
  jpeg_mem_dest(cinfo, buffer, size);
  cinfo->image_width = static_cast<JDIMENSION>(picture.width);
  cinfo->image_height = static_cast<JDIMENSION>(picture.height);
  cinfo->input_components = 1;
  cinfo->in_color_space = JCS_GRAYSCALE;
  // Derives its settings from in_color_space, so that is set before. It also resets the quality,
  // so jpeg_set_quality comes after.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    // The cast only satisfies libjpeg's non-const row type; the encoder reads the rows.
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<uint8_t*>(picture.pixels.data()) +
                   static_cast<size_t>(cinfo->next_scanline) * static_cast<size_t>(picture.width);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

GreyPicture turn_90(const GreyPicture& picture) {
  const int w = picture.width;
  const int h = picture.height;
  GreyPicture out = blank(h, w);
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < h; ++x) {
      // Output row y is source column w - 1 - y read downwards, so the top right pixel lands at
      // the top left.
      out.pixels[static_cast<size_t>(y) * h + x] =
          picture.pixels[static_cast<size_t>(x) * w + (w - 1 - y)];
    }
  }
  return out;
}

GreyPicture turn_180(const GreyPicture& picture) {
  GreyPicture out = picture;
  // Rows lie back to back without padding, so reversing the whole plane flips both axes at once.
  std::reverse(out.pixels.begin(), out.pixels.end());
  return out;
}

GreyPicture mirror(const GreyPicture& picture) {
  GreyPicture out = picture;
  for (int y = 0; y < out.height; ++y) {
    auto row = out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width;
    std::reverse(row, row + out.width);
  }
  return out;
}

GreyPicture invert(const GreyPicture& picture) {
  GreyPicture out = picture;
  for (uint8_t& v : out.pixels) v = static_cast<uint8_t>(255 - v);
  return out;
}

GreyPicture rotate(const GreyPicture& picture, double degrees, int fill) {
  const double radians = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const int w = picture.width;
  const int h = picture.height;
  // cos(90°) comes out near 6e-17 instead of 0. Without the allowance a 100 x 50 picture turned by
  // 90° could get a width of ceil(50.00000000000001) = 51.
  constexpr double kAllowance = 1e-6;
  const int out_w =
      std::max(1, static_cast<int>(std::ceil(w * std::fabs(c) + h * std::fabs(s) - kAllowance)));
  const int out_h =
      std::max(1, static_cast<int>(std::ceil(w * std::fabs(s) + h * std::fabs(c) - kAllowance)));
  GreyPicture out = blank(out_w, out_h);
  // Taps outside the picture read as fill, so the border blends smoothly into the canvas.
  auto source = [&](int x, int y) -> double {
    if (x < 0 || y < 0 || x >= w || y >= h) return fill;
    return picture.pixels[static_cast<size_t>(y) * w + x];
  };
  for (int y = 0; y < out_h; ++y) {
    for (int x = 0; x < out_w; ++x) {
      // Output pixel centre relative to the canvas centre, turned back into
      // the source, in source coordinates whose pixel centres sit at i + 0.5.
      const double ox = x + 0.5 - out_w / 2.0;
      const double oy = y + 0.5 - out_h / 2.0;
      // Maps output back to source, so every output pixel gets a value and no holes appear. At 90°
      // output row 0 reads source column w - 1, as in turn_90.
      const double sx = ox * c - oy * s + w / 2.0 - 0.5;
      const double sy = ox * s + oy * c + h / 2.0 - 0.5;
      const double fx = std::floor(sx);
      const double fy = std::floor(sy);
      // This far out none of the 4 x 4 taps touches the picture, so the result is plain fill. The
      // cast does not clamp, so fill has to be within 0..255.
      if (fx < -3.0 || fy < -3.0 || fx > w + 2.0 || fy > h + 2.0) {
        out.pixels[static_cast<size_t>(y) * out_w + x] = static_cast<uint8_t>(fill);
        continue;
      }
      const int ix = static_cast<int>(fx);
      const int iy = static_cast<int>(fy);
      const double tx = sx - fx;
      const double ty = sy - fy;
      double value = 0.0;
      for (int j = -1; j <= 2; ++j) {
        const double wy = cubic(ty - j);
        // When ty is 0 only the row j = 0 has weight, and the other three are skipped. The four
        // weights add up to 1 for any tx or ty, so no division is needed.
        if (wy == 0.0) continue;
        double row = 0.0;
        for (int i = -1; i <= 2; ++i) row += cubic(tx - i) * source(ix + i, iy + j);
        value += wy * row;
      }
      out.pixels[static_cast<size_t>(y) * out_w + x] = to_byte(value);
    }
  }
  return out;
}

GreyPicture scale(const GreyPicture& picture, double factor, Resampling kernel) {
  // Rounded to nearest and never below 1: 101 pixels at 0.75 become 76.
  return resize(picture, std::max(1, static_cast<int>(std::lround(picture.width * factor))),
                std::max(1, static_cast<int>(std::lround(picture.height * factor))), kernel);
}

GreyPicture resize(const GreyPicture& picture, int out_w, int out_h, Resampling kernel) {
  const int w = picture.width;
  const int h = picture.height;
  const Taps across = taps_for(w, out_w, kernel);
  const Taps down = taps_for(h, out_h, kernel);
  // Rows first, kept in double so that the second pass rounds only once.
  std::vector<double> wide(static_cast<size_t>(out_w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < out_w; ++x) {
      const auto& weights = across.weights[static_cast<size_t>(x)];
      const int first = across.first[static_cast<size_t>(x)];
      double v = 0.0;
      for (size_t k = 0; k < weights.size(); ++k) v += weights[k] * row[first + k];
      wide[static_cast<size_t>(y) * out_w + x] = v;
    }
  }
  GreyPicture out = blank(out_w, out_h);
  for (int y = 0; y < out_h; ++y) {
    const auto& weights = down.weights[static_cast<size_t>(y)];
    const int first = down.first[static_cast<size_t>(y)];
    for (int x = 0; x < out_w; ++x) {
      double v = 0.0;
      for (size_t k = 0; k < weights.size(); ++k) {
        v += weights[k] * wide[(static_cast<size_t>(first) + k) * out_w + x];
      }
      out.pixels[static_cast<size_t>(y) * out_w + x] = to_byte(v);
    }
  }
  return out;
}

GreyPicture jpeg_round_trip(const GreyPicture& picture, int quality) {
  jpeg_compress_struct cinfo{};
  JpegError error{};
  cinfo.err = jpeg_std_error(&error.manager);
  // Set after jpeg_std_error, which fills in every handler and would overwrite these two.
  error.manager.error_exit = jpeg_fail;
  error.manager.output_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = jpeg_encode(&cinfo, &error, picture, quality, &buffer, &size);
  // Frees the encoder's own state but not the output buffer, which is still needed for decoding.
  jpeg_destroy_compress(&cinfo);
  GreyPicture out;
  // Nothing is decoded after a failed encode, so out stays empty and the source picture is
  // returned.
  const bool decoded =
      encoded && decode_to_grey(std::string(reinterpret_cast<const char*>(buffer), size), &out);
  std::free(buffer);
  return decoded ? out : picture;
}

std::vector<Variant> variants() {
  // The lambdas capture nothing, which lets them convert to the function pointer in Variant; their
  // settings are therefore fixed here. The rotated variant fills its corners with white, 255.
  return {
      {"turned 90°", turn_90},
      {"turned 180°", turn_180},
      {"rotated 20°", [](const GreyPicture& p) { return rotate(p, 20.0, 255); }},
      {"scaled × 0.75 (Lanczos)",
       [](const GreyPicture& p) { return scale(p, 0.75, Resampling::kLanczos3); }},
      {"scaled × 2 (bicubic)",
       [](const GreyPicture& p) { return scale(p, 2.0, Resampling::kBicubic); }},
      {"scaled × 3 (bicubic)",
       [](const GreyPicture& p) { return scale(p, 3.0, Resampling::kBicubic); }},
      {"JPEG quality 40", [](const GreyPicture& p) { return jpeg_round_trip(p, 40); }},
      {"inverted (light on dark)", invert},
      {"mirrored", mirror},
  };
}

}  // namespace qrbench
