// A wide search for an alignment pattern on the grey plane, for symbols whose
// perspective puts the pattern several modules away from where a map through
// the three finder centres alone predicts it.
#pragma once

#include "core/qr_geometry.h"
#include "core/qr_records.h"
#include "grid/qr_grey_read.h"
#include "grid/qr_homography.h"

// The alignment template of 5 x 5 modules (dark outer ring, light inner ring,
// dark centre) centred at c, one module du along u and dv along v, on the grey
// plane: returns the mean grey of its light positions minus that of its dark
// ones, and in *agree how many of the 25 positions lie on their side of the
// level midway between the two means. Returns -1 when a position lies outside
// the plane.
float qr_alignment_contrast(const QrImage* image, QrPoint c, QrPoint du, QrPoint dv, int* agree);

// Searches the centres within reach modules of map(u, v), a quarter module
// apart (at least a pixel), then finer steps around the best down to a
// quarter pixel, for the template centre of most contrast among those where
// at least min_agree positions agree; the contrast is weighed down with the
// distance from the prediction, so that of two like patterns the nearer wins.
// The module steps are those of the map at (u, v). Returns 1 and the centre in
// *out, or 0 when no position reaches min_contrast grey levels.
int qr_search_alignment(const QrImage* image, const QrHomography& map, float u, float v,
                        float reach, float min_contrast, int min_agree, QrPoint* out);
