// The function-module test and the removal of the data mask. Positions are
// those of the printed symbol: x the column, y the row, module (x, y) at
// matrix[x * stride + y].
#pragma once

#include "core/qr_records.h"

// 1 when (x, y) belongs to a finder (with separator and format modules), a
// timing pattern, a version information block or an alignment pattern of the
// grid (null: none), else 0.
int qr_is_function_module(const QrSymbol* symbol, int x, int y, const QrAlignmentGrid* grid);

// Inverts every data module where the symbol's mask pattern holds; erased
// modules (2) stay erased, and a mask outside 0..7 inverts nothing. The return
// value carries no meaning.
int qr_unmask(QrSymbol* symbol, const QrAlignmentGrid* grid);
