// The plain records the stages of the decoder share: the grey image, the grid
// model, the grid-line table, the alignment grid, the symbol record and the
// decoder context, with their create / clear / free operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrscan {

// Room for the finest tile grid of the thresholds: 16 x 16 tiles.
inline constexpr int kQrMaxTilesPerSide = 16;

// Pixel (x, y) is byte y * width + x of a plane. Row 0 is the bottom row of the
// picture: every reader stores the last picture row first.
struct QrImage {
  int32_t width;
  int32_t height;
  uint8_t* grey;       // 0 black .. 255 white
  uint8_t* binary;     // 1 dark, 0 light
  int32_t tile_count;  // tiles per side of the threshold grid; 4 unless the options set it
  uint8_t tile_threshold[kQrMaxTilesPerSide * kQrMaxTilesPerSide];  // row-major
  int32_t rotated;
  float rot_sin;
  float rot_cos;
  float canvas_origin_x;
  float canvas_origin_y;
  int32_t orig_width;
  int32_t orig_height;
  // Whether the grey plane belongs to someone else, who keeps it for later
  // runs on the same picture: nothing frees it or writes into it, and a stage
  // that would change it takes a plane of its own first.
  bool grey_lent;
};

// Parameters of the image-to-module transform; see qr_build_transforms.
struct QrGridModel {
  float offset_x;
  float offset_y;
  float shear_x;
  float shear_y;
  float scale_x;
  float scale_y;
  float far_u_start;
  float far_u_end;
  float far_v_start;
  float far_v_end;
  float rotation_sin;
  float rotation_cos;
  float span;
  uint8_t use_rotation;
};

// One straight sampling line through two image points.
struct QrGridLine {
  float x0;
  float y0;
  float x1;
  float y1;
};

// Alignment-pattern centres of one symbol: node [k][i] sits at u = c[i], v = c[k].
struct QrAlignmentGrid {
  float module_pos[7][7][2];  // (v, u)
  float image_pos[7][7][2];   // (x, y)
  int32_t node_count;
};

// What the data stream announced besides its characters.
enum QrFnc1Mode : int32_t { QR_FNC1_NONE = 0, QR_FNC1_FIRST = 1, QR_FNC1_SECOND = 2 };

struct QrStreamInfo {
  int32_t eci;          // designator of the first ECI header, -1 when none
  int32_t eci_count;    // ECI headers seen
  int32_t sa_present;   // 1 when a structured-append header was read
  int32_t sa_position;  // 0..15
  int32_t sa_total;     // total symbols minus one, 0..15
  int32_t sa_parity;
  int32_t fnc1_mode;         // QrFnc1Mode
  int32_t fnc1_application;  // application indicator of FNC1 in second position
};

struct QrSymbol {
  int32_t version;
  int32_t ec_level;  // 0..3 in the order L, M, Q, H
  int32_t mask;
  int32_t total_codewords;
  int32_t erasure_count;
  int32_t read_pos;
  int32_t data_capacity;
  int32_t data_length;
  std::vector<uint8_t> matrix;     // size * stride bytes: 0 light, 1 dark, 2 erased
  std::vector<uint8_t> codewords;  // total_codewords + 1 bytes
  std::vector<int32_t> erasures;   // total_codewords + 1 flags
  std::vector<uint8_t> data;       // data_capacity bytes
  int32_t size;
  int32_t stride;
  float finder_tl[2];
  float finder_bl[2];
  float finder_tr[2];
  float skew_segment[4];
  float down_y;
  float down_x;
  int32_t version_estimate;
  int32_t finder_width_tl;
  int32_t finder_width_bl;
  int32_t finder_width_tr;
  float module_size;
  int32_t finder_count;
  QrGridModel grid_model;
  float image_to_module[9];
  float module_to_image[9];
  int16_t centre_polarity;
  int32_t alignment_ok;
  QrStreamInfo stream;
};

// Observer called by the module sampler for every sample inside the image; the
// low byte of value is the sampled binary value.
using QrSampleHook = void (*)(const QrImage* image, QrSymbol* symbol, int32_t x, int32_t y,
                              uint32_t value);

inline constexpr int kQrResultCapacity = 16;
inline constexpr int kQrGridCapacity = 44100;

// The sampling lines of one read: a grid builder lays them, the line-grid
// sampler reads them (see grid/qr_grid.h for the slot layout). The slots are
// left as the allocation leaves them: the builders write every slot the
// sampler reads for the version before it reads them, and filling 700 KB
// would cost more than a small picture's whole decode.
struct QrGridTable {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t lines = 0;
  QrSampleHook sample_hook = nullptr;
  QrGridLine slots[kQrGridCapacity];
};

// The context of one decode: the working image and the result list.
struct QrDecoder {
  int32_t in_use = 0;
  int32_t result_count = 0;
  QrSymbol results[kQrResultCapacity]{};
  QrImage image{};
};

// Grey image record.
int qr_image_init(QrImage* image);
int qr_image_free(QrImage* image);
void qr_grey_at(uint8_t* out, const QrImage* image, int32_t x, int32_t y);

// Symbol record.
void qr_symbol_clear(QrSymbol* symbol);
void qr_symbol_free(QrSymbol* symbol);

// Decoder context: one zero-filled block, null when memory is short.
QrDecoder* qr_decoder_create();
void qr_decoder_destroy(QrDecoder** decoder);
void qr_decoder_clear_results(QrDecoder* decoder);
QrSymbol* qr_decoder_result(QrDecoder* decoder, int index);
// Moves the symbol into the list, which then owns its buffers. Returns the
// new result count, or 0 when the list is full (the symbol is left as it was).
int qr_decoder_append(QrDecoder* decoder, QrSymbol* symbol);

}  // namespace qrscan
