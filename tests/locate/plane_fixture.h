// Small synthetic planes for the finder-location tests, a decoder context
// whose working image points at them, and the perspective profile they share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/qr_records.h"
#include "locate/qr_finder.h"
#include "support/qr_render.h"

using namespace qrscan;

namespace locate_test {

// The strict options with the perspective test over the longer centre list,
// handing on every accepted triple.
inline constexpr QrLocateOptions kPerspective{
    .triangle = QrTriangleTest::kPerspective,
    .min_corner_deg = 60.0f,
    .max_corner_deg = 130.0f,
    .min_leg_ratio = 0.5f,
    .max_size_ratio = 2.0f,
    .centre_capacity = kQrCentreSlots,
    .choice = QrFinderChoice::kEveryTriangle,
    .max_triples = 8,
};

// Grey and binary planes in the plane frame: pixel (x, y) is byte y * width + x.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  std::vector<uint8_t> binary;

  Plane(int w, int h)
      : width(w),
        height(h),
        grey(static_cast<size_t>(w) * static_cast<size_t>(h), 255),
        binary(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}

  size_t at(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  }
  void set(int x, int y, bool dark) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    grey[at(x, y)] = dark ? 0 : 255;
    binary[at(x, y)] = dark ? 1 : 0;
  }
  // A light pixel (binary 0) of the given grey value.
  void set_light_grey(int x, int y, uint8_t g) {
    grey[at(x, y)] = g;
    binary[at(x, y)] = 0;
  }
  void fill(int x0, int y0, int w, int h, bool dark) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) set(x, y, dark);
    }
  }
  // A 7 x 7 finder pattern whose outer square starts at (x0, y0).
  void finder(int x0, int y0, int module) {
    fill(x0, y0, 7 * module, 7 * module, true);
    fill(x0 + module, y0 + module, 5 * module, 5 * module, false);
    fill(x0 + 2 * module, y0 + 2 * module, 3 * module, 3 * module, true);
  }
  // One row pattern: runs of alternating colour starting dark at x0.
  void row_runs(int y, int x0, const std::vector<int>& runs) {
    bool dark = true;
    int x = x0;
    for (int r : runs) {
      fill(x, y, r, 1, dark);
      x += r;
      dark = !dark;
    }
  }
};

// A plane taken from a rendered picture: binary = grey < 128.
inline Plane plane_from(const qrtest::Picture& picture) {
  qrtest::ScopedImage image(picture);
  Plane p(image->width, image->height);
  for (size_t i = 0; i < p.grey.size(); ++i) {
    p.grey[i] = image->grey[i];
    p.binary[i] = image->grey[i] < 128 ? 1 : 0;
  }
  return p;
}

// A decoder context working on a plane it does not own.
class PlaneDecoder {
 public:
  explicit PlaneDecoder(Plane& plane) : decoder_(qr_decoder_create()) {
    if (decoder_ == nullptr) return;
    decoder_->image.width = plane.width;
    decoder_->image.height = plane.height;
    decoder_->image.grey = plane.grey.data();
    decoder_->image.binary = plane.binary.data();
  }
  ~PlaneDecoder() {
    if (decoder_ == nullptr) return;
    decoder_->image.grey = nullptr;
    decoder_->image.binary = nullptr;
    qr_decoder_destroy(&decoder_);
  }
  PlaneDecoder(const PlaneDecoder&) = delete;
  PlaneDecoder& operator=(const PlaneDecoder&) = delete;
  QrDecoder* get() { return decoder_; }

 private:
  QrDecoder* decoder_;
};

// The working record is too large for a test's stack frame.
inline std::unique_ptr<QrFinderSearch> fresh_search() {
  auto search = std::make_unique<QrFinderSearch>();
  qr_finder_search_init(search.get());
  return search;
}

inline std::unique_ptr<QrFinderSearch> scanned(Plane& plane) {
  auto search = fresh_search();
  PlaneDecoder decoder(plane);
  qr_scan_finder_runs(decoder.get(), search.get());
  return search;
}

// The three finder patterns of the worked example: 3-pixel modules, outer
// squares at (20, 20), (74, 20) and (20, 74).
inline Plane three_finders() {
  Plane p(120, 120);
  p.finder(20, 20, 3);
  p.finder(74, 20, 3);
  p.finder(20, 74, 3);
  return p;
}

inline QrSegment segment_of(const QrRunSegment& s) { return QrSegment{s.x0, s.y0, s.x1, s.y1}; }

}  // namespace locate_test
