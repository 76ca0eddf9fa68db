// Reading a symbol from the grey plane: a projective map that starts from the
// three finder centres and is refitted on every alignment pattern a template
// search finds near where the map puts it, and a module sampler that decides
// each module against the mean grey level of the modules around it.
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

// Allocates and fills symbol->matrix as the other samplers do (0 light, 1
// dark, 2 erased): the grey level of a module is the bilinear level at its
// mapped centre, and the module is dark when that level is below the mean
// level of the modules within three rows and columns of it. A module whose
// centre lies outside the plane is erased and takes no part in the means. Returns 0 when
// the version is not 1 to 40 or memory is short.
int qr_sample_modules_grey(const QrImage* image, QrSymbol* symbol, const QrHomography& map);
