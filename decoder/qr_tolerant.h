// The tolerant decode: the strict run first, then further attempts on the same
// picture, each with options of its own, a picture transform and a gate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/qr_options.h"
#include "core/qr_records.h"
#include "decoder/qr_decode_run.h"
#include "qrscan/qrscan.h"

namespace qrscan {

// How an attempt changes the picture before the run: upscaled by scale (1
// leaves it; bilinear, or each pixel repeated when nearest is set), its grey
// levels inverted, mirrored left to right, and framed by a light border pad
// source pixels wide.
struct QrTransform {
  int32_t scale = 1;
  bool nearest = false;
  bool invert = false;
  bool mirror = false;
  int32_t pad = 0;
};

// What a picture must look like for an attempt to run on it.
enum class QrLook : uint8_t {
  kAny,
  // Three corners (inverted first when the attempt inverts) darker than the
  // middle of the grey range, whose diagonals cross a finder pattern, as the
  // finders of a symbol cut out to its own edge make them.
  kCutOut,
  // Of at most two grey levels, rendered rather than photographed, with
  // finder patterns of a pixel per module, too small for the run scan.
  kPixelFinders,
  // Rows and columns of its binary plane (inverted first when the attempt
  // inverts) cross finder patterns of a module of a few pixels
  // (qr_find_small_finders), too small for the run scan to find at the
  // picture's own size.
  kSmallFinders,
};

// When an attempt runs, from what the runs before it in the same decode
// found and the picture itself. Zero fields do not gate.
struct QrGate {
  // Runs only when the runs before it found at least this many finder
  // centres in one location.
  int32_t min_centres = 0;
  // Skipped when the runs before it found this many centres or more.
  int32_t centres_below = 0;
  // Runs only when the runs on the picture as it is found at least this many
  // finder centres: the rows on the inverted picture, whose own centre count
  // starts from nothing.
  int32_t min_upright_centres = 0;
  // Skipped for pictures whose longer side exceeds it.
  int32_t max_side = 0;
  // Skipped for pictures whose longer side is at most this.
  int32_t min_side = 0;
  // Runs only when a run before it refused three finder patterns for their
  // light cores: a symbol printed light on dark shows its finders so.
  bool light_cores_only = false;
  // With light_cores_only, runs also when no run on the picture as it is
  // accepted a triple of finders: the light modules of a light-on-dark
  // symbol often hide its finders' light cores from the run scan, while a
  // picture that showed an accepted triple holds a symbol printed dark on
  // light.
  bool or_no_upright_triple = false;
  QrLook look = QrLook::kAny;
};

// One attempt of the tolerant decode: a run with its own options on the
// transformed picture, when the gate lets it.
struct QrAttempt {
  const char* name = "";
  QrDecodeOptions options;
  QrTransform transform;
  QrGate gate;
};

// A plain grey picture, top row first, as the caller's pixels or a reader's
// plane turned back.
struct QrPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> grey;
};

// The attempts of the tolerant entry after the strict run, in order.
std::span<const QrAttempt> qr_tolerant_attempts();

// What the runs before an attempt found.
struct QrGateEvidence {
  // Finder centres at most in one location, by the runs on the picture as
  // the attempt sees it (inverted or not).
  int32_t centres = 0;
  // The same by the runs on the picture as it is.
  int32_t upright_centres = 0;
  // Whether a run refused a triple for its light cores.
  bool light_cores = false;
  // Whether a run on the picture as it is accepted a triple.
  bool upright_triple = true;
  // Whether the attempt inverts the picture.
  bool inverted = false;
};

// Whether the gate lets an attempt run on the picture after runs that found
// what `seen` holds.
bool qr_gate_opens(const QrGate& gate, const QrPicture& picture, const QrGateEvidence& seen);

// Runs one attempt on the picture, whatever its gate says; on success stores
// the block in *out and the details (picture coordinates of the original
// picture) in *details when not null.
QrDecodeResult qr_decode_attempt(const QrPicture& picture, const QrAttempt& attempt,
                                 unsigned char** out, QrDecodeDetails* details);

// The picture as the transform makes it: upscaled, inverted, mirrored,
// framed. Empty when the result would be too large.
QrPicture qr_transform_picture(const QrPicture& picture, const QrTransform& transform);

// Whether the picture holds at most two grey levels.
bool qr_picture_is_bilevel(const QrPicture& picture);

// Whether at least three rows and three columns of a picture of at most two
// grey levels cross a finder pattern of a pixel per module: dark, light,
// dark, light and dark runs of 1, 1, 3, 1 and 1 pixels.
bool qr_picture_has_pixel_finders(const QrPicture& picture);

// Whether at least three of the picture's corners are darker (with
// `inverted`, lighter) than the middle of its grey range.
bool qr_picture_has_finder_corners(const QrPicture& picture, bool inverted);

// Whether rows and columns of the picture's binary plane (on the tile
// thresholds; light and dark swapped with `inverted`) cross finder patterns
// of a module of a few pixels (qr_find_small_finders).
bool qr_picture_has_small_finders(const QrPicture& picture, bool inverted);

// Whether the diagonals from at least three of the picture's corners inward
// begin with dark, light, dark, light and dark runs (light and dark swapped
// with `inverted`, the grey range split at its middle) in the proportions
// 1 : 1 : 3 : 1 : 1 of a finder pattern, each within half a module.
bool qr_picture_has_diagonal_finders(const QrPicture& picture, bool inverted);

// The mechanisms of the attempts a caller may switch off: the rows on the
// inverted picture (light-on-dark symbols) and the transposed read of every
// attempt (mirror images).
struct QrTolerantSwitches {
  bool invert = true;
  bool mirror = true;
};

// The attempt as the switches leave it: its transposed read off without
// `mirror`.
QrAttempt qr_switched_attempt(const QrAttempt& attempt, const QrTolerantSwitches& switches);

// The attempts the switches leave, except those that enlarge the picture and
// without the repair after a failed location, on a picture (rows in plane
// order, bottom row first) whose longer side is above 1500 pixels, halved
// until it is at most that; `light_cores` and `upright_triple` as for the
// gates. On a decode the details are in the pixels of the picture; a result
// of length 0 when none decodes or the picture is not that large.
QrDecodeResult qr_decode_reduced(const uint8_t* plane, int32_t width, int32_t height,
                                 bool light_cores, bool upright_triple,
                                 const QrTolerantSwitches& switches, unsigned char** out,
                                 QrDecodeDetails* details);

// Pixels the caller keeps for the whole decode, top row first, row_stride
// bytes apart, from which the decoder's image was loaded.
struct QrGreySource {
  const unsigned char* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t row_stride = 0;
};

// The strict run on the decoder's loaded image; when it fails, the attempts on
// the picture as loaded, those the switches leave. Without a source the
// decode takes the grey plane over and lends it to the strict run; with one,
// the strict run works on the plane as the strict entries do, and the picture
// for the attempts is made again from the source once the strict run's planes
// are released, so no more than two picture-sized planes live during the
// strict run. Each attempt borrows that picture and makes planes of its own
// only where it changes the picture. A picture whose longer side is above
// 1500 pixels gets, before the strict run, the attempts on its reduced copy
// (qr_decode_reduced), then looks at full size that borrow the loaded image's
// planes: the strict run's first pass without its repair and median retry,
// the windowed run without the repair and the finder corners (in this order
// where the reduced copy showed three finder centres in one location; the
// strict pass last otherwise), and where a run before saw light cores, the
// finder corners on an inverted copy of its own. Where
// none of them decodes and none found finder centres enough for a symbol,
// the decode ends there; otherwise the strict run and the attempts at full
// size follow. An image whose grey plane is lent already gets the strict run
// alone.
QrDecodeResult qr_decode_loaded_tolerant(QrDecoder* decoder, unsigned char** out,
                                         QrDecodeDetails* details,
                                         const QrTolerantSwitches& switches = {},
                                         const QrGreySource* source = nullptr);

}  // namespace qrscan
