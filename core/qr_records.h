// The plain records the stages of the decoder share: the grey image and its
// picture view, the grid model, the grid-line table, the alignment grid, the
// located symbol, the values the reading stages hand on (module grid, format,
// codewords, corrected blocks, decoded data) and the decoder context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrscan {

// Room for the finest tile grid of the thresholds: 16 x 16 tiles.
inline constexpr int kQrMaxTilesPerSide = 16;

// Pixel (x, y) is byte y * width + x of a plane. Row 0 is the bottom row of the
// picture: every copy between a picture and a plane goes through QrPlaneView.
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

// A plane seen as the picture it holds, whose rows run from the top. A plane
// keeps the picture's bottom row as its row 0, and the stages work in plane
// coordinates: finder location scans the rows from row 0, so of two equal
// candidates the one nearer the picture's bottom wins, and the positions,
// truncations and tilts of the geometry are those of the plane. Turning the
// plane over would change those tie-breaks and roundings and with them
// results, so the order stays and only these accessors know of it.
struct QrPlaneView {
  uint8_t* plane = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  // Row y of the picture, counted from its top.
  uint8_t* picture_row(int32_t y) const {
    return plane + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
  }
  // The picture's y of a plane's y, and the plane's of the picture's.
  float picture_y(float y) const { return static_cast<float>(height - 1) - y; }
};

inline QrPlaneView qr_grey_view(const QrImage& image) {
  return {.plane = image.grey, .width = image.width, .height = image.height};
}

// Copies a picture of the view's size, top row first with rows row_stride
// bytes apart, into the plane, and the plane out into such a picture.
void qr_plane_from_picture(const QrPlaneView& view, const uint8_t* pixels, size_t row_stride);
void qr_plane_to_picture(const QrPlaneView& view, uint8_t* pixels, size_t row_stride);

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

// A located symbol and the geometry fitted to it: the finder set it came
// from, the version read at, the grid model and the transforms between
// picture and module coordinates. The sampled modules and everything read from
// them are values of their own (QrModuleGrid and after).
struct QrSymbol {
  int32_t version;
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
};

// The module value of a centre outside the picture.
inline constexpr uint8_t kQrErasedModule = 2;

// The sampled modules of one symbol: module (x, y) of the printed symbol, x the
// column and y the row, at modules[x * stride + y]; 0 light, 1 dark, 2 erased.
// A sampler fills it at size * size modules from the version; a grid of size
// 0 holds nothing.
struct QrModuleGrid {
  int32_t version = 0;
  int32_t size = 0;
  int32_t stride = 0;
  std::vector<uint8_t> modules;

  uint8_t& at(int x, int y) {
    return modules[static_cast<size_t>(x) * static_cast<size_t>(stride) + static_cast<size_t>(y)];
  }
  uint8_t at(int x, int y) const {
    return modules[static_cast<size_t>(x) * static_cast<size_t>(stride) + static_cast<size_t>(y)];
  }
  bool any_erased() const {
    const size_t cells =
        static_cast<size_t>(size < 0 ? 0 : size) * static_cast<size_t>(stride < 0 ? 0 : stride);
    for (size_t k = 0; k < cells && k < modules.size(); ++k) {
      if (modules[k] == kQrErasedModule) return true;
    }
    return false;
  }
};

// What the format information says, with the version the grid was sampled at.
struct QrFormat {
  int32_t version = 0;
  int32_t ec_level = 0;  // 0..3 in the order L, M, Q, H
  int32_t mask = 0;
};

// The codewords of the unmasked modules in the order of the walk, with one
// erasure flag per codeword. Both buffers hold total_codewords + 1 slots: the
// last takes the flag of the remainder bits.
struct QrCodewords {
  int32_t total_codewords = 0;
  int32_t erasure_count = 0;  // erased modules met by the walk
  std::vector<uint8_t> codewords;
  std::vector<int32_t> erasures;
};

// The codewords after correction, the data codewords of every block first, in
// block order (total_codewords + 1 bytes); `corrected` is what the correction
// reports: for a single block the positions it corrected, else 1.
struct QrCorrectedBlocks {
  int32_t version = 0;
  int32_t ec_level = 0;
  int32_t total_codewords = 0;
  int32_t corrected = 0;
  std::vector<uint8_t> codewords;
};

// What the data stream announced besides its characters.
enum QrFnc1Mode : int32_t { QR_FNC1_NONE = 0, QR_FNC1_FIRST = 1, QR_FNC1_SECOND = 2 };

struct QrStreamInfo {
  int32_t eci = -1;         // designator of the first ECI header, -1 when none
  int32_t eci_count = 0;    // ECI headers seen
  int32_t sa_present = 0;   // 1 when a structured-append header was read
  int32_t sa_position = 0;  // 0..15
  int32_t sa_total = 0;     // total symbols minus one, 0..15
  int32_t sa_parity = 0;
  int32_t fnc1_mode = QR_FNC1_NONE;  // QrFnc1Mode
  int32_t fnc1_application = 0;      // application indicator of FNC1 in second position
};

// The bytes of a data stream and its headers.
struct QrDecodedData {
  std::vector<uint8_t> bytes;
  QrStreamInfo stream;
};

// A decoded symbol as the decode hands it out: where it lay, how it was
// encoded, the erased modules the codeword walk met, and its data.
struct QrDecodedSymbol {
  QrSymbol frame{};
  QrFormat format;
  int32_t erasure_count = 0;
  QrDecodedData data;
  // The outer corners in the plane, in the order of qr_symbol_corners, when a
  // map fitted to points all over the symbol placed them; otherwise the frame's
  // finder centres do, which miss the far corner under perspective.
  bool has_outer_corners = false;
  float outer_corners[4][2] = {};
};

// Observer called by the module sampler for every sample inside the image,
// with the context the table carries; the low byte of value is the sampled
// binary value.
using QrSampleHook = void (*)(void* context, const QrImage* image, int32_t x, int32_t y,
                              uint32_t value);

inline constexpr int kQrResultCapacity = 16;
inline constexpr int kQrGridCapacity = 44100;

// The sampling lines of one read: a grid builder lays them, the line-grid
// sampler reads them (see grid/qr_grid.h for the slot layout). The slots are
// left as the allocation leaves them: the builders write every slot the
// sampler reads for the version before it reads them, and filling 700 KB
// would cost more than a small picture's whole decode. Only the reads
// through the line grid allocate one.
struct QrGridTable {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t lines = 0;
  QrSampleHook sample_hook = nullptr;
  void* sample_context = nullptr;
  QrGridLine slots[kQrGridCapacity];
};

// The context of one decode: the working image and the decoded symbols, at
// most kQrResultCapacity of them.
struct QrDecoder {
  int32_t in_use = 0;
  std::vector<QrDecodedSymbol> results;
  QrImage image{};
};

// Grey image record.
int qr_image_init(QrImage* image);
int qr_image_free(QrImage* image);
void qr_grey_at(uint8_t* out, const QrImage* image, int32_t x, int32_t y);

// Decoder context: one zero-filled block, null when memory is short.
QrDecoder* qr_decoder_create();
void qr_decoder_destroy(QrDecoder** decoder);
void qr_decoder_clear_results(QrDecoder* decoder);
int qr_decoder_result_count(const QrDecoder& decoder);
const QrDecodedSymbol* qr_decoder_result(const QrDecoder& decoder, int index);
// Moves the symbol into the list. Returns the new result count, or 0 when the
// list is full or memory is short (the symbol is then dropped).
int qr_decoder_append(QrDecoder* decoder, QrDecodedSymbol symbol);

}  // namespace qrscan
