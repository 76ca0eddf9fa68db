// Symbol frame fitting: the projective model of a symbol from its three finder
// patterns, the outer edges beside them and the two far edges.
#pragma once

#include "core/qr_records.h"

namespace qrscan {

// Fits grid_model and both transforms of the symbol at its version estimate:
// the corner beside the top-left finder from the finders' outer edges, then
// the two far edges.
void qr_fit_frame(const QrImage* image, QrSymbol* symbol);

// Trace the last module row (v = span), respectively the last module column
// (u = span), in the binary picture and set the two keystone fields of that
// edge. Return 1 when the model changed (and the transforms were rebuilt), 0
// when it was left as it was.
int qr_fit_far_v_edge(QrSymbol* symbol, const QrImage* image);
int qr_fit_far_u_edge(QrSymbol* symbol, const QrImage* image);

}  // namespace qrscan
