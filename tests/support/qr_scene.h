// Test scenes: rendered symbols turned and rotated, with their corners, and
// pictures holding several of them at chosen places.
#pragma once

#include <string>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_render.h"

namespace qrtest {

struct Corners {
  float xy[4][2];
};

// A picture with its symbol's corners (pixel centres at whole numbers, as the
// details give them), in the order of QrDecodeDetails::corners.
struct Placed {
  Picture picture;
  Corners corners{};
  float module = 0.0f;
  std::string text;
};

// An exported matrix at module_px pixels per module with a 4-module quiet zone.
Placed rendered(const std::string& matrix, int module_px);
// Counter-clockwise quarter turns, the corners turned with the pixels.
Placed turned(Placed p, int quarter_turns);
// Rotated by `degrees` about its centre onto a white canvas large enough for
// all of it, sampled bilinearly.
Placed rotated(const Placed& p, float degrees);

// A white canvas holding pictures at chosen places.
struct Scene {
  Picture canvas;
  std::vector<Placed> symbols;

  Scene(int width, int height);
  // Copies the picture in at (left, top); the corners move with it.
  void put(Placed p, int left, int top);
  QrImageView view() const;
};

// Four symbols of four versions, sizes and rotations (quarter turns and 20
// degrees), placed so that their reading order is the order of `symbols`:
// top row left, top row right, bottom left, bottom right.
Scene four_symbols();

}  // namespace qrtest
