/*
 * Loads exported module matrices, draws them as grey pictures and stores those as the QrImage
 * planes a decoder works on. A matrix goes through render, which draws it upright and then turns
 * it, and to_image, which flips the rows to bottom first. module_centre_in_plane follows the same
 * steps for a single point, so a change to the quiet zone, the turn direction or the flip has to
 * be made in both places.
 */
#include "support/qr_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace qrtest {

std::string data_dir() { return std::string(QRSCAN_SOURCE_DIR) + "/tests/data"; }

TestMatrix load_matrix(const std::string& name) {
  TestMatrix m;
  std::ifstream in(data_dir() + "/segno/" + name + ".txt");
  if (!in) {
    ADD_FAILURE() << "missing matrix " << name;
    return m;
  }
  std::string header;
  std::getline(in, header);
  std::istringstream h(header);
  std::string key, level, hex;
  // The header alternates names and values. The names are read into key and ignored, so the order
  // of the fields matters.
  h >> key >> m.version >> key >> level >> key >> m.mask >> key >> m.mode >> key >> hex;
  m.level = level.empty() ? 'L' : level[0];
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    m.data.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  // Version 1 gives 21 modules per side, and each further version adds 4.
  m.size = 4 * m.version + 17;
  std::string row;
  while (std::getline(in, row)) {
    if (row.empty()) continue;
    for (char c : row) m.dark.push_back(c == '1' ? 1 : 0);
  }
  // Ensures that at() stays within dark for every row and column below size. Only the total is
  // checked, not the length of single rows.
  if (m.dark.size() != static_cast<size_t>(m.size) * m.size) {
    ADD_FAILURE() << "malformed matrix " << name;
    return TestMatrix{};
  }
  m.name = name;
  return m;
}

std::vector<std::string> matrix_names() {
  std::vector<std::string> names;
  const std::string dir = data_dir() + "/segno";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) {
        names.push_back(n.substr(0, n.size() - 4));
      }
    }
    closedir(d);
  }
  // readdir returns names in no fixed order; sorting makes test runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Picture rotate_quarter(const Picture& p, int quarter_turns) {
  Picture cur = p;
  // Brings any turn count into 0 to 3: -1 becomes 3, and 4 becomes 0.
  for (int t = 0; t < ((quarter_turns % 4) + 4) % 4; ++t) {
    Picture next;
    next.width = cur.height;
    next.height = cur.width;
    next.grey.resize(cur.grey.size());
    // Counter-clockwise: source (x, y) goes to (y, width - 1 - x).
    for (int y = 0; y < cur.height; ++y) {
      for (int x = 0; x < cur.width; ++x) {
        const int nx = y;
        const int ny = cur.width - 1 - x;
        // In a picture 3 wide, the top-right pixel (2, 0) goes to (0, 0), the new top-left.
        next.grey[static_cast<size_t>(ny) * next.width + nx] =
            cur.grey[static_cast<size_t>(y) * cur.width + x];
      }
    }
    cur = std::move(next);
  }
  return cur;
}

Picture render(const TestMatrix& m, const RenderOptions& o) {
  Picture p;
  // A 21-module symbol with 4 quiet modules and 4 pixels per module is (21 + 8) * 4 = 116 pixels
  // wide.
  const int side = (m.size + 2 * o.quiet_modules) * o.module_px;
  p.width = side;
  p.height = side;
  p.grey.assign(static_cast<size_t>(side) * side, o.light_grey);
  for (int row = 0; row < m.size; ++row) {
    for (int col = 0; col < m.size; ++col) {
      if (!m.at(row, col)) continue;
      const int y0 = (row + o.quiet_modules) * o.module_px;
      const int x0 = (col + o.quiet_modules) * o.module_px;
      for (int y = y0; y < y0 + o.module_px; ++y) {
        std::memset(&p.grey[static_cast<size_t>(y) * side + x0], o.dark_grey,
                    static_cast<size_t>(o.module_px));
      }
    }
  }
  return rotate_quarter(p, o.quarter_turns);
}

QrImage to_image(const Picture& p) {
  QrImage image{};
  qr_image_init(&image);
  const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  image.width = p.width;
  image.height = p.height;
  // At least one byte is requested, since malloc(0) may return null.
  image.grey = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  image.binary = static_cast<uint8_t*>(std::calloc(count ? count : 1, 1));
  for (int row = 0; row < p.height; ++row) {
    std::memcpy(image.grey + static_cast<size_t>(row) * p.width,
                p.grey.data() + static_cast<size_t>(p.height - 1 - row) * p.width,
                static_cast<size_t>(p.width));
  }
  return image;
}

// Copying is deleted, so a ScopedImage releases its planes once.
ScopedImage::~ScopedImage() { qr_image_free(&image_); }

void module_centre_in_plane(const TestMatrix& m, const RenderOptions& o, int row, int col,
                            float* x, float* y) {
  const int side = (m.size + 2 * o.quiet_modules) * o.module_px;
  // Centre in the upright displayed picture, in pixel-index units.
  float dx = (static_cast<float>(col + o.quiet_modules) + 0.5f) * o.module_px - 0.5f;
  // The -0.5 puts pixel centres on whole numbers: row 0 with 4 quiet modules of 4 pixels covers
  // pixels 16 to 19, centre 17.5.
  float dy = (static_cast<float>(row + o.quiet_modules) + 0.5f) * o.module_px - 0.5f;
  const float last = static_cast<float>(side - 1);
  // The same turn as in rotate_quarter. The picture is square, so last serves for both axes and
  // stays the same after each turn.
  for (int t = 0; t < ((o.quarter_turns % 4) + 4) % 4; ++t) {
    const float nx = dy;
    const float ny = last - dx;
    dx = nx;
    dy = ny;
  }
  *x = dx;
  *y = last - dy;  // bottom row first
}

}  // namespace qrtest
