// Reading a symbol from the grey plane: a projective map that starts from the
// three finder centres and is refitted on every alignment pattern a template
// search finds near where the map puts it. The modules are then read with
// qr_sample_modules_grey.
#pragma once

#include "core/qr_records.h"
#include "grid/qr_homography.h"

// Bilinear grey level at plane point (x, y); -1 when the point lies outside
// the pixel centres of the plane or is not finite.
float qr_grey_bilinear(const QrImage* image, float x, float y);

// Correlation, from -1 to 1, of the grey levels at the 5 x 5 module centres
// around module (u, v) through the map with an alignment pattern centred
// there (dark centre, light ring, dark ring); -2 when a centre lies outside
// the plane or the samples are all alike.
float qr_alignment_correlation(const QrImage* image, const QrHomography& map, float u, float v);

// Least correlation at which a searched alignment pattern joins the fit.
inline constexpr float kQrAlignmentMinCorrelation = 0.6f;

// Fits the map to the symbol's three finder centres, then visits the
// alignment patterns of symbol->version nearest the finders first: each is
// searched within 2.5 modules of where the current map puts it (within 5
// when nothing matches there and no pattern has joined yet), and joins the
// fit, which is solved again, when its best correlation reaches
// kQrAlignmentMinCorrelation. Returns how many patterns joined, or -1 when no
// map fits the finders or the version is not 1 to 40.
int qr_fit_refined_homography(const QrImage* image, const QrSymbol* symbol, QrHomography* out);
