// Sampling grid: straight lines through the module rows (family A, constant
// v) and module columns (family B, constant u) of a symbol, laid into the
// read's grid table by one builder per version class.
//
// Versions 1 to 13: region R = r * grid_cols + c owns slots 2RL .. 2RL + 2L - 1
// (L = grid_lines): slot 2RL + j is family-A line j, slot 2RL + L + i family-B
// line i, counted from the region's first row and column.
// Versions 14 to 40: lines are indexed by their coordinate in the symbol; see
// qr_grid_line_index.
#pragma once

#include "core/qr_geometry.h"
#include "core/qr_records.h"
#include "core/qr_tables.h"

namespace qrscan {

enum QrGridFamily : int { QR_FAMILY_A = 0, QR_FAMILY_B = 1 };

// Regions per axis of versions 14 to 40 (the alignment coordinate count minus
// one); 0 for any other version.
int qr_region_count(int version);

// First module row (or column) of region k, and its number of modules, for
// versions 14 to 40; qr_region_modules is 0 for a region the version lacks.
int qr_region_first(int version, int k);
int qr_region_modules(int version, int k);

// Slot of the version 14 to 40 layout: family A, row first_v(r) + k cut to
// region column c, is c * size + first_v(r) + k; family B, column first_u(c) +
// k cut to region row r, is (m + r) * size + first_u(c) + k. -1 for a version
// below 14 or above 40.
int qr_grid_line_index(int version, int r, int c, QrGridFamily family, int k);

// Four-point fit: o, pu and pv become (0, 0), (span, 0) and (0, span); pd is
// pulled toward (span, span) with the keystone terms. Rebuilds the transforms.
void qr_fit_grid_model4(QrSymbol* symbol, QrPoint o, QrPoint pu, QrPoint pv, QrPoint pd,
                        float span);

// The line grid of a frame at its version: from version 2 on the frame is
// fitted and its alignment patterns located into *alignment
// (qr_locate_alignment), then the builder of the version class lays the lines
// into the table. Nothing of it fails; the sampler reads what it laid.
void qr_lay_line_grid(const QrImage* image, QrSymbol* frame, QrAlignmentGrid* alignment,
                      QrGridTable* table);

// The builders, by version class. None of them fails.
void qr_grid_build_v1(QrSymbol* symbol, const QrImage* image, QrGridTable* table);
void qr_grid_build_v2_6(QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table);
void qr_grid_build_v7_13(QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table);
void qr_grid_build_v14_40(const QrSymbol* symbol, QrAlignmentGrid* grid, QrGridTable* table);

}  // namespace qrscan
