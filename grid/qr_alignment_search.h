// The search for an alignment pattern on the grey plane around where a map
// puts it: near, for each pattern of the grey read's refitted map, and wide,
// for symbols whose perspective puts the pattern several modules away from
// where a map through the three finder centres alone predicts it.
#pragma once

#include "core/qr_geometry.h"
#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

// The alignment template of 5 x 5 modules (dark outer ring, light inner ring,
// dark centre) centred at c, one module du along u and dv along v, on the grey
// plane: returns the mean grey of its light positions minus that of its dark
// ones, and in *agree how many of the 25 positions lie on their side of the
// level midway between the two means. Returns -1 when a position lies outside
// the plane.
float qr_alignment_contrast(const QrImage* image, QrPoint c, QrPoint du, QrPoint dv, int* agree);

// Least contrast, in grey levels, of an alignment pattern the readers accept
// from the search below, and how many of its 25 template positions must agree:
// where the map's module steps are a fifth off, as those of a map through the
// finders alone are under a keystone, some outer positions fall on the wrong
// side.
inline constexpr float kQrAlignmentMinContrast = 30.0f;
inline constexpr int kQrAlignmentMinAgree = 21;

// Searches the centres within reach modules of map(u, v), a quarter module
// apart (at least a pixel), for the template centre of most contrast among
// those where at least min_agree positions agree, the contrast weighed down
// with the distance from the prediction so that of two like patterns the
// nearer wins; then finer steps around that centre, down to a quarter pixel,
// for the most contrast, unweighed. The module steps are those of the map at
// (u, v). Returns 1 and the centre in *out, or 0 when no position reaches
// min_contrast grey levels.
int qr_search_alignment(const QrImage* image, const QrHomography& map, float u, float v,
                        float reach, float min_contrast, int min_agree, QrPoint* out);

}  // namespace qrscan
