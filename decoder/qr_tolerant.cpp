#include "decoder/qr_tolerant.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "decoder/qr_decode.h"
#include "image/qr_readers.h"

namespace {

struct DecoderDeleter {
  void operator()(QrDecoder* decoder) const {
    qr_image_free(&decoder->image);
    qr_decoder_destroy(&decoder);
  }
};
using DecoderPtr = std::unique_ptr<QrDecoder, DecoderDeleter>;

// Perspective-tolerant finder choice over a longer centre list, reading
// several accepted triples in turn.
constexpr QrProfile kTolerantProfile{
    0.1,             // leg_bound (unused by the perspective test)
    0.1,             // hypotenuse_bound (unused by the perspective test)
    1,               // perspective_triangle
    60.0f,           // min_corner_deg
    130.0f,          // max_corner_deg
    0.5f,            // min_leg_ratio
    2.0f,            // max_size_ratio
    kQrCentreSlots,  // centre_capacity
    8,               // triple_attempts
    1,               // locate_repair
    1,               // mapped_grid
    1,               // mapped_sample_radius
    1,               // version_spread
    4,               // tile_count
};

// The first accepted triple on 16 x 16 threshold tiles, for photos whose
// uneven light hides a finder from the coarser tiles. The repair after a
// failed location rescues some there; the median retry rescued none and
// doubled the cost.
constexpr QrProfile kFineTileProfile{
    0.1, 0.1, 1, 60.0f, 130.0f, 0.5f, 2.0f, kQrCentreSlots,
    1,   // triple_attempts
    1,   // locate_repair
    1,   // mapped_grid
    1,   // mapped_sample_radius
    0,   // version_spread
    16,  // tile_count
};

// Ordered by yield on photos; an attempt stays only while it rescues
// pictures without a wrong decode. The upscaled run skips the median retry,
// which rescued nothing there and doubled its cost.
// The same on an upscaled picture, reading only the first accepted triple
// and without the repair after a failed location: there the further triples
// and the repair rescued nothing and cost most of the time.
constexpr QrProfile kUpscaledProfile{
    0.1, 0.1, 1, 60.0f, 130.0f, 0.5f, 2.0f, kQrCentreSlots,
    1,  // triple_attempts
    0,  // locate_repair
    1,  // mapped_grid
    1,  // mapped_sample_radius
    0,  // version_spread
    4,  // tile_count
};

// The finer tiles come first and only where the seed run found fewer than
// three centres: on photos they rescued only pictures whose location failed,
// so pictures whose read failed do not pay for them.
// The upscaled run needs two centres from the runs before it: on photos it
// rescued none where fewer were found, and it is the costliest attempt.
// A rendered symbol may have single-pixel modules, too small for the run
// scan, and no quiet zone, so no light run outside its finders: doubled with
// its pixels repeated (still two grey levels) and framed by a light border of
// four source pixels, the quiet zone of a symbol at one pixel per module.
// Only bilevel pictures where fewer than two centres were found take it:
// photos pay no more than the test for two grey levels.
constexpr QrAttempt kAttempts[] = {
    {&kFineTileProfile, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3},
    {&kTolerantProfile, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0},
    {&kUpscaledProfile, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0},
    {&kUpscaledProfile, 2, 0, 0, 400, 0, 0, 4, 1, 1, 2},
};

QrPicture picture_of(const QrImage& image) {
  QrPicture p;
  if (image.grey == nullptr || image.width < 1 || image.height < 1) return p;
  p.width = image.width;
  p.height = image.height;
  const auto w = static_cast<size_t>(image.width);
  p.grey.resize(w * static_cast<size_t>(image.height));
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(p.grey.data() + static_cast<size_t>(image.height - 1 - row) * w,
                image.grey + static_cast<size_t>(row) * w, w);
  }
  return p;
}

// Details of a transformed picture back in the coordinates of the original.
void map_back(QrDecodeDetails* d, const QrAttempt& a, int transformed_width) {
  const int scale = a.scale < 1 ? 1 : a.scale;
  const float s = static_cast<float>(scale);
  const int border = a.pad > 0 ? a.pad * scale : 0;
  const int inner_width = transformed_width - 2 * border;
  auto fix = [&](float* p) {
    p[0] -= static_cast<float>(border);
    p[1] -= static_cast<float>(border);
    if (a.mirror != 0) p[0] = static_cast<float>(inner_width - 1) - p[0];
    p[0] = (p[0] + 0.5f) / s - 0.5f;
    p[1] = (p[1] + 0.5f) / s - 0.5f;
  };
  fix(d->finder_top_left);
  fix(d->finder_bottom_left);
  fix(d->finder_top_right);
  d->module_size /= s;
}

}  // namespace

const QrAttempt* qr_tolerant_attempts(int* count) {
  *count = static_cast<int>(sizeof(kAttempts) / sizeof(kAttempts[0]));
  return kAttempts;
}

QrPicture qr_transform_picture(const QrPicture& picture, const QrAttempt& attempt) {
  QrPicture out;
  const int s = attempt.scale < 1 ? 1 : attempt.scale;
  const int64_t w = int64_t{picture.width} * s;
  const int64_t h = int64_t{picture.height} * s;
  const int64_t border = attempt.pad > 0 ? int64_t{attempt.pad} * s : 0;
  const int64_t ow = w + 2 * border;
  const int64_t oh = h + 2 * border;
  if (picture.width < 1 || picture.height < 1 || attempt.pad > kQrMaxPixels ||
      ow * oh > kQrMaxPixels) {
    return out;
  }
  out.width = static_cast<int32_t>(ow);
  out.height = static_cast<int32_t>(oh);
  out.grey.assign(static_cast<size_t>(ow * oh), 255);
  const auto src_w = static_cast<size_t>(picture.width);
  const int last_x = picture.width - 1;
  const int last_y = picture.height - 1;
  auto at = [&](int x, int y) {
    return int64_t{picture.grey[static_cast<size_t>(y) * src_w + static_cast<size_t>(x)]};
  };
  for (int64_t ty = 0; ty < h; ++ty) {
    uint8_t* row = out.grey.data() + static_cast<size_t>((ty + border) * ow + border);
    if (attempt.nearest != 0) {
      const auto sy = static_cast<int>(ty / s);
      for (int64_t tx = 0; tx < w; ++tx) {
        row[tx] = static_cast<uint8_t>(at(static_cast<int>(tx / s), sy));
      }
      continue;
    }
    // Bilinear, on the centres of the pixels: target pixel t samples the
    // source at (t + 0.5) / s - 0.5, in steps of 1/s held as whole numbers.
    const int64_t ny = 2 * ty + 1 - s;  // 2 s times the source position
    int y0 = static_cast<int>(ny < 0 ? -1 : ny / (2 * s));
    int64_t fy = ny - int64_t{y0} * 2 * s;  // 0 .. 2s, weight of row y0 + 1
    if (y0 < 0) {
      y0 = 0;
      fy = 0;
    }
    const int y1 = y0 < last_y ? y0 + 1 : last_y;
    for (int64_t tx = 0; tx < w; ++tx) {
      const int64_t nx = 2 * tx + 1 - s;
      int x0 = static_cast<int>(nx < 0 ? -1 : nx / (2 * s));
      int64_t fx = nx - int64_t{x0} * 2 * s;
      if (x0 < 0) {
        x0 = 0;
        fx = 0;
      }
      const int x1 = x0 < last_x ? x0 + 1 : last_x;
      const int64_t d = 2 * s;
      const int64_t top = at(x0, y0) * (d - fx) + at(x1, y0) * fx;
      const int64_t bottom = at(x0, y1) * (d - fx) + at(x1, y1) * fx;
      const int64_t v = (top * (d - fy) + bottom * fy + d * d / 2) / (d * d);
      row[tx] = static_cast<uint8_t>(v);
    }
  }
  // Inverted and mirrored inside the border, which stays light.
  for (int64_t ty = 0; ty < h; ++ty) {
    uint8_t* row = out.grey.data() + static_cast<size_t>((ty + border) * ow + border);
    if (attempt.invert != 0) {
      for (int64_t tx = 0; tx < w; ++tx) row[tx] = static_cast<uint8_t>(255 - row[tx]);
    }
    if (attempt.mirror != 0) {
      for (int64_t i = 0, j = w - 1; i < j; ++i, --j) std::swap(row[i], row[j]);
    }
  }
  return out;
}

bool qr_picture_is_bilevel(const QrPicture& picture) {
  if (picture.grey.empty()) return true;
  const uint8_t first = picture.grey[0];
  int other = -1;
  for (const uint8_t g : picture.grey) {
    if (g == first || g == other) continue;
    if (other >= 0) return false;
    other = g;
  }
  return true;
}

int qr_decode_attempt(const QrPicture& picture, const QrAttempt& attempt, unsigned char** out,
                      QrDecodeDetails* details, int* centres_seen) {
  const int longer = picture.width > picture.height ? picture.width : picture.height;
  if (attempt.max_side > 0 && longer > attempt.max_side) return 0;
  if (attempt.bilevel_only != 0 && !qr_picture_is_bilevel(picture)) return 0;
  const bool identity =
      attempt.scale <= 1 && attempt.invert == 0 && attempt.mirror == 0 && attempt.pad <= 0;
  QrPicture transformed;
  if (!identity) {
    transformed = qr_transform_picture(picture, attempt);
    if (transformed.grey.empty()) return 0;
  }
  const QrPicture& used = identity ? picture : transformed;
  DecoderPtr decoder(qr_decoder_create());
  if (!decoder) return 0;
  decoder->in_use = 1;
  qr_image_init(&decoder->image);
  if (qr_image_from_grey(&decoder->image, used.grey.data(), used.width, used.height, used.width) !=
      1) {
    return 0;
  }
  decoder->profile = attempt.profile;
  const int n = qr_decode_loaded(decoder.get(), out, details, attempt.median_retry != 0);
  if (centres_seen != nullptr) *centres_seen = decoder->centres_seen;
  if (n > 0 && details != nullptr && !identity) map_back(details, attempt, used.width);
  return n;
}

int qr_decode_loaded_tolerant(QrDecoder* decoder, unsigned char** out, QrDecodeDetails* details) {
  const QrPicture picture = picture_of(decoder->image);
  const int n = qr_decode_loaded(decoder, out, details);
  if (n > 0 || picture.grey.empty()) return n;
  int seen = decoder->centres_seen;
  int count = 0;
  const QrAttempt* attempts = qr_tolerant_attempts(&count);
  for (int k = 0; k < count; ++k) {
    if (seen < attempts[k].min_centres) continue;
    if (attempts[k].centres_below > 0 && seen >= attempts[k].centres_below) continue;
    int centres = 0;
    const int m = qr_decode_attempt(picture, attempts[k], out, details, &centres);
    if (m > 0) return m;
    if (centres > seen) seen = centres;
  }
  return 0;
}
