// Finder location: the 1:1:3:1:1 run scan over the binary plane, the chaining
// of run segments into groups, the crossing centres, the choice and labelling
// of three finder patterns, their widths, the version estimate and the version
// information blocks.
//
// All geometry is in the plane frame: x the column, y the row index, row 0 the
// picture's bottom row. Top-left, bottom-left and top-right name the finder
// patterns as they stand in that frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qr_geometry.h"
#include "core/qr_options.h"
#include "core/qr_outcome.h"
#include "core/qr_records.h"

namespace qrscan {

inline constexpr int kQrSegmentCapacity = 6000;
// Half the segment capacity, so the chain list can never fill before the
// segment list does: the data area of a large symbol yields hundreds of
// finder-like chains, and the finder chains of the column pass come last.
inline constexpr int kQrGroupCapacity = kQrSegmentCapacity / 2;
// Live centre capacity of the strict profile; the list reserves kQrCentreSlots.
inline constexpr int kQrCentreCapacity = QrLocateOptions{}.centre_capacity;

// Chain marks of a run segment.
inline constexpr uint8_t kQrMarkFree = 0;
inline constexpr uint8_t kQrMarkChain = 'n';  // member of the chain being built
inline constexpr uint8_t kQrMarkTaken = 'r';  // taken by an accepted chain

// Single-precision constants of the run and width arithmetic.
inline constexpr float kQrInv255 = 0.003921569f;
inline constexpr float kQrInv7 = 0.14285715f;
inline constexpr float kQrInv14 = 0.071428575f;

// One line across five runs of finder proportion: horizontal (y0 == y1) from
// the row pass, vertical (x0 == x1) from the column pass. Ends are sub-pixel.
struct QrRunSegment {
  float x0;
  float y0;
  float x1;
  float y1;
  uint8_t mark;
};

// An accepted chain: its representative segment and its length in segments,
// kept modulo 256.
struct QrRunGroup {
  float x0;
  float y0;
  float x1;
  float y1;
  uint8_t run_count;
};

struct QrFinderCentre {
  float x;
  float y;
  float length;  // whole pixels: the later of the two crossing representatives
  int32_t run_count;
};

// Working record of one finder-location attempt. Fixed capacities; an
// overflowing list drops the newcomer.
struct QrFinderSearch {
  float runs[5];  // circular: slot run_index holds the run being measured
  int32_t run_index;
  float down_y;  // unit vector from the top-left to the bottom-left centre
  float down_x;
  int32_t segment_count;
  int32_t group_count;
  int32_t centre_count;
  QrRunSegment segments[kQrSegmentCapacity];
  QrRunGroup groups[kQrGroupCapacity];
  QrFinderCentre centres[kQrCentreSlots];
  float finder_widths[3];   // top-left, bottom-left, top-right
  float module_bl;          // finder_widths[1] / 7
  float module_tr;          // finder_widths[2] / 7
  float skew_segment[4];    // start x, start y, end x, end y
  QrLocateOptions options;  // the strict profile's after qr_finder_search_init
  int32_t light_triples;    // triples refused for their light cores
};

// Three labelled finder patterns and what they tell of the symbol: the
// centres, the direction from the top-left to the bottom-left centre, the
// widths, the module size and the version estimate. After a failed attempt
// only the first three centres (zero where there are fewer), the skew
// segment and the centre count are set.
struct QrFinderSet {
  float finder_tl[2] = {};
  float finder_bl[2] = {};
  float finder_tr[2] = {};
  float skew_segment[4] = {};
  float down_y = 0.0f;
  float down_x = 0.0f;
  int32_t version_estimate = 0;
  int32_t finder_width_tl = 0;
  int32_t finder_width_bl = 0;
  int32_t finder_width_tr = 0;
  float module_size = 0.0f;
  int32_t finder_count = 0;
};

// The located symbol a read starts from: the set's fields, every other field
// zero.
QrSymbol qr_symbol_from(const QrFinderSet& set);

// What finder location hands on: the accepted finder sets in the order of the
// choice. When there is none, `failed` holds what the attempt left. `centres`
// is the centre count of the attempt, 3 once a set was found.
struct QrFinderSets {
  QrOutcome outcome = QrOutcome::kNoFinderPatterns;
  std::vector<QrFinderSet> sets;
  QrFinderSet failed{};
  int32_t centres = 0;
  // Whether a triple was refused for light cores: three finder patterns
  // printed light on dark.
  bool light_cores = false;
};

// Entry point: the finder sets options.choice asks for. The outcome is kOk
// with at least one set; kNoFinderPatterns with fewer than three centres,
// kNoAcceptedTriple when no three of them pass the triangle test, can be
// labelled and have dark cores (light ones are patterns printed light on
// dark), kVersion when the accepted ones yield no version from 1 to 40.
QrFinderSets qr_locate_finder_sets(QrDecoder* decoder, const QrLocateOptions& options);

// The first triangle's set alone: 1 when three finder patterns and a version
// were found, else 0. On every attempt the symbol receives the first three
// centres, the skew segment and the centre count; on success also the
// labelled geometry, the widths, the module size and the version
// (version_estimate).
int qr_locate_finders(QrDecoder* decoder, QrSymbol* symbol,
                      const QrLocateOptions& options = QrLocateOptions{});

// Run scan. The init also puts the strict options into the record.
void qr_finder_search_init(QrFinderSearch* search);
// The same for everything but the entries of the three lists, which every
// stage reads only below their counts: a fresh attempt needs no 180 KB fill.
void qr_finder_search_reset(QrFinderSearch* search);
void qr_scan_finder_runs(QrDecoder* decoder, QrFinderSearch* search);
// Returns 0 and stores nothing when the list is full.
int qr_add_run_segment(QrFinderSearch* search, const QrRunSegment& segment);
// x after n additions of 1.0f, one at a time in single precision.
float qr_add_unit_steps(float x, int n);
// The same for a start of 0 up to 2^24 and n >= 0, as the scan adds them
// from a run's start.
float qr_unit_steps_from_start(float start, int n);
// Ratio test of the five current runs, oldest first, against 1:1:3:1:1.
int qr_runs_match_finder(const QrFinderSearch* search);

// Segment helpers.
int qr_segment_is_horizontal(const QrSegment& s);
int qr_segment_is_vertical(const QrSegment& s);
QrPoint qr_segment_midpoint(const QrSegment& s);
int qr_segments_near(const QrSegment& a, const QrSegment& b);
int qr_segments_cross(const QrSegment& a, const QrSegment& b);
int qr_segments_apart(const QrSegment& last, const QrSegment& s);

// Grouping and centres.
void qr_group_run_segments(QrFinderSearch* search);
// Returns 0 and changes nothing when the group list is full; otherwise clears
// the segment's mark and appends it as a representative.
int qr_add_run_group(QrFinderSearch* search, QrRunSegment* segment, int chain_length);
// A centre candidate at every crossing of a horizontal and a vertical
// representative, groups taken pairwise in list order.
void qr_build_finder_centres(QrFinderSearch* search);
// Merges into the first centre closer than 5 pixels on both axes, or appends.
// Returns 0 when the list is full.
int qr_add_finder_centre(QrFinderSearch* search, QrPoint point, float length, int run_count);

// Choice of three and labelling.
void qr_pick_finder_centres(QrFinderSearch* search);
// Orders by descending run_count.
int qr_compare_centre_runs(const QrFinderCentre& a, const QrFinderCentre& b);
int qr_is_finder_triangle(QrPoint a, QrPoint b, QrPoint c);
// The triangle test of the options: the isosceles test with their bounds, or
// the perspective test's bounds on the corner angle (the corner faces the
// longest side), on the ratio of the two legs and on the ratio of the largest
// to the smallest finder size.
int qr_is_finder_triangle_in(const QrLocateOptions& options, const QrFinderCentre& a,
                             const QrFinderCentre& b, const QrFinderCentre& c);
// 0 unless exactly three centres are held; otherwise slots 0, 1, 2 become the
// top-left, bottom-left and top-right centres and down_x / down_y are set.
int qr_order_finders(QrFinderSearch* search);

// Widths, version estimate and version information.
void qr_measure_finder_widths(QrDecoder* decoder, QrFinderSearch* search);
// The estimate may be 0 or negative; 0 also when the quotient is not finite.
int qr_estimate_version(const QrFinderSearch* search);
// Version 7..40 from the two version information blocks, or -1.
int qr_read_version_info(QrDecoder* decoder, const QrFinderSearch* search);
// The version of the first codeword within distance 3 of the 18 sample bits,
// or -1; always reports the smallest distance and the first version reaching it.
int qr_match_version_info(const uint8_t bits[18], int* best_distance, int* best_version);

}  // namespace qrscan
