#include "decoder/qr_tolerant.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "conditioning/qr_resample.h"
#include "conditioning/qr_threshold.h"
#include "core/qr_limits.h"
#include "decoder/qr_decode_run.h"
#include "decoder/qr_pipeline.h"
#include "locate/qr_small_finders.h"

namespace qrscan {

namespace {

// Finder choice that admits perspective, over a longer centre list, reading
// only the first accepted triple.
constexpr QrLocateOptions kPerspectiveFirstLocate{
    .triangle = QrTriangleTest::kPerspective,
    .min_corner_deg = 60.0f,
    .max_corner_deg = 130.0f,
    .min_leg_ratio = 0.5f,
    .max_size_ratio = 2.0f,
    .centre_capacity = kQrCentreSlots,
};

// The same handing on every accepted triple.
constexpr QrLocateOptions kPerspectiveLocate = [] {
  QrLocateOptions options = kPerspectiveFirstLocate;
  options.choice = QrFinderChoice::kEveryTriangle;
  options.max_triples = 8;
  return options;
}();

// Every accepted triple, the version 6 fallback and the second grouping of
// thinner chains.
constexpr QrLocateOptions kTolerantLocate = [] {
  QrLocateOptions options = kPerspectiveLocate;
  options.version_info_fallback = 2;
  options.wide_chain_aspect = 14.0f;
  return options;
}();

// A second read of each triple through the map fitted to the finder and
// alignment centres, a pixel's neighbours voting; every read also as the
// transposed matrix of a mirror image.
constexpr QrReadOptions kMappedRead{
    .mapped_grid = true, .mapped_sample_radius = 1, .mirrored = true};

// Perspective-tolerant finder choice, reading several accepted triples in
// turn. On photos the wide alignment search rescues symbols under a keystone
// whose alignment location missed, its grey read blurred ones in uneven
// light, and the version 6 fallback one whose blurred finders gave the
// estimate 7; they cost nothing until both reads before them fail. Without
// the median-filtered second pass: on photos that pass rescued only pictures
// the strict run decodes already, and it doubled the attempt's cost.
constexpr QrDecodeOptions kTolerantOptions{
    .locate = kTolerantLocate,
    .read = {.mapped_grid = true,
             .mapped_sample_radius = 1,
             .alignment_search_reach = 8,
             .mirrored = true},
    .version_spread = 1,
    .grey_read = true,
    .grey_narrow_window = 1,
    .refine_by_contrast = true,
    .median_retry = false,
};

// The tolerant run on the windowed threshold, which follows
// light that changes within a tile (shadow edges, glare, the fill around a
// turned picture) and leaves the flat grain of paper around a small symbol
// light, where the tile mid-range splits it into dark and light specks that
// crowd the real finders out of the centre list.
constexpr QrDecodeOptions kWindowedOptions = [] {
  QrDecodeOptions options = kTolerantOptions;
  options.threshold = QrThreshold::kWindowed;
  return options;
}();

// The windowed run on a picture upscaled twice, for symbols whose modules
// span two pixels or fewer, too few for the finder run scan and the binary
// plane; the grey read, which samples the grey plane, gains nothing there.
// Two accepted triples at most: on the upscaled picture, grain and noise
// offer many more, each read in full.
constexpr QrDecodeOptions kUpscaledWindowedOptions = [] {
  QrDecodeOptions options = kWindowedOptions;
  options.grey_read = false;
  options.locate.max_triples = 2;
  return options;
}();

// The tolerant choice on 16 x 16 threshold tiles, for photos whose uneven
// light hides a finder from the coarser tiles. The repair after a failed
// location rescues some there; further triples and neighbouring versions one
// more, where the finders are found only with the finer tiles; the median
// retry rescued none and doubled the cost.
constexpr QrDecodeOptions kFineTileOptions{
    .tile_count = 16,
    .locate = kPerspectiveLocate,
    .read = kMappedRead,
    .version_spread = 1,
    .median_retry = false,
};

// On an upscaled picture, reading only the first accepted triple and without
// the repair after a failed location: there the further triples and the
// repair rescued nothing and cost most of the time, and the median retry
// rescued nothing and doubled the cost.
constexpr QrDecodeOptions kUpscaledOptions{
    .locate = kPerspectiveFirstLocate,
    .locate_repair = false,
    .read = kMappedRead,
    .median_retry = false,
};

// Finder patterns found by their nesting and read through the map fitted to
// their corners: symbols under strong perspective or shear, where the run
// scan's proportions and the three centres' affine map fail, and at any turn.
// On the windowed threshold: a tile that holds both a light fill and a grey
// ground marks the ground dark, and a finder ring beside it joins it.
constexpr QrDecodeOptions kFinderCornerOptions{
    .threshold = QrThreshold::kWindowed,
    .locate = QrLocateOptions{},
    .read = {.mirrored = true},
    .refine_by_contrast = true,
    .median_retry = false,
    .finder_corners = true,
    .predict_finder = true,
};

// Ordered by yield on photos; an attempt stays only while it rescues
// pictures without a wrong decode.
// - Where no run on the picture as it is found a finder centre, the rows on
//   the inverted picture that need finder cores run not: the dark rings
//   around the light cores of a light-on-dark finder show centres to one of
//   those runs, while pictures without a symbol mostly show none. Nor do the
//   finer tiles where the strict run found none: on photos they rescued only
//   pictures where it found some.
// - The windowed run comes before the tolerant run on the tiles, which then
//   runs only where three centres were found: on turned, shrunk and
//   recompressed photos the windowed threshold read nearly every picture the
//   tiles read, and many more, while the tiles still read some blurred
//   symbols under dimming light whose finders both find.
// - The finder corners come next: on photos they read most symbols, at any
//   turn and under perspective, at a fraction of what the windowed and tile
//   runs cost where those fail, and their corners, refined on the grey
//   plane, hold on the reduced copy of a large picture too. They find the
//   patterns of small symbols by their nesting where the run scan needs the
//   larger picture. The patterns they find printed light on dark count as
//   light cores, and where a run refused light cores the corners on the
//   inverted picture follow at once: a light-on-dark symbol then pays for
//   none of the rows on the picture as it is.
// - The framed run for a symbol cut out to its own edge (below) comes before
//   the corners: its gate looks at the picture alone, and such a symbol
//   shows no light run outside its finders, which the runs on the picture as
//   it is need, while its finders, cut at the edge, mostly fail the corners
//   too. On turned, shrunk and enlarged photos it read every picture it
//   took, so those pictures pay for no failed run before it.
// - The finer tiles come next and only where the strict run found fewer
//   than three centres: on photos they rescued only pictures whose location
//   failed, so pictures whose read failed do not pay for them.
// - The upscaled run needs two centres from the runs before it: on photos it
//   rescued none where fewer were found, and it is the costliest attempt.
//   It still comes before the tolerant run on the tiles: where both run on
//   photos, it reads most of the pictures and the tolerant run, slow on the
//   grain of photographed paper, hardly any.
// - The windowed run on the upscaled picture reads shrunk symbols whose
//   modules span two pixels or fewer; it comes last, after the rows on the
//   inverted picture, so that light-on-dark symbols do not pay for it, and
//   with the same gate as the upscaled run. Pictures too small to show
//   centres take it upscaled three times whatever the runs found; larger
//   ones take it so when their rows and columns cross finder patterns of
//   modules of a few pixels, turned too far off the axes for the run scan
//   to find them at the picture's size, and the same on the inverted
//   picture when the crossings are light on dark. Those rows come last:
//   the crossings are cheap to count, but every symbol of such modules
//   shows some, by chance, in its data.
// - A rendered symbol may have single-pixel modules, too small for the run
//   scan, and may be cut out to its own edge, without a quiet zone, so with
//   no light run outside its finders: doubled with its pixels repeated and
//   framed by a light border of four source pixels, the quiet zone of a
//   symbol at one pixel per module. Small pictures take it when they show
//   finders in three corners, which survives enlarging and recompression,
//   or when they hold two grey levels, rows and columns that cross finders
//   of a pixel per module, and fewer than two centres were found. Photos pay
//   no more than the tests.
// - A symbol printed light on dark (reflectance reversal) shows its finder
//   patterns with light cores, which finder location refuses: the rows with
//   the inverted picture run only where a run before them refused such a
//   triple: the rows above in their order (the corners first, as said),
//   their centre gates counting the runs on the inverted picture alone. The
//   light modules around its finders may hide those cores from the run
//   scan, so the inverted tolerant run also takes pictures where no run as
//   they are accepted a triple; and the framed run takes a light-on-dark
//   symbol cut out to its edge, whose corners are light. The strict options
//   on the inverted picture read nothing the others do not.
// A picture of at most this many pixels a side holds modules of about three
// pixels at most, as a symbol of version 1 with its quiet zone spans 29
// modules: too small for the run scan to show the centres that gate the
// upscaled runs.
constexpr int32_t kQrSmallSide = 100;

// Larger pictures take the windowed run upscaled three times when their rows
// and columns cross finder patterns of a module of a few pixels, which the
// run scan misses at the picture's own size however many symbols of larger
// modules it finds there, up to this side: beyond it the upscaled picture
// would cost more than the rest of the table.
constexpr int32_t kQrSmallModuleSide = 640;

constexpr QrTransform kFramed{.scale = 2, .nearest = true, .pad = 4};

constexpr QrAttempt kAttempts[] = {
    {"framed", kUpscaledOptions, kFramed, {.max_side = 400, .look = QrLook::kCutOut}},
    {"finder corners", kFinderCornerOptions, {}, {}},
    {"inverted finder corners", kFinderCornerOptions, {.invert = true}, {.light_cores_only = true}},
    {"fine tiles", kFineTileOptions, {}, {.min_centres = 1, .centres_below = 3}},
    {"windowed", kWindowedOptions, {}, {}},
    {"upscaled", kUpscaledOptions, {.scale = 2}, {.min_centres = 2}},
    {"tolerant", kTolerantOptions, {}, {.min_centres = 3}},
    {"rendered",
     kUpscaledOptions,
     kFramed,
     {.centres_below = 2, .max_side = 400, .look = QrLook::kPixelFinders}},
    {"inverted fine tiles",
     kFineTileOptions,
     {.invert = true},
     {.centres_below = 3, .min_upright_centres = 1, .light_cores_only = true}},
    {"inverted tolerant",
     kTolerantOptions,
     {.invert = true},
     {.min_upright_centres = 1, .light_cores_only = true, .or_no_upright_triple = true}},
    {"inverted upscaled",
     kUpscaledOptions,
     {.scale = 2, .invert = true},
     {.min_centres = 2, .min_upright_centres = 1, .light_cores_only = true}},
    {"inverted framed",
     kUpscaledOptions,
     {.scale = 2, .nearest = true, .invert = true, .pad = 4},
     {.max_side = 400, .look = QrLook::kCutOut}},
    {"upscaled windowed", kUpscaledWindowedOptions, {.scale = 2}, {.min_centres = 2}},
    {"small upscaled", kUpscaledWindowedOptions, {.scale = 3}, {.max_side = kQrSmallSide}},
    {"small modules",
     kUpscaledWindowedOptions,
     {.scale = 3},
     {.max_side = kQrSmallModuleSide, .min_side = kQrSmallSide, .look = QrLook::kSmallFinders}},
    {"inverted small modules",
     kUpscaledWindowedOptions,
     {.scale = 3, .invert = true},
     {.max_side = kQrSmallModuleSide, .look = QrLook::kSmallFinders}},
};

// A grey picture held elsewhere. Every transform of the attempts commutes
// with turning the rows over, so the rows may come in either order.
struct PlaneView {
  const uint8_t* grey = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

PlaneView view_of(const QrPicture& picture) {
  return PlaneView{picture.grey.data(), picture.width, picture.height};
}

struct FreeDeleter {
  void operator()(uint8_t* plane) const { std::free(plane); }
};

// Details of a transformed picture back in the coordinates of the original.
void map_back(QrDecodeDetails* d, const QrTransform& a, int transformed_width) {
  const int scale = a.scale < 1 ? 1 : a.scale;
  const float s = static_cast<float>(scale);
  const int border = a.pad > 0 ? a.pad * scale : 0;
  const int inner_width = transformed_width - 2 * border;
  auto fix = [&](float* p) {
    p[0] -= static_cast<float>(border);
    p[1] -= static_cast<float>(border);
    if (a.mirror) p[0] = static_cast<float>(inner_width - 1) - p[0];
    p[0] = (p[0] + 0.5f) / s - 0.5f;
    p[1] = (p[1] + 0.5f) / s - 0.5f;
  };
  fix(d->finder_top_left);
  fix(d->finder_bottom_left);
  fix(d->finder_top_right);
  for (float* corner : d->corners) fix(corner);
  d->module_size /= s;
}

// Source pixels and weight of one target pixel along one axis: target t
// samples the source at (t + 0.5) / s - 0.5, held as whole numbers in steps
// of 1 / (2 s); weight is that of `far`, out of 2 s. Positions before the
// first pixel centre hold the first pixel.
struct Tap {
  int32_t near;
  int32_t far;
  int32_t weight;
};

std::vector<Tap> taps_along(int source_length, int s) {
  std::vector<Tap> taps(static_cast<size_t>(source_length) * static_cast<size_t>(s));
  const int last = source_length - 1;
  const int d = 2 * s;
  for (size_t t = 0; t < taps.size(); ++t) {
    const int n = 2 * static_cast<int>(t) + 1 - s;
    int i0 = n < 0 ? -1 : n / d;
    int f = n - i0 * d;
    if (i0 < 0) {
      i0 = 0;
      f = 0;
    }
    taps[t] = Tap{i0, i0 < last ? i0 + 1 : last, f};
  }
  return taps;
}

// One target row from the two source rows interpolated along x, weighted
// wt and wb out of `divisor` in all, rounded.
template <typename Sum>
void blend_rows_by(int32_t divisor, const Sum* top, const Sum* bottom, int32_t wt, int32_t wb,
                   uint8_t* row, size_t count) {
  for (size_t t = 0; t < count; ++t) {
    row[t] = static_cast<uint8_t>((top[t] * wt + bottom[t] * wb + divisor / 2) / divisor);
  }
}

#if defined(__SSE2__)
// Sixteen target pixels of blend_rows_by in 16-bit lanes, where every sum and
// product stays below 2^16: the quotient by a divisor known at compile time
// as a shift, or for 36 as the upper half of the product with
// ceil(2^21 / 36), shifted by 5, which is exact for every 16-bit sum.
template <int32_t kDivisor>
__m128i blend_16(const uint16_t* top, const uint16_t* bottom, __m128i wt, __m128i wb) {
  const __m128i half = _mm_set1_epi16(kDivisor / 2);
  auto quotient = [&](const uint16_t* t, const uint16_t* b) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), wt),
                      _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), wb)),
        half);
    if constexpr (kDivisor == 4) return _mm_srli_epi16(sum, 2);
    if constexpr (kDivisor == 16) return _mm_srli_epi16(sum, 4);
    if constexpr (kDivisor == 36) {
      return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<int16_t>(58255))), 5);
    }
  };
  // Every quotient lies within 0..255.
  return _mm_packus_epi16(quotient(top, bottom), quotient(top + 8, bottom + 8));
}

template <int32_t kDivisor>
size_t blend_rows_16(const uint16_t* top, const uint16_t* bottom, int32_t wt, int32_t wb,
                     uint8_t* row, size_t count) {
  static_assert(255 * kDivisor + kDivisor / 2 < 65536);
  const __m128i vt = _mm_set1_epi16(static_cast<int16_t>(wt));
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(wb));
  size_t t = 0;
  for (; t + 16 <= count; t += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + t),
                     blend_16<kDivisor>(top + t, bottom + t, vt, vb));
  }
  return t;
}
#endif

// The same in 16-bit sums, as bilinear_into keeps them for scales up to
// kMaxNarrowScale.
template <>
void blend_rows_by(int32_t divisor, const uint16_t* top, const uint16_t* bottom, int32_t wt,
                   int32_t wb, uint8_t* row, size_t count) {
  size_t done = 0;
#if defined(__SSE2__)
  switch (divisor) {
    case 4:  // not upscaled
      done = blend_rows_16<4>(top, bottom, wt, wb, row, count);
      break;
    case 16:  // upscaled twice
      done = blend_rows_16<16>(top, bottom, wt, wb, row, count);
      break;
    case 36:  // three times
      done = blend_rows_16<36>(top, bottom, wt, wb, row, count);
      break;
    default:
      break;
  }
#endif
  for (size_t t = done; t < count; ++t) {
    row[t] = static_cast<uint8_t>((top[t] * wt + bottom[t] * wb + divisor / 2) / divisor);
  }
}

// Upscales up to this keep a row's sums along x, of at most 255 (2 s) each,
// and the blended sums, of at most 255 (2 s)^2, in 16 bits.
constexpr int kMaxNarrowScale = 8;

// Bilinear upscale by s into rows `stride` bytes apart. Each source row is
// interpolated along x once, in sums of type Sum, and kept while target rows
// still need it.
template <typename Sum>
void bilinear_into(const PlaneView& picture, int s, uint8_t* dest, size_t stride) {
  const std::vector<Tap> across = taps_along(picture.width, s);
  const std::vector<Tap> down = taps_along(picture.height, s);
  const int32_t d = 2 * s;
  const int32_t dd = d * d;
  const auto src_w = static_cast<size_t>(picture.width);
  std::vector<Sum> rows[2] = {std::vector<Sum>(across.size()), std::vector<Sum>(across.size())};
  int32_t held[2] = {-1, -1};
  // The row y, replacing the held row that is not `keep`, the other row the
  // same target row needs.
  auto row_along_x = [&](int32_t y, int32_t keep) -> const Sum* {
    for (int k = 0; k < 2; ++k) {
      if (held[k] == y) return rows[k].data();
    }
    const int k = held[0] == keep ? 1 : 0;
    held[k] = y;
    const uint8_t* src = picture.grey + static_cast<size_t>(y) * src_w;
    Sum* out = rows[k].data();
    size_t t = 0;
    if (s == 2) {
      // Twice: target 2i + 1 takes 3 src[i] + src[i + 1] and target 2i + 2
      // takes src[i] + 3 src[i + 1], as their taps say, with no taps read;
      // the two ends follow the taps below.
      t = 1;
#if defined(__SSE2__)
      if constexpr (sizeof(Sum) == 2) {
        // Eight source pairs at a time, their two targets interleaved.
        const __m128i zero = _mm_setzero_si128();
        for (; t + 16 < across.size(); t += 16) {
          const size_t i = t / 2;
          const __m128i a =
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)), zero);
          const __m128i b = _mm_unpacklo_epi8(
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i + 1)), zero);
          const __m128i odd = _mm_add_epi16(_mm_add_epi16(a, a), _mm_add_epi16(a, b));
          const __m128i even = _mm_add_epi16(_mm_add_epi16(b, b), _mm_add_epi16(a, b));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_unpacklo_epi16(odd, even));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t + 8), _mm_unpackhi_epi16(odd, even));
        }
      }
#endif
      for (; t + 2 < across.size(); t += 2) {
        const size_t i = t / 2;
        const int32_t a = src[i];
        const int32_t b = src[i + 1];
        out[t] = static_cast<Sum>(3 * a + b);
        out[t + 1] = static_cast<Sum>(a + 3 * b);
      }
      out[0] = static_cast<Sum>(int32_t{src[across[0].near]} * (d - across[0].weight) +
                                int32_t{src[across[0].far]} * across[0].weight);
    } else if (s == 3) {
      // Three times: targets 3i + 1, 3i + 2 and 3i + 3 take 6 src[i],
      // 4 src[i] + 2 src[i + 1] and 2 src[i] + 4 src[i + 1], as their taps
      // say, up to the last source pixel but one; the ends follow the taps.
      for (t = 1; t + 4 < across.size(); t += 3) {
        const size_t i = t / 3;
        const int32_t a = src[i];
        const int32_t b = src[i + 1];
        out[t] = static_cast<Sum>(6 * a);
        out[t + 1] = static_cast<Sum>(4 * a + 2 * b);
        out[t + 2] = static_cast<Sum>(2 * a + 4 * b);
      }
      out[0] = static_cast<Sum>(int32_t{src[across[0].near]} * (d - across[0].weight) +
                                int32_t{src[across[0].far]} * across[0].weight);
    }
    for (; t < across.size(); ++t) {
      const Tap& a = across[t];
      out[t] =
          static_cast<Sum>(int32_t{src[a.near]} * (d - a.weight) + int32_t{src[a.far]} * a.weight);
    }
    return out;
  };
  for (size_t ty = 0; ty < down.size(); ++ty) {
    const Tap& b = down[ty];
    const Sum* top = row_along_x(b.near, b.far);
    const Sum* bottom = row_along_x(b.far, b.near);
    blend_rows_by(dd, top, bottom, d - b.weight, b.weight, dest + ty * stride, across.size());
  }
}

QrPicture transform_plane(const PlaneView& picture, const QrTransform& attempt) {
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
  if (s == 1) {
    // Either upscale by one leaves every pixel as it is.
    for (int64_t ty = 0; ty < h; ++ty) {
      std::memcpy(out.grey.data() + static_cast<size_t>((ty + border) * ow + border),
                  picture.grey + static_cast<size_t>(ty) * src_w, src_w);
    }
  } else if (attempt.nearest) {
    // Each source row once, its pixels repeated, then copied to the rows
    // that repeat it.
    for (int64_t ty = 0; ty < h; ty += s) {
      uint8_t* row = out.grey.data() + static_cast<size_t>((ty + border) * ow + border);
      const uint8_t* src = picture.grey + static_cast<size_t>(ty / s) * src_w;
      uint8_t* to = row;
      for (size_t sx = 0; sx < src_w; ++sx) {
        for (int k = 0; k < s; ++k) *to++ = src[sx];
      }
      for (int64_t k = 1; k < s; ++k) {
        std::memcpy(row + static_cast<size_t>(k * ow), row, static_cast<size_t>(w));
      }
    }
  } else {
    uint8_t* const inner = out.grey.data() + static_cast<size_t>(border * ow + border);
    if (s <= kMaxNarrowScale) {
      bilinear_into<uint16_t>(picture, s, inner, static_cast<size_t>(ow));
    } else {
      bilinear_into<int32_t>(picture, s, inner, static_cast<size_t>(ow));
    }
  }
  // Inverted and mirrored inside the border, which stays light.
  for (int64_t ty = 0; ty < h; ++ty) {
    uint8_t* row = out.grey.data() + static_cast<size_t>((ty + border) * ow + border);
    if (attempt.invert) {
      for (int64_t tx = 0; tx < w; ++tx) row[tx] = static_cast<uint8_t>(255 - row[tx]);
    }
    if (attempt.mirror) {
      for (int64_t i = 0, j = w - 1; i < j; ++i, --j) std::swap(row[i], row[j]);
    }
  }
  return out;
}

bool plane_is_bilevel(const PlaneView& picture) {
  const size_t count = static_cast<size_t>(picture.width < 0 ? 0 : picture.width) *
                       static_cast<size_t>(picture.height < 0 ? 0 : picture.height);
  if (picture.grey == nullptr || count == 0) return true;
  const uint8_t* const grey = picture.grey;
  const uint8_t first = grey[0];
  const uint8_t* const other =
      std::find_if(grey, grey + count, [first](uint8_t g) { return g != first; });
  if (other == grey + count) return true;
  const uint8_t second = *other;
  // Without a branch per pixel: a count of the pixels of a third level.
  size_t third = 0;
  for (size_t k = 0; k < count; ++k) third += (grey[k] != first) & (grey[k] != second);
  return third == 0;
}

// Whether every pixel has the same grey level: every binarisation of such a
// picture, inverted or upscaled, is light throughout, so no attempt finds a
// run of any kind.
bool plane_is_uniform(const PlaneView& picture) {
  const size_t count = static_cast<size_t>(picture.width < 0 ? 0 : picture.width) *
                       static_cast<size_t>(picture.height < 0 ? 0 : picture.height);
  if (picture.grey == nullptr || count == 0) return true;
  const uint8_t first = picture.grey[0];
  for (size_t k = 1; k < count; ++k) {
    if (picture.grey[k] != first) return false;
  }
  return true;
}

// The middle of the picture's grey range, between its darkest and lightest
// pixels.
int grey_middle(const PlaneView& picture) {
  const size_t count = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  uint8_t lo = 255;
  uint8_t hi = 0;
  for (size_t k = 0; k < count; ++k) {
    lo = std::min(lo, picture.grey[k]);
    hi = std::max(hi, picture.grey[k]);
  }
  return (int{lo} + int{hi}) / 2;
}

// Whether finder patterns could fill three corners of the picture: three of
// its corner pixels darker than `middle` (lighter, for an inverted attempt).
bool has_finder_corners(const PlaneView& picture, bool inverted, int middle) {
  const auto w = static_cast<size_t>(picture.width);
  const auto h = static_cast<size_t>(picture.height);
  const size_t corners[4] = {0, w - 1, (h - 1) * w, (h - 1) * w + w - 1};
  int dark = 0;
  for (const size_t at : corners) {
    const int g = inverted ? 255 - picture.grey[at] : picture.grey[at];
    const int mid = inverted ? 255 - middle : middle;
    if (g < mid) ++dark;
  }
  return dark >= 3;
}

bool plane_has_finder_corners(const PlaneView& picture, bool inverted) {
  if (picture.width < 1 || picture.height < 1 || picture.grey == nullptr) return false;
  return has_finder_corners(picture, inverted, grey_middle(picture));
}

// Whether a finder pattern of a pixel per module starts at p on a line of
// pixels `step` apart: dark, light, dark, dark, dark, light and dark, with
// no dark pixel just before (`before`) or just after (`after`) when there is
// one. & rather than &&: no branch per pixel, so that a whole line is tested
// side by side.
inline bool pixel_finder_at(const uint8_t* p, size_t step, uint8_t dark, bool before, bool after) {
  return (p[0] == dark) & (p[step] != dark) & (p[2 * step] == dark) & (p[3 * step] == dark) &
         (p[4 * step] == dark) & (p[5 * step] != dark) & (p[6 * step] == dark) &
         (!before || p[-static_cast<std::ptrdiff_t>(step)] != dark) &
         (!after || p[7 * step] != dark);
}

// Whether the line of `count` pixels `step` apart holds dark, light, dark,
// light and dark runs of 1, 1, 3, 1 and 1 pixels.
bool crosses_pixel_finder(const uint8_t* line, size_t count, size_t step, uint8_t dark) {
  if (count < 7) return false;
  const size_t last = count - 7;  // the last start
  if (pixel_finder_at(line, step, dark, false, last > 0)) return true;
  if (last > 0 && pixel_finder_at(line + last * step, step, dark, true, false)) return true;
  uint8_t found = 0;
  for (size_t k = 1; k < last; ++k) {
    found |= static_cast<uint8_t>(pixel_finder_at(line + k * step, step, dark, true, true));
  }
  return found != 0;
}

bool plane_has_pixel_finders(const PlaneView& picture) {
  if (picture.width < 7 || picture.height < 7 || picture.grey == nullptr ||
      !plane_is_bilevel(picture)) {
    return false;
  }
  const auto w = static_cast<size_t>(picture.width);
  const auto h = static_cast<size_t>(picture.height);
  const uint8_t* const grey = picture.grey;
  const uint8_t dark = *std::min_element(grey, grey + w * h);
  int rows = 0;
  for (size_t y = 0; y < h && rows < 3; ++y) {
    if (crosses_pixel_finder(grey + y * w, w, 1, dark)) ++rows;
  }
  if (rows < 3) return false;
  // The columns all at once, row after row, as crosses_pixel_finder tests
  // one line: seven pixels down from each row, and none dark just above or
  // below them.
  std::vector<uint8_t> crossed(w, 0);
  for (size_t y = 0; y + 7 <= h; ++y) {
    const uint8_t* p = grey + y * w;
    const uint8_t* above = y > 0 ? p - w : nullptr;
    const uint8_t* below = y + 7 < h ? p + 7 * w : nullptr;
    for (size_t x = 0; x < w; ++x) {
      const bool pattern = (p[x] == dark) & (p[x + w] != dark) & (p[x + 2 * w] == dark) &
                           (p[x + 3 * w] == dark) & (p[x + 4 * w] == dark) &
                           (p[x + 5 * w] != dark) & (p[x + 6 * w] == dark);
      const bool bounded =
          (above == nullptr || above[x] != dark) & (below == nullptr || below[x] != dark);
      crossed[x] |= static_cast<uint8_t>(pattern & bounded);
    }
  }
  return std::count(crossed.begin(), crossed.end(), uint8_t{1}) >= 3;
}

// As plane_has_diagonal_finders, the grey range split at `middle`.
bool has_diagonal_finders(const PlaneView& picture, bool inverted, int middle) {
  const int32_t w = picture.width;
  const int32_t h = picture.height;
  const int32_t reach = std::min(w, h) / 2;
  constexpr int32_t kPattern[5] = {1, 1, 3, 1, 1};
  int found = 0;
  for (const auto& [x0, y0, dx, dy] :
       {std::array<int32_t, 4>{0, 0, 1, 1}, std::array<int32_t, 4>{w - 1, 0, -1, 1},
        std::array<int32_t, 4>{0, h - 1, 1, -1}, std::array<int32_t, 4>{w - 1, h - 1, -1, -1}}) {
    int32_t runs[5] = {};
    int held = 0;
    bool dark_run = true;
    for (int32_t k = 0; k < reach && held < 5; ++k) {
      const uint8_t g = picture.grey[static_cast<size_t>(y0 + k * dy) * static_cast<size_t>(w) +
                                     static_cast<size_t>(x0 + k * dx)];
      const bool is_dark = inverted ? g > middle : g < middle;
      if (k == 0 && !is_dark) break;
      if (is_dark != dark_run) {
        ++held;
        dark_run = is_dark;
      }
      if (held < 5) ++runs[held];
    }
    // The fifth run ends where a sixth begins.
    if (held < 5) continue;
    const int32_t total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    bool finder = true;
    for (int j = 0; j < 5; ++j) {
      // |run / module - pattern| <= 1/2, with module = total / 7.
      finder = finder && 2 * std::abs(7 * runs[j] - kPattern[j] * total) <= total;
    }
    if (finder) ++found;
  }
  return found >= 3;
}

// On the tile thresholds, which cost a fraction of the windowed ones and show
// the crossings of nearly every symbol the windowed run finds upscaled.
QrSmallFinders plane_small_finders(const PlaneView& picture) {
  if (picture.grey == nullptr || picture.width < 7 || picture.height < 7) return {};
  std::vector<uint8_t> binary(static_cast<size_t>(picture.width) *
                              static_cast<size_t>(picture.height));
  QrImage image{};
  qr_image_init(&image);
  image.width = picture.width;
  image.height = picture.height;
  // Never written through: the binarisation only reads the grey plane.
  image.grey = const_cast<uint8_t*>(picture.grey);
  image.grey_lent = true;
  image.binary = binary.data();
  qr_binarize(&image);
  return qr_find_small_finders(image);
}

bool plane_has_diagonal_finders(const PlaneView& picture, bool inverted) {
  if (picture.width < 7 || picture.height < 7 || picture.grey == nullptr) return false;
  return has_diagonal_finders(picture, inverted, grey_middle(picture));
}

// What the looks of one picture came to, worked out once for all the gates
// that ask.
struct LookCache {
  std::optional<int> middle;       // of the grey range
  std::optional<bool> cut_out[2];  // as it is, inverted
  std::optional<bool> pixel_finders;
  std::optional<QrSmallFinders> small_finders;
};

bool gate_opens_on(const QrGate& gate, const PlaneView& picture, const QrGateEvidence& seen,
                   LookCache* looks = nullptr) {
  if (seen.centres < gate.min_centres || seen.upright_centres < gate.min_upright_centres) {
    return false;
  }
  if (gate.light_cores_only && !seen.light_cores &&
      !(gate.or_no_upright_triple && !seen.upright_triple)) {
    return false;
  }
  if (gate.centres_below > 0 && seen.centres >= gate.centres_below) return false;
  const int longer = picture.width > picture.height ? picture.width : picture.height;
  if (gate.max_side > 0 && longer > gate.max_side) return false;
  if (longer <= gate.min_side) return false;
  LookCache none;
  LookCache& known = looks != nullptr ? *looks : none;
  switch (gate.look) {
    case QrLook::kAny:
      return true;
    case QrLook::kCutOut: {
      std::optional<bool>& cut_out = known.cut_out[seen.inverted ? 1 : 0];
      if (!cut_out) {
        if (picture.width < 7 || picture.height < 7 || picture.grey == nullptr) return false;
        if (!known.middle) known.middle = grey_middle(picture);
        cut_out = has_finder_corners(picture, seen.inverted, *known.middle) &&
                  has_diagonal_finders(picture, seen.inverted, *known.middle);
      }
      return *cut_out;
    }
    case QrLook::kPixelFinders:
      if (!known.pixel_finders) known.pixel_finders = plane_has_pixel_finders(picture);
      return *known.pixel_finders;
    case QrLook::kSmallFinders:
      if (!known.small_finders) known.small_finders = plane_small_finders(picture);
      return seen.inverted ? known.small_finders->light_on_dark
                           : known.small_finders->dark_on_light;
  }
  return false;
}

bool is_identity(const QrTransform& t) {
  return t.scale <= 1 && !t.invert && !t.mirror && t.pad <= 0;
}

// Loads a plane that outlives the decoder into its image, lent: the
// decoder's runs read it and allocate only the binary plane.
void lend_plane(QrImage* image, const uint8_t* plane, int32_t width, int32_t height) {
  auto* binary = static_cast<uint8_t*>(
      std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 1));
  if (binary == nullptr) throw std::bad_alloc();
  image->width = width;
  image->height = height;
  // Never written through: grey_lent keeps every stage from changing it.
  image->grey = const_cast<uint8_t*>(plane);
  image->grey_lent = true;
  image->binary = binary;
}

// One attempt on a picture in plane order (bottom row first), which it
// borrows: the transformed copy, when the attempt has a transform, is the
// only picture-sized plane it makes besides the binary one.
QrDecodeResult attempt_on_plane(const PlaneView& plane, const QrAttempt& attempt,
                                unsigned char** out, QrDecodeDetails* details,
                                QrRunMemo* memo = nullptr) {
  const QrTransform& t = attempt.transform;
  const bool identity = is_identity(t);
  QrPicture transformed;
  if (!identity) {
    transformed = transform_plane(plane, t);
    if (transformed.grey.empty()) return QrDecodeResult{.outcome = QrOutcome::kTooLarge};
  }
  const PlaneView used = identity ? plane : view_of(transformed);
  QrDecoderPtr decoder = qr_make_decode_context();  // released before `transformed`
  if (!decoder) throw std::bad_alloc();
  lend_plane(&decoder->image, used.grey, used.width, used.height);
  const QrDecodeResult result =
      qr_decode_loaded(decoder.get(), out, details, attempt.options, memo);
  if (result.length > 0 && details != nullptr && !identity) map_back(details, t, used.width);
  return result;
}

// One attempt without a transform on the loaded image's grey plane, through a
// context of its own that borrows that plane and, cleared to light as a
// fresh one is, the image's binary plane: the looks before the strict run
// then make no picture-sized plane of their own. The binary plane goes back
// to the image whatever the run does.
QrDecodeResult look_at_loaded(QrImage* image, const QrAttempt& attempt, unsigned char** out,
                              QrDecodeDetails* details) {
  const PlaneView plane{image->grey, image->width, image->height};
  if (image->binary == nullptr) return attempt_on_plane(plane, attempt, out, details);
  const size_t count = static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height);
  std::memset(image->binary, 0, count);
  QrDecoderPtr look = qr_make_decode_context();
  if (!look) throw std::bad_alloc();
  QrImage& borrowed = look->image;
  borrowed.width = plane.width;
  borrowed.height = plane.height;
  // Never written through: grey_lent keeps every stage from changing it.
  borrowed.grey = const_cast<uint8_t*>(plane.grey);
  borrowed.grey_lent = true;
  borrowed.binary = image->binary;
  image->binary = nullptr;
  struct GiveBack {
    QrImage* image;
    QrImage* borrowed;
    ~GiveBack() {
      // A plane a stage replaced with one of another size serves no more.
      if (borrowed->width == image->width && borrowed->height == image->height) {
        image->binary = borrowed->binary;
        borrowed->binary = nullptr;
      }
    }
  } give_back{image, &borrowed};
  return qr_decode_loaded(look.get(), out, details, attempt.options);
}

bool same_transform(const QrTransform& a, const QrTransform& b) {
  return a.scale == b.scale && a.nearest == b.nearest && a.invert == b.invert &&
         a.mirror == b.mirror && a.pad == b.pad;
}

// What the runs on each transformed picture of one pass hand on.
class MemoByPicture {
 public:
  QrRunMemo* of(const QrTransform& transform) {
    for (auto& [t, reads] : pictures_) {
      if (same_transform(t, transform)) return &reads;
    }
    return &pictures_.emplace_back(transform, QrRunMemo{}).second;
  }

 private:
  std::vector<std::pair<QrTransform, QrRunMemo>> pictures_;
};

// What a later row may take over from a row's run.
enum class Wanted : uint8_t {
  // Its planes: the same transform, threshold and tiles.
  kPlanes,
  // Its end, when it fails: the same transform and options, the threshold
  // aside.
  kRun,
};

// Planes of at most this many pixels are kept for a later row: a copy of a
// larger one adds a byte per pixel to the decode's peak for the time of one
// threshold pass.
constexpr int64_t kMaxKeptPlane = int64_t{1500} * 1500;

// Pixels of the picture as the transform makes it.
int64_t transformed_pixels(const PlaneView& picture, const QrTransform& t) {
  const int64_t s = t.scale < 1 ? 1 : t.scale;
  const int64_t border = t.pad > 0 ? 2 * int64_t{t.pad} * s : 0;
  return (picture.width * s + border) * (picture.height * s + border);
}

// Whether a row after `row` that the switches leave may take it over.
bool wanted_after(const QrAttempt& row, const QrTolerantSwitches& switches, Wanted wanted) {
  const std::span<const QrAttempt> rows = qr_tolerant_attempts();
  const QrDecodeOptions& made = row.options;
  for (const QrAttempt* later = &row + 1; later < rows.data() + rows.size(); ++later) {
    if (later->transform.invert && !switches.invert) continue;
    if (!same_transform(later->transform, row.transform)) continue;
    const QrDecodeOptions& next = later->options;
    bool takes = false;
    if (wanted == Wanted::kPlanes) {
      takes = next.threshold == made.threshold && next.tile_count == made.tile_count;
    } else {
      QrDecodeOptions rest = next;
      rest.threshold = made.threshold;
      takes = rest == made;
    }
    if (takes) return true;
  }
  return false;
}

// Whether the run got past the choice of three finders.
bool accepted_triple(const QrDecodeResult& result) {
  return qr_further_outcome(result.outcome, QrOutcome::kNoAcceptedTriple) !=
         QrOutcome::kNoAcceptedTriple;
}

// What a pass over the attempt table leaves: the decode when one succeeded;
// the centres found on the picture as it is and on its inverted copy, whether
// a run refused light cores, whether a run on the picture as it is accepted a
// triple, and the furthest outcome.
struct TablePass {
  QrDecodeResult result;
  int seen[2] = {0, 0};
  bool light_cores = false;
  bool upright_triple = false;
  QrOutcome outcome = QrOutcome::kNoFinderPatterns;
  LookCache looks;
  MemoByPicture memos;
};

// What a pass over the attempt table may do besides the rows' own options:
// repair the picture after a failed location, and enlarge it.
struct PassScope {
  bool repair = true;
  bool enlarge = true;
};

// The attempts the switches and the scope leave, in order, on one picture,
// until one decodes; `pass` holds what the runs before them found.
void run_attempts(const PlaneView& picture, const QrTolerantSwitches& switches, unsigned char** out,
                  QrDecodeDetails* details, TablePass* pass, const PassScope& scope = {}) {
  for (const QrAttempt& row : qr_tolerant_attempts()) {
    if (row.transform.invert && !switches.invert) continue;
    if (row.transform.scale > 1 && !scope.enlarge) continue;
    QrAttempt attempt = qr_switched_attempt(row, switches);
    attempt.options.locate_repair = attempt.options.locate_repair && scope.repair;
    int& found = pass->seen[attempt.transform.invert ? 1 : 0];
    const QrGateEvidence evidence{.centres = found,
                                  .upright_centres = pass->seen[0],
                                  .light_cores = pass->light_cores,
                                  .upright_triple = pass->upright_triple,
                                  .inverted = attempt.transform.invert};
    if (!gate_opens_on(attempt.gate, picture, evidence, &pass->looks)) continue;
    QrRunMemo* const memo = pass->memos.of(attempt.transform);
    memo->keep_planes(transformed_pixels(picture, attempt.transform) <= kMaxKeptPlane &&
                      wanted_after(row, switches, Wanted::kPlanes));
    memo->keep_runs(wanted_after(row, switches, Wanted::kRun));
    const QrDecodeResult result = attempt_on_plane(picture, attempt, out, details, memo);
    if (result.length > 0) {
      pass->result = result;
      return;
    }
    // What the inverted copy of a picture shows is no reason for the failure
    // of a symbol seen as it is.
    if (!attempt.transform.invert || pass->seen[0] < 3) {
      pass->outcome = qr_further_outcome(pass->outcome, result.outcome);
    }
    found = std::max(found, result.centres);
    pass->light_cores = pass->light_cores || result.light_cores;
    if (!attempt.transform.invert) {
      pass->upright_triple = pass->upright_triple || accepted_triple(result);
    }
  }
}

// Pictures with a longer side above this are searched first at a reduced
// size, halved until the longer side is at most this: each halving quarters
// the cost of the attempts, and a symbol of a large picture is most often
// large enough to be read there.
constexpr int32_t kReducedSide = 1500;

// Details found on the reduced picture, in the pixels of the picture:
// reduced pixel x covers the picture's pixels factor x .. factor (x + 1) - 1.
void enlarge_details(QrDecodeDetails* d, float factor) {
  auto fix = [factor](float* p) {
    p[0] = (p[0] + 0.5f) * factor - 0.5f;
    p[1] = (p[1] + 0.5f) * factor - 0.5f;
  };
  fix(d->finder_top_left);
  fix(d->finder_bottom_left);
  fix(d->finder_top_right);
  for (float* corner : d->corners) fix(corner);
  d->module_size *= factor;
}

// The attempts on the reduced copy of a picture whose longer side is above
// kReducedSide; `pass` holds what the runs before them found and takes what
// they find. Nothing runs on smaller pictures.
void reduced_pass(const PlaneView& picture, const QrTolerantSwitches& switches, unsigned char** out,
                  QrDecodeDetails* details, TablePass* pass) {
  if (picture.grey == nullptr) return;
  if (std::max(picture.width, picture.height) <= kReducedSide) return;
  QrHalvedPlane half = qr_halve_plane(picture.grey, picture.width, picture.height);
  float factor = 2.0f;
  while (!half.grey.empty() && std::max(half.width, half.height) > kReducedSide) {
    half = qr_halve_plane(half.grey.data(), half.width, half.height);
    factor *= 2.0f;
  }
  if (half.grey.empty()) return;
  // Without the repair after a failed location, whose deskew turns the whole
  // reduced copy on a canvas of up to four and a half times its size, and
  // without enlarging it: the attempts at full size keep the repair, and see
  // a symbol too small for the reduced copy at twice its pixels and more.
  run_attempts(PlaneView{half.grey.data(), half.width, half.height}, switches, out, details, pass,
               {.repair = false, .enlarge = false});
  // What the runs kept for later rows belongs to the reduced copy, which ends
  // here.
  pass->memos = MemoByPicture{};
  if (pass->result.length > 0 && details != nullptr) enlarge_details(details, factor);
}

// The looks at a large picture at full size after its reduced copy and
// ahead of the strict run, which costs most there: its repair deskews the
// whole picture on a canvas of up to four and a half times its size, and its
// median retry runs it all again. The strict run's own first pass without the
// repair and the retry reads what the strict run reads there, as the strict
// run reads it, and at no more cost; the windowed run without the repair
// reads the symbols too small for the reduced copy; the finder corners read
// those under strong perspective. Where none of them decodes and none found
// finder centres enough for a symbol, the picture holds nothing the runs at
// full size read.
constexpr QrAttempt kStrictFirstPass{"strict first pass",
                                     [] {
                                       QrDecodeOptions options = kQrStrictOptions;
                                       options.locate_repair = false;
                                       options.median_retry = false;
                                       return options;
                                     }(),
                                     {},
                                     {}};
constexpr QrAttempt kFullSizeWindowed{"full-size windowed",
                                      [] {
                                        QrDecodeOptions options = kWindowedOptions;
                                        options.locate_repair = false;
                                        return options;
                                      }(),
                                      {},
                                      {}};
constexpr QrAttempt kFullSizeCorners{"full-size finder corners", kFinderCornerOptions, {}, {}};
constexpr QrAttempt kFullSizeInvertedCorners{
    "full-size inverted finder corners", kFinderCornerOptions, {.invert = true}, {}};

// The full-size looks in their order, from the most finder centres one
// location found on the reduced copy. Three or more: a symbol large enough
// for the copy that its reads missed, which the strict pass reads first, as
// the strict run would. Fewer: a symbol there is too small for the copy, the
// share of the windowed run and of the finder corners, whose thresholds cost
// a fraction of the tiles' on the grain of paper, where the pixels near the
// tile threshold each take a window of their own.
std::array<QrAttempt, 3> full_size_looks(int reduced_centres) {
  if (reduced_centres >= 3) return {kStrictFirstPass, kFullSizeWindowed, kFullSizeCorners};
  return {kFullSizeWindowed, kFullSizeCorners, kStrictFirstPass};
}

}  // namespace

std::span<const QrAttempt> qr_tolerant_attempts() { return kAttempts; }

QrPicture qr_transform_picture(const QrPicture& picture, const QrTransform& attempt) {
  return transform_plane(view_of(picture), attempt);
}

bool qr_picture_is_bilevel(const QrPicture& picture) { return plane_is_bilevel(view_of(picture)); }

bool qr_picture_has_finder_corners(const QrPicture& picture, bool inverted) {
  return plane_has_finder_corners(view_of(picture), inverted);
}

bool qr_picture_has_pixel_finders(const QrPicture& picture) {
  return plane_has_pixel_finders(view_of(picture));
}

bool qr_picture_has_small_finders(const QrPicture& picture, bool inverted) {
  const QrSmallFinders found = plane_small_finders(view_of(picture));
  return inverted ? found.light_on_dark : found.dark_on_light;
}

bool qr_picture_has_diagonal_finders(const QrPicture& picture, bool inverted) {
  return plane_has_diagonal_finders(view_of(picture), inverted);
}

bool qr_gate_opens(const QrGate& gate, const QrPicture& picture, const QrGateEvidence& seen) {
  return gate_opens_on(gate, view_of(picture), seen, nullptr);
}

QrDecodeResult qr_decode_attempt(const QrPicture& picture, const QrAttempt& attempt,
                                 unsigned char** out, QrDecodeDetails* details) {
  const QrTransform& t = attempt.transform;
  const bool identity = is_identity(t);
  QrDecodeResult failed;
  QrPicture transformed;
  if (!identity) {
    transformed = qr_transform_picture(picture, t);
    if (transformed.grey.empty()) {
      failed.outcome = QrOutcome::kTooLarge;
      return failed;
    }
  }
  const QrPicture& used = identity ? picture : transformed;
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder || qr_image_from_grey(&decoder->image, used.grey.data(), used.width, used.height,
                                     used.width) != 1) {
    throw std::bad_alloc();
  }
  const QrDecodeResult result = qr_decode_loaded(decoder.get(), out, details, attempt.options);
  if (result.length > 0 && details != nullptr && !identity) map_back(details, t, used.width);
  return result;
}

QrAttempt qr_switched_attempt(const QrAttempt& attempt, const QrTolerantSwitches& switches) {
  QrAttempt switched = attempt;
  if (!switches.mirror) switched.options.read.mirrored = false;
  return switched;
}

QrDecodeResult qr_decode_reduced(const uint8_t* plane, int32_t width, int32_t height,
                                 bool light_cores, bool upright_triple,
                                 const QrTolerantSwitches& switches, unsigned char** out,
                                 QrDecodeDetails* details) {
  TablePass pass;
  pass.light_cores = light_cores;
  pass.upright_triple = upright_triple;
  reduced_pass(PlaneView{plane, width, height}, switches, out, details, &pass);
  return pass.result;
}

QrDecodeResult qr_decode_loaded_tolerant(QrDecoder* decoder, unsigned char** out,
                                         QrDecodeDetails* details,
                                         const QrTolerantSwitches& switches,
                                         const QrGreySource* source) {
  QrImage& image = decoder->image;
  if (image.grey == nullptr || image.width < 1 || image.height < 1 || image.grey_lent) {
    return qr_decode_loaded(decoder, out, details);
  }
  const int32_t width = image.width;
  const int32_t height = image.height;
  const bool from_source = source != nullptr && source->pixels != nullptr &&
                           source->width == width && source->height == height &&
                           source->row_stride >= width;
  std::unique_ptr<uint8_t, FreeDeleter> kept;
  if (!from_source) {
    // The picture as loaded stays here for the attempts; the strict run only
    // borrows it, so its median filter and deskew leave it as it is.
    kept.reset(image.grey);
    image.grey_lent = true;
  }
  // A large picture gets the looks of kFullSizeLooks and the attempts on its
  // reduced copy before the strict run, and the strict run and the attempts
  // at full size only where they found centres enough for a symbol.
  const bool large = std::max(width, height) > kReducedSide;
  TablePass early;
  if (large) {
    const PlaneView loaded{from_source ? image.grey : kept.get(), width, height};
    // The strict run's outcome on a picture of one grey level.
    if (plane_is_uniform(loaded)) return QrDecodeResult{.outcome = QrOutcome::kNoFinderPatterns};
    // The reduced copy first: a symbol large enough for it is read there at a
    // fraction of the cost of any read at full size. The full-size binary
    // plane is not needed on it: freed while the copy's planes are alive, it
    // keeps the peak near two picture-sized planes.
    const bool had_binary = image.binary != nullptr;
    std::free(image.binary);
    image.binary = nullptr;
    reduced_pass(loaded, switches, out, details, &early);
    if (early.result.length > 0) return early.result;
    if (had_binary) {
      image.binary = static_cast<uint8_t*>(
          std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 1));
      if (image.binary == nullptr) throw std::bad_alloc();
    }
    int centres = 0;
    bool light_cores = early.light_cores;
    for (const QrAttempt& look : full_size_looks(std::max(early.seen[0], early.seen[1]))) {
      const QrDecodeResult seen =
          look_at_loaded(&image, qr_switched_attempt(look, switches), out, details);
      if (seen.length > 0) return seen;
      centres = std::max(centres, seen.centres);
      light_cores = light_cores || seen.light_cores;
      early.outcome = qr_further_outcome(early.outcome, seen.outcome);
    }
    if (light_cores && switches.invert) {
      // Light cores: a symbol printed light on dark, which the corners on the
      // inverted picture read at a fraction of the strict run's cost at full
      // size. The image's binary plane is freed while the inverted copy and
      // its own are alive, as for the reduced copy.
      std::free(image.binary);
      image.binary = nullptr;
      const QrDecodeResult seen = attempt_on_plane(
          loaded, qr_switched_attempt(kFullSizeInvertedCorners, switches), out, details);
      if (seen.length > 0) return seen;
    }
    if (std::max(early.seen[0], early.seen[1]) < 3 && centres < 2 && !light_cores) {
      return QrDecodeResult{.outcome = early.outcome};
    }
    // The strict run starts from a binary plane cleared to light, as loaded:
    // binarisation leaves the margin beyond the tiles as it finds it.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (image.binary == nullptr) {
      image.binary = static_cast<uint8_t*>(std::calloc(count, 1));
      if (image.binary == nullptr) throw std::bad_alloc();
    } else {
      std::memset(image.binary, 0, count);
    }
  }
  const QrDecodeResult first = qr_decode_loaded(decoder, out, details);
  // The attempts each run on planes of their own: the strict run's planes,
  // deskewed or filtered, serve none of them.
  qr_image_free(&image);
  if (first.length > 0) return first;
  if (from_source) {
    // The caller's pixels, turned into plane order once the strict run's
    // planes are gone: the same plane as the one loaded.
    kept.reset(static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height))));
    if (!kept) throw std::bad_alloc();
    qr_plane_from_picture({.plane = kept.get(), .width = width, .height = height}, source->pixels,
                          static_cast<size_t>(source->row_stride));
  }
  const PlaneView picture{kept.get(), width, height};
  // A picture of one grey level (what is left of a page once its symbols are
  // lit) holds no symbol, however an attempt frames, enlarges or inverts it;
  // its failure is reported as the strict run's.
  if (plane_is_uniform(picture)) {
    return QrDecodeResult{.outcome = first.outcome, .length = 0, .centres = first.centres};
  }
  // What the runs on the reduced picture find is left out of the gates and
  // the outcome below, so the attempts at full size run as they would
  // without that pass.
  const bool upright_triple = accepted_triple(first);
  // The reduced copy again where the strict run saw light cores that the
  // first pass on it did not: they open the rows on its inverted copy.
  if (!large || (first.light_cores && !early.light_cores)) {
    const QrDecodeResult reduced =
        qr_decode_reduced(picture.grey, picture.width, picture.height, first.light_cores,
                          upright_triple, switches, out, details);
    if (reduced.length > 0) return reduced;
  }
  TablePass pass;
  pass.seen[0] = first.centres;
  pass.light_cores = first.light_cores;
  pass.upright_triple = upright_triple;
  pass.outcome = first.outcome;
  run_attempts(picture, switches, out, details, &pass);
  if (pass.result.length > 0) return pass.result;
  return QrDecodeResult{.outcome = pass.outcome, .length = 0, .centres = pass.seen[0]};
}

}  // namespace qrscan
