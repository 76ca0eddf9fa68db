// The tolerant decode: the strict run first, then further attempts on the same
// picture, each with a profile of its own and a picture transform.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qr_profile.h"
#include "core/qr_records.h"
#include "qrscan/qrscan.h"

namespace qrscan {

// How an attempt changes the picture before the run: upscaled by scale (1
// leaves it; bilinear, or each pixel repeated when nearest is set), its grey
// levels inverted, mirrored left to right, and framed by a light border pad
// source pixels wide. max_side skips the attempt for pictures whose longer
// side exceeds it (0: any size); median_retry runs the second,
// median-filtered run when the first fails. min_centres skips the attempt
// unless the runs before it in the same decode found at least that many
// finder centres in one location (0: always runs). bilevel_only skips it
// unless the picture holds at most two grey levels (a rendered symbol, not a
// photo). centres_below skips it when the runs before it found that many
// centres or more (0: always runs).
struct QrAttempt {
  const QrProfile* profile;
  int32_t scale;
  int32_t invert;
  int32_t mirror;
  int32_t max_side;
  int32_t median_retry;
  int32_t min_centres;
  int32_t pad;
  int32_t nearest;
  int32_t bilevel_only;
  int32_t centres_below;
};

// A plain grey picture, top row first, as the caller's pixels or a reader's
// plane turned back.
struct QrPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> grey;
};

// The attempts of the tolerant entry after the strict run, in order.
const QrAttempt* qr_tolerant_attempts(int* count);

// Runs one attempt on the picture; on success returns the byte count, stores
// the block in *out and the details (picture coordinates of the original
// picture) in *details when not null. When centres_seen is not null it
// receives the most finder centres one location of the attempt found.
int qr_decode_attempt(const QrPicture& picture, const QrAttempt& attempt, unsigned char** out,
                      QrDecodeDetails* details, int* centres_seen = nullptr);

// The picture as a transform of the attempt makes it: upscaled, inverted,
// mirrored, framed. Empty when the result would be too large.
QrPicture qr_transform_picture(const QrPicture& picture, const QrAttempt& attempt);

// Whether the picture holds at most two grey levels.
bool qr_picture_is_bilevel(const QrPicture& picture);

// The strict run on the decoder's loaded image; when it fails, the attempts on
// the picture as loaded (the strict run changes the planes, so the picture is
// taken before it).
int qr_decode_loaded_tolerant(QrDecoder* decoder, unsigned char** out, QrDecodeDetails* details);

}  // namespace qrscan
