// Reading a symbol from the grey plane: a projective map that starts from the
// three finder centres and is refitted on every alignment pattern the
// template search (qr_search_alignment) finds near where the map puts it. The
// modules are then read with qr_sample_modules_grey.
#pragma once

#include "core/qr_records.h"
#include "grid/qr_homography.h"

namespace qrscan {

// Fits the map to the symbol's three finder centres, then visits the
// alignment patterns of symbol->version nearest the finders first: each is
// searched within 2.5 modules of where the current map puts it (within 5
// when nothing is found there and no pattern has joined yet) with the
// thresholds kQrAlignmentMinContrast and kQrAlignmentMinAgree, and joins the
// fit, which is solved again, when it is found. Returns how many patterns
// joined, or -1 when no map fits the finders or the version is not 1 to 40.
int qr_fit_refined_homography(const QrImage* image, const QrSymbol* symbol, QrHomography* out);

}  // namespace qrscan
