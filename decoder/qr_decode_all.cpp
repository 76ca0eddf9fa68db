/*
 * Reads one symbol or several from a picture and hands them to C callers as allocated blocks. A
 * picture is first brought to packed grey rows; one decode then tries it as it is and, if that
 * yields nothing, in the inverted, mirrored and half-size forms that the options and the picture
 * allow. To find several symbols, the loop decodes one, paints its area white in a copy and
 * decodes again, until a decode fails or a bound is reached. The finds are then put in reading
 * order and copied into the result array. A separate function joins the parts of a
 * structured-append message from such an array.
 */
#include "decoder/qr_decode_all.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "core/qr_limits.h"
#include "core/qr_numeric.h"
#include "decoder/qr_decode.h"
#include "decoder/qr_pipeline.h"
#include "image/qr_image_view.h"

namespace qrscan {

namespace {

// The options of the profile's own run, for the further attempts: the
// tolerant attempt's where the profile is tolerant, the strict run's where
// it is strict.
QrDecodeOptions attempt_options(bool tolerant) {
  if (tolerant) {
    for (const QrAttempt& attempt : qr_tolerant_attempts()) {
      // The name is compared as text, not as a pointer. If no attempt bears it, the strict options
      // below are used.
      if (std::string_view(attempt.name) == "tolerant") return attempt.options;
    }
  }
  return kQrStrictOptions;
}

// The picture at half size, each pixel the mean of a 2 x 2 block (an odd last
// row or column dropped).
QrPicture half_size(const QrPicture& picture) {
  QrPicture half;
  half.width = picture.width / 2;
  half.height = picture.height / 2;
  // A picture one pixel wide or high has no 2 x 2 block. The empty picture returned here is
  // recognised by its empty grey buffer in qr_decode_picture.
  if (half.width < 1 || half.height < 1) return QrPicture{};
  const auto w = static_cast<size_t>(picture.width);
  half.grey.resize(static_cast<size_t>(half.width) * static_cast<size_t>(half.height));
  for (int32_t y = 0; y < half.height; ++y) {
    const uint8_t* top = picture.grey.data() + static_cast<size_t>(2 * y) * w;
    const uint8_t* bottom = top + w;
    uint8_t* row = half.grey.data() + static_cast<size_t>(y) * static_cast<size_t>(half.width);
    for (int32_t x = 0; x < half.width; ++x) {
      const int sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
      // Adding 2 rounds to the nearest value: 10, 11, 11 and 11 sum to 43, and 45 / 4 gives 11.
      // The largest sum is 1020, which gives 255 and so still fits the byte.
      row[x] = static_cast<uint8_t>((sum + 2) / 4);
    }
  }
  return half;
}

// Details found on the half-size picture, in the full picture's pixels.
void double_details(QrDecodeDetails* d) {
  // Whole coordinates are pixel centres, hence the half-pixel shift. Half-size pixel 0 covers full
  // pixels 0 and 1, whose middle is (0 + 0.5) * 2 - 0.5 = 0.5; likewise 10 becomes 20.5.
  auto fix = [](float* p) {
    p[0] = (p[0] + 0.5f) * 2.0f - 0.5f;
    p[1] = (p[1] + 0.5f) * 2.0f - 0.5f;
  };
  fix(d->finder_top_left);
  fix(d->finder_bottom_left);
  fix(d->finder_top_right);
  for (float* corner : d->corners) fix(corner);
  // A length has no origin, so it is doubled without the shift.
  d->module_size *= 2.0f;
}

QrDecodeResult decode_once(const QrPicture& picture, const QrEntryOptions& options,
                           unsigned char** out, QrDecodeDetails* details) {
  QrDecoderPtr decoder = qr_make_decode_context();
  if (!decoder || qr_image_from_grey(&decoder->image, picture.grey.data(), picture.width,
                                     picture.height, picture.width) != 1) {
    // Thrown rather than returned, so that short memory ends the whole series of attempts instead
    // of counting as one failed attempt. The C entries catch it.
    throw std::bad_alloc();
  }
  if (options.tolerant) {
    const QrGreySource source{picture.grey.data(), picture.width, picture.height, picture.width};
    // Only the tolerant run takes the invert and mirror switches; for the strict profile
    // qr_decode_picture makes separate attempts.
    return qr_decode_loaded_tolerant(decoder.get(), out, details,
                                     {.invert = options.invert, .mirror = options.mirror}, &source);
  }
  return qr_decode_loaded(decoder.get(), out, details);
}

struct Point {
  float x;
  float y;
};

Point centre_of(const float corners[4][2]) {
  Point c{0.0f, 0.0f};
  for (int k = 0; k < 4; ++k) {
    c.x += corners[k][0] / 4.0f;
    c.y += corners[k][1] / 4.0f;
  }
  return c;
}

// Whether p lies inside the convex quadrilateral, whichever way round its
// corners run.
bool inside(const float q[4][2], Point p) {
  // The sign of each cross product tells on which side of an edge p lies; a point inside has the
  // same side for all four. For the square (0,0), (1,0), (1,1), (0,1), the point (2, 0.5) gives
  // +0.5 at the first edge and -1 at the second, so it is outside. A zero counts for neither side,
  // which makes points on an edge inside. NaN would count for neither side too, so the corners
  // must be finite.
  int positive = 0;
  int negative = 0;
  for (int k = 0; k < 4; ++k) {
    const float* a = q[k];
    const float* b = q[(k + 1) % 4];
    const float cross = (b[0] - a[0]) * (p.y - a[1]) - (b[1] - a[1]) * (p.x - a[0]);
    if (cross > 0.0f) ++positive;
    if (cross < 0.0f) ++negative;
  }
  return positive == 0 || negative == 0;
}

// The corners moved outward from the centre by `modules` modules.
void enlarge(const QrDecodeDetails& d, float modules, float out[4][2]) {
  const float n = static_cast<float>(4 * d.version + 17);
  // Version 1 has n = 21 modules a side, so a margin of 1 gives 23 / 21: a side 10.5 modules from
  // the centre moves to 11.5.
  const float factor = (n + 2.0f * modules) / n;
  const Point c = centre_of(d.corners);
  for (int k = 0; k < 4; ++k) {
    out[k][0] = c.x + (d.corners[k][0] - c.x) * factor;
    out[k][1] = c.y + (d.corners[k][1] - c.y) * factor;
  }
}

bool finite_corners(const float q[4][2]) {
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(q[k][0]) || !std::isfinite(q[k][1])) return false;
  }
  return true;
}

}  // namespace

// Null options mean the defaults of QrEntryOptions. On a false return *out has already been reset,
// but holds none of the caller's choices.
bool qr_entry_options(const QrOptions* options, QrEntryOptions* out) {
  *out = QrEntryOptions{};
  if (options == nullptr) return true;
  // A larger size than this build's struct is accepted and a smaller one refused, so the fields
  // read below all lie within what the caller says it passed.
  if (options->size < static_cast<int>(sizeof(QrOptions))) return false;
  if (options->profile != QR_PROFILE_TOLERANT && options->profile != QR_PROFILE_STRICT) {
    return false;
  }
  out->tolerant = options->profile == QR_PROFILE_TOLERANT;
  out->invert = options->try_invert != 0;
  out->mirror = options->try_mirror != 0;
  out->downscale = options->try_downscale != 0;
  // Zero and negative counts choose the default, and counts above kQrMostSymbols are cut to it.
  out->max_symbols = options->max_symbols < 1 ? kQrDefaultMaxSymbols
                                              : std::min(options->max_symbols, kQrMostSymbols);
  return true;
}

QrDecodeResult qr_decode_picture(const QrPicture& picture, const QrEntryOptions& options,
                                 unsigned char** out, QrDecodeDetails* details) {
  const QrDecodeResult first = decode_once(picture, options, out, details);
  if (first.length > 0) return first;
  QrOutcome outcome = first.outcome;
  // The finder centres of the first run decide whether the mirrored attempt is worth making, and
  // are what a failure reports, whatever the later attempts find.
  const int seen = first.centres;
  QrDecodeOptions run = attempt_options(options.tolerant);
  // The further attempts share these options, so with mirroring switched off the half-size one
  // must not read mirrored symbols either.
  if (!options.mirror) run.read.mirrored = false;
  // The tolerant profile reads light-on-dark and mirrored symbols with its
  // own attempts, which the options switch; the strict one only through the
  // two attempts here.
  // Light modules on a dark ground show no finder pattern to the run scan,
  // so the inverted attempt needs nothing found before it; a mirrored symbol
  // shows its three finders and fails only where it is read.
  // What the inverted copy of a picture that showed a symbol finds is no
  // reason for that symbol's failure: only where none was seen does its
  // outcome count.
  if (options.invert && !options.tolerant) {
    const QrAttempt inverted{"inverted", run, {.invert = true}, {}};
    const QrDecodeResult result = qr_decode_attempt(picture, inverted, out, details);
    if (result.length > 0) return result;
    if (first.outcome == QrOutcome::kNoFinderPatterns ||
        first.outcome == QrOutcome::kNoAcceptedTriple) {
      outcome = qr_further_outcome(outcome, result.outcome);
    }
  }
  if (options.mirror && !options.tolerant && seen >= 3) {
    const QrAttempt mirrored{"mirrored", run, {.mirror = true}, {}};
    const QrDecodeResult result = qr_decode_attempt(picture, mirrored, out, details);
    if (result.length > 0) return result;
    outcome = qr_further_outcome(outcome, result.outcome);
  }
  // Tried last and for both profiles, but only where the longer side reaches kQrDownscaleMinSide.
  if (options.downscale && std::max(picture.width, picture.height) >= kQrDownscaleMinSide) {
    const QrPicture half = half_size(picture);
    if (half.grey.empty()) return QrDecodeResult{.outcome = outcome, .length = 0, .centres = seen};
    const QrAttempt halved{"half size", run, {}, {}};
    const QrDecodeResult result = qr_decode_attempt(half, halved, out, details);
    if (result.length > 0) {
      // Only a success on the half picture needs this: its details are in half-size pixels, while
      // callers expect those of the picture they gave.
      if (details != nullptr) double_details(details);
      return result;
    }
    outcome = qr_further_outcome(outcome, result.outcome);
  }
  return QrDecodeResult{.outcome = outcome, .length = 0, .centres = seen};
}

// Paints white the pixels whose centres lie inside the quadrilateral, row by row and clipped to
// the picture. Corners may lie outside the picture, but must be finite and describe a convex
// shape.
void qr_light_quad(QrPicture* picture, const float corners[4][2]) {
  if (!finite_corners(corners) || picture->width < 1 || picture->height < 1) return;
  float min_y = corners[0][1];
  float max_y = corners[0][1];
  for (int k = 1; k < 4; ++k) {
    min_y = std::min(min_y, corners[k][1]);
    max_y = std::max(max_y, corners[k][1]);
  }
  const auto last_x = static_cast<float>(picture->width - 1);
  const auto last_y = static_cast<float>(picture->height - 1);
  if (max_y < 0.0f || min_y > last_y) return;
  int32_t y0 = 0;
  int32_t y1 = 0;
  // Rounded inward to whole rows: a shape from y = 2.3 to 5.8 covers rows 3 to 5. The bounds are
  // clipped before the conversion, so they are valid row numbers.
  if (!qr_trunc_to_int(std::ceil(std::max(min_y, 0.0f)), &y0) ||
      !qr_trunc_to_int(std::floor(std::min(max_y, last_y)), &y1)) {
    return;
  }
  const auto w = static_cast<size_t>(picture->width);
  for (int32_t y = y0; y <= y1; ++y) {
    // A convex quadrilateral meets a row in one span: between the least and
    // the greatest x where its edges cross the row.
    const auto fy = static_cast<float>(y);
    // Starts as an empty span, with lo beyond the right edge and hi before the left one, so a row
    // that no edge touches fails the lo <= hi test.
    float lo = last_x + 1.0f;
    float hi = -1.0f;
    for (int k = 0; k < 4; ++k) {
      const float* a = corners[k];
      const float* b = corners[(k + 1) % 4];
      // An edge is skipped only when both its ends lie strictly on one side of the row, so a
      // corner exactly on the row still counts.
      if ((fy < a[1] && fy < b[1]) || (fy > a[1] && fy > b[1])) continue;
      float x0 = a[0];
      float x1 = b[0];
      // A level edge on the row keeps both its ends, which also avoids dividing by zero. Otherwise
      // both become the crossing: the edge from (10, 0) to (20, 10) meets row 4 at x = 14.
      if (a[1] != b[1]) x0 = x1 = a[0] + (b[0] - a[0]) * (fy - a[1]) / (b[1] - a[1]);
      lo = std::min(lo, std::min(x0, x1));
      hi = std::max(hi, std::max(x0, x1));
    }
    lo = std::max(lo, 0.0f);
    hi = std::min(hi, last_x);
    // Written as a negation so that a NaN also skips the row.
    if (!(lo <= hi)) continue;
    int32_t from = 0;
    int32_t to = 0;
    // A span from 3.2 to 7.9 gives pixels 4 to 7. One from 3.2 to 3.8 holds no pixel centre and
    // gives from = 4 and to = 3, which would make the length below wrong.
    if (!qr_trunc_to_int(std::ceil(lo), &from) || !qr_trunc_to_int(std::floor(hi), &to) ||
        from > to) {
      continue;
    }
    std::memset(picture->grey.data() + static_cast<size_t>(y) * w + static_cast<size_t>(from), 255,
                static_cast<size_t>(to - from + 1));
  }
}

// Groups the symbols into rows and orders each row from left to right. The topmost symbol left
// leads a row, and those whose centre lies within its height join it. With heights 100 to 200 and
// 110 to 210 and centres at x = 300 and x = 50, both share a row and the second comes first,
// though its top is lower.
void qr_sort_reading_order(std::vector<QrFoundSymbol>* symbols) {
  struct Placed {
    float top;
    float bottom;
    float centre_x;
    float centre_y;
    size_t index;
  };
  std::vector<Placed> left;
  for (size_t i = 0; i < symbols->size(); ++i) {
    const QrDecodeDetails& d = (*symbols)[i].details;
    Placed p{d.corners[0][1], d.corners[0][1], 0.0f, 0.0f, i};
    for (int k = 1; k < 4; ++k) {
      p.top = std::min(p.top, d.corners[k][1]);
      p.bottom = std::max(p.bottom, d.corners[k][1]);
    }
    const Point c = centre_of(d.corners);
    p.centre_x = c.x;
    p.centre_y = c.y;
    left.push_back(p);
  }
  // The front element must be the topmost one, as it leads the next row. The split below keeps
  // this order in `rest`, so one sort is enough.
  std::stable_sort(left.begin(), left.end(),
                   [](const Placed& a, const Placed& b) { return a.top < b.top; });
  std::vector<QrFoundSymbol> ordered;
  ordered.reserve(symbols->size());
  while (!left.empty()) {
    const Placed lead = left.front();
    std::vector<Placed> row;
    std::vector<Placed> rest;
    for (const Placed& p : left) {
      (p.centre_y >= lead.top && p.centre_y <= lead.bottom ? row : rest).push_back(p);
    }
    if (row.empty()) row.push_back(lead);  // a centre outside its own extent: corners not finite
    std::stable_sort(row.begin(), row.end(),
                     [](const Placed& a, const Placed& b) { return a.centre_x < b.centre_x; });
    // Each index goes into one row only, so no symbol is moved from twice.
    for (const Placed& p : row) ordered.push_back(std::move((*symbols)[p.index]));
    // Nothing left the list, so the lead was put into the row by hand and still stands first in
    // `rest`. Without removing it the loop would not end and the lead would be output again.
    if (rest.size() == left.size()) rest.erase(rest.begin());
    left = std::move(rest);
  }
  *symbols = std::move(ordered);
}

QrOutcome qr_decode_symbols(const QrPicture& picture, const QrEntryOptions& options,
                            std::vector<QrFoundSymbol>* found) {
  found->clear();
  // The picture itself until the first symbol is lit, then a copy.
  QrPicture working;
  const QrPicture* current = &picture;
  QrOutcome last = QrOutcome::kNoFinderPatterns;
  // Every decode lights an area, so each finds a symbol not seen yet or one
  // lit too narrowly; the bound ends a picture whose symbol keeps coming back.
  const int most_decodes = 2 * options.max_symbols + 4;
  int again = 0;
  // With max_symbols = 1 the bound is 6 decodes, with 8 it is 20.
  for (int decodes = 0;
       decodes < most_decodes && static_cast<int>(found->size()) < options.max_symbols; ++decodes) {
    unsigned char* raw = nullptr;
    QrDecodeDetails details{};
    const QrDecodeResult result = qr_decode_picture(*current, options, &raw, &details);
    // Takes over the block at once, so that every way out of this pass frees it.
    const std::unique_ptr<unsigned char, decltype(&std::free)> block(raw, &std::free);
    if (result.length <= 0 || raw == nullptr) {
      // This outcome reaches the caller only if no symbol was found before; otherwise it just
      // marks the end of the search.
      last = result.outcome;
      break;
    }
    // Without finite corners there is no area to light, and the next decode would meet the same
    // picture again.
    if (!finite_corners(details.corners)) break;
    const Point centre = centre_of(details.corners);
    bool seen = false;
    for (const QrFoundSymbol& f : *found) {
      // Tested both ways, because a second read may place its corners differently and one area may
      // contain the other's centre without the reverse holding.
      if (inside(f.details.corners, centre) ||
          inside(details.corners, centre_of(f.details.corners))) {
        seen = true;
      }
    }
    if (!seen) {
      QrFoundSymbol symbol;
      symbol.bytes.assign(raw, raw + result.length);
      symbol.details = details;
      found->push_back(std::move(symbol));
      // Leaves before lighting, since no further decode will look at the picture.
      if (static_cast<int>(found->size()) >= options.max_symbols) break;
    }
    float lit[4][2];
    // A new symbol is lit with a margin of 1 module. One that comes back was lit too narrowly, so
    // its margin is 3 modules, then 5, then 7. The count runs over the whole picture and is not
    // reset for another symbol.
    enlarge(details, seen ? 3.0f + 2.0f * static_cast<float>(again) : 1.0f, lit);
    if (current == &picture) {
      // The caller's picture is const and is copied once, at the first lighting; a picture whose
      // first decode fails costs no copy.
      working = picture;
      current = &working;
    }
    qr_light_quad(&working, lit);
    if (seen) ++again;
  }
  qr_sort_reading_order(found);
  return found->empty() ? last : QrOutcome::kOk;
}

namespace {

QrPicture picture_from_view(const QrImageView& view, QrOutcome* outcome) {
  QrPicture picture;
  *outcome = qr_grey_from_view(view, &picture.grey);
  // The size is filled in only after a good conversion, so callers must look at the outcome before
  // they use the picture.
  if (*outcome == QrOutcome::kOk) {
    picture.width = view.width;
    picture.height = view.height;
  }
  return picture;
}

QrPicture picture_from_file(const char* path, bool tolerant, QrOutcome* outcome) {
  QrPicture picture;
  QrImage image{};
  qr_image_init(&image);
  *outcome = qr_load_path(&image, path, tolerant);
  if (*outcome == QrOutcome::kOk && image.grey != nullptr && image.width > 0 && image.height > 0) {
    const auto w = static_cast<size_t>(image.width);
    try {
      picture.grey.resize(w * static_cast<size_t>(image.height));
    } catch (const std::bad_alloc&) {
      // QrImage has no destructor, so its planes must be freed by hand before the exception goes
      // on.
      qr_image_free(&image);
      throw;
    }
    // The plane holds the bottom row first and QrPicture the top row first; this copy turns the
    // rows over.
    qr_plane_to_picture(qr_grey_view(image), picture.grey.data(), w);
    picture.width = image.width;
    picture.height = image.height;
  }
  qr_image_free(&image);
  return picture;
}

// The array handed to the caller: every block from malloc, released by
// qr_results_free.
QrStatus hand_out(std::vector<QrFoundSymbol>& found, QrResult** results, int* count) {
  // `found` must not be empty; decode_all returns earlier in that case. The zeroed entries keep
  // null pointers until they are filled.
  auto* array = static_cast<QrResult*>(std::calloc(found.size(), sizeof(QrResult)));
  if (array == nullptr) return QR_STATUS_OUT_OF_MEMORY;
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t n = found[i].bytes.size();
    // The extra zeroed byte ends the data like a C string; the length does not count it.
    auto* bytes = static_cast<unsigned char*>(std::calloc(n + 1, 1));
    if (bytes == nullptr) {
      // Frees the i entries already filled, and the array with them. The caller's pointers are set
      // only after the loop, so they keep the null and 0 that decode_all gave them.
      qr_results_free(array, static_cast<int>(i));
      return QR_STATUS_OUT_OF_MEMORY;
    }
    std::memcpy(bytes, found[i].bytes.data(), n);
    array[i].bytes = bytes;
    array[i].length = static_cast<int>(n);
    array[i].status = QR_STATUS_OK;
    array[i].details = found[i].details;
  }
  *results = array;
  *count = static_cast<int>(found.size());
  return QR_STATUS_OK;
}

// The common frame of the two entries below, which differ only in how `load` gets the picture. The
// results are cleared before the options are checked, so after a refusal of the options or a later
// failure the caller sees null and 0.
template <class Load>
QrStatus decode_all(const QrOptions* options, QrResult** results, int* count, Load&& load) {
  if (results == nullptr || count == nullptr) return QR_STATUS_INVALID_ARGUMENT;
  *results = nullptr;
  *count = 0;
  QrEntryOptions entry;
  if (!qr_entry_options(options, &entry)) return QR_STATUS_INVALID_ARGUMENT;
  try {
    QrOutcome read = QrOutcome::kOk;
    const QrPicture picture = load(entry, &read);
    if (read != QrOutcome::kOk) return qr_status_of(read);
    std::vector<QrFoundSymbol> found;
    const QrOutcome outcome = qr_decode_symbols(picture, entry, &found);
    if (found.empty())
      return qr_status_of(outcome == QrOutcome::kOk ? QrOutcome::kDataStream : outcome);
    return hand_out(found, results, count);
  } catch (const std::bad_alloc&) {
    return QR_STATUS_OUT_OF_MEMORY;
  }
}

}  // namespace

}  // namespace qrscan

// A caller should start from this struct rather than a zeroed one: a size of 0 is refused by
// qr_entry_options.
extern "C" QrOptions qr_options_default(void) {
  QrOptions options{};
  options.size = static_cast<int>(sizeof(QrOptions));
  options.profile = QR_PROFILE_TOLERANT;
  options.try_invert = 1;
  options.try_mirror = 1;
  options.try_downscale = 1;
  options.max_symbols = qrscan::kQrDefaultMaxSymbols;
  return options;
}

extern "C" int qr_decode_image(const QrImageView* image, const QrOptions* options,
                               unsigned char** out, QrDecodeDetails* details) {
  qrscan::QrEntryOptions entry;
  // Bad arguments are answered here because QR_STATUS_INVALID_ARGUMENT has no internal outcome
  // that qr_status_of could map to it.
  if (image == nullptr || out == nullptr || !qrscan::qr_entry_options(options, &entry)) {
    if (details != nullptr) {
      *details = QrDecodeDetails{};
      details->status = QR_STATUS_INVALID_ARGUMENT;
    }
    return 0;
  }
  qrscan::QrDecodeResult result;
  try {
    qrscan::QrOutcome converted = qrscan::QrOutcome::kOk;
    const qrscan::QrPicture picture = qrscan::picture_from_view(*image, &converted);
    result = converted != qrscan::QrOutcome::kOk
                 ? qrscan::QrDecodeResult{.outcome = converted}
                 : qrscan::qr_decode_picture(picture, entry, out, details);
  } catch (const std::bad_alloc&) {
    result = qrscan::QrDecodeResult{.outcome = qrscan::QrOutcome::kOutOfMemory};
  }
  // Runs after all attempts, so whatever a failed attempt left in the details is replaced by a
  // cleared record with the final status.
  if (result.length <= 0) qrscan::qr_fail_details(details, result.outcome);
  return result.length;
}

extern "C" QrStatus qr_decode_all_file(const char* path, const QrOptions* options,
                                       QrResult** results, int* count) {
  if (path == nullptr) return QR_STATUS_INVALID_ARGUMENT;
  return qrscan::decode_all(options, results, count,
                            [path](const qrscan::QrEntryOptions& entry, qrscan::QrOutcome* read) {
                              return qrscan::picture_from_file(path, entry.tolerant, read);
                            });
}

extern "C" QrStatus qr_decode_all_image(const QrImageView* image, const QrOptions* options,
                                        QrResult** results, int* count) {
  if (image == nullptr) return QR_STATUS_INVALID_ARGUMENT;
  return qrscan::decode_all(options, results, count,
                            [image](const qrscan::QrEntryOptions&, qrscan::QrOutcome* read) {
                              return qrscan::picture_from_view(*image, read);
                            });
}

// The count must be the one handed out with the array, as it decides how many byte blocks are
// freed.
extern "C" void qr_results_free(QrResult* results, int count) {
  if (results == nullptr) return;
  for (int i = 0; i < count; ++i) std::free(results[i].bytes);
  std::free(results);
}

// Joins the parts of one message in order of position, whatever their order in the array, and
// returns the length or 0. The first structured-append result fixes which message is joined, by
// its total and parity; results of other messages are passed over. A missing part, a position out
// of range or two different parts at one position make the join fail.
extern "C" int qr_join_structured_append(const QrResult* results, int count, unsigned char** out) {
  if (results == nullptr || out == nullptr || count < 1) return 0;
  const QrResult* first = nullptr;
  for (int i = 0; i < count && first == nullptr; ++i) {
    if (results[i].details.structured_append != 0) first = &results[i];
  }
  if (first == nullptr) return 0;
  const int total = first->details.sa_total;
  const int parity = first->details.sa_parity;
  // Here the total is the number of parts itself, so positions run from 0 to total - 1 and 16
  // parts just fill the array.
  if (total < 1 || total > 16) return 0;
  const QrResult* parts[16] = {};
  for (int i = 0; i < count; ++i) {
    const QrDecodeDetails& d = results[i].details;
    if (d.structured_append == 0 || d.sa_total != total || d.sa_parity != parity) continue;
    if (d.sa_position < 0 || d.sa_position >= total) return 0;
    const QrResult*& slot = parts[d.sa_position];
    if (slot != nullptr) {
      // The same part twice must be the same part.
      if (slot->length != results[i].length ||
          std::memcmp(slot->bytes, results[i].bytes, static_cast<size_t>(slot->length)) != 0) {
        return 0;
      }
      continue;
    }
    slot = &results[i];
  }
  size_t length = 0;
  unsigned xor_all = 0;
  for (int k = 0; k < total; ++k) {
    if (parts[k] == nullptr || parts[k]->bytes == nullptr || parts[k]->length < 0) return 0;
    length += static_cast<size_t>(parts[k]->length);
    // The parity covers the bytes of the entire message: parts holding 0x41 and 0x42 must carry a
    // parity of 0x03. As XOR does not depend on order, this proves the content but not the
    // sequence, which rests on the positions.
    for (int j = 0; j < parts[k]->length; ++j) xor_all ^= parts[k]->bytes[j];
  }
  // The length must also fit the int that is returned.
  if (static_cast<int>(xor_all) != parity || length == 0 || length > 0x7fffffff) return 0;
  // One zeroed byte more than the length, so the joined text is terminated too. The caller
  // releases the block with free.
  auto* block = static_cast<unsigned char*>(std::calloc(length + 1, 1));
  if (block == nullptr) return 0;
  size_t at = 0;
  for (int k = 0; k < total; ++k) {
    std::memcpy(block + at, parts[k]->bytes, static_cast<size_t>(parts[k]->length));
    at += static_cast<size_t>(parts[k]->length);
  }
  *out = block;
  return static_cast<int>(length);
}
