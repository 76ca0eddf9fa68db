// A rendered symbol written into every kind of picture file the formats allow,
// for the tests of the decode entries and of the reader.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "support/qr_render.h"

namespace imgtest {

// Writes the picture (top row first, grey) into a file of one kind.
using Writer = std::function<bool(const std::string& path, const qrtest::Picture& p)>;

// The pixel callback turns one grey into its samples and must append exactly `components` bytes
// each time, because s.pixels is one flat run in which only the sizes tell where a pixel or a row
// starts. Fields not set here keep JpegLayout's defaults, and callers change them on the returned
// value before writing.
inline JpegLayout jpeg_of(const qrtest::Picture& p, int components, J_COLOR_SPACE space,
                          const std::function<void(uint8_t, Bytes*)>& pixel) {
  JpegLayout s;
  s.width = p.width;
  s.height = p.height;
  s.components = components;
  s.colour_space = space;
  for (const uint8_t g : p.grey) pixel(g, &s.pixels);
  return s;
}

inline bool grey_jpeg(const std::string& path, const qrtest::Picture& p, bool progressive) {
  JpegLayout s = jpeg_of(p, 1, JCS_GRAYSCALE, [](uint8_t g, Bytes* out) { out->push_back(g); });
  s.progressive = progressive;
  return write_jpeg(path, s);
}

inline bool rgb_jpeg(const std::string& path, const qrtest::Picture& p, bool progressive) {
  JpegLayout s = jpeg_of(p, 3, JCS_RGB, [](uint8_t g, Bytes* out) {
    // Three equal samples keep the picture neutral while the file still has three components.
    out->insert(out->end(), {g, g, g});
  });
  s.progressive = progressive;
  return write_jpeg(path, s);
}

// Black ink for the dark parts. With Adobe's marker the samples are stored
// inverted, as Adobe's programs write them.
inline bool cmyk_jpeg(const std::string& path, const qrtest::Picture& p, J_COLOR_SPACE file_space,
                      bool adobe_marker) {
  JpegLayout s = jpeg_of(p, 4, JCS_CMYK, [adobe_marker](uint8_t g, Bytes* out) {
    // Grey 0 becomes full black ink: {0, 0, 0, 255} plain, or {255, 255, 255, 0} inverted. The
    // inverted K sample is 255 - ink, which is g again, so only the plain branch needs ink.
    const auto ink = static_cast<uint8_t>(255 - g);
    if (adobe_marker) {
      out->insert(out->end(), {255, 255, 255, g});
    } else {
      out->insert(out->end(), {0, 0, 0, ink});
    }
  });
  s.file_space = file_space;
  s.adobe_marker = adobe_marker;
  return write_jpeg(path, s);
}

// The callback appends whole bytes per pixel, so this serves bit depths 8 and 16 only. Unlike
// jpeg_of it keeps the rows apart, as PngLayout takes one byte vector per row.
inline PngLayout png_of(const qrtest::Picture& p, int colour_type, int depth,
                        const std::function<void(uint8_t, Bytes*)>& pixel) {
  PngLayout s;
  s.width = static_cast<uint32_t>(p.width);
  s.height = static_cast<uint32_t>(p.height);
  s.colour_type = colour_type;
  s.bit_depth = depth;
  for (int y = 0; y < p.height; ++y) {
    Bytes row;
    for (int x = 0; x < p.width; ++x) pixel(p.grey[static_cast<size_t>(y) * p.width + x], &row);
    s.rows.push_back(row);
  }
  return s;
}

inline bool grey_png(const std::string& path, const qrtest::Picture& p) {
  return write_png(
      path, png_of(p, PNG_COLOR_TYPE_GRAY, 8, [](uint8_t g, Bytes* row) { row->push_back(g); }));
}

inline bool grey16_png(const std::string& path, const qrtest::Picture& p) {
  return write_png(path, png_of(p, PNG_COLOR_TYPE_GRAY, 16, [](uint8_t g, Bytes* row) {
                     // PNG stores 16-bit samples high byte first, so g is the byte that counts.
                     // The low byte g ^ 0x5A differs from g for every g, which gives a reader that
                     // takes the wrong byte another picture.
                     row->insert(row->end(), {g, static_cast<uint8_t>(g ^ 0x5A)});
                   }));
}

inline bool palette_png(const std::string& path, const qrtest::Picture& p) {
  // Index 1 is the dark entry and 0 the light one, so the order of the palette below matters. The
  // split is at 128: grey 127 gets index 1, grey 128 index 0.
  PngLayout s = png_of(p, PNG_COLOR_TYPE_PALETTE, 8,
                       [](uint8_t g, Bytes* row) { row->push_back(g < 128 ? 1 : 0); });
  s.palette = {{250, 245, 230}, {20, 30, 90}};
  return write_png(path, s);
}

// Dark modules opaque black, everything else fully transparent black: with
// the alpha dropped the picture is black all over.
inline bool transparent_png(const std::string& path, const qrtest::Picture& p) {
  return write_png(path, png_of(p, PNG_COLOR_TYPE_RGB_ALPHA, 8, [](uint8_t g, Bytes* row) {
                     // Black of alpha 255 - g over white shows g again: grey 100 gets alpha 155,
                     // and 255 - 155 is 100.
                     row->insert(row->end(), {0, 0, 0, static_cast<uint8_t>(255 - g)});
                   }));
}

inline bool bmp(const std::string& path, const qrtest::Picture& p) {
  BmpLayout s;
  s.width = p.width;
  s.height = p.height;
  for (int y = 0; y < p.height; ++y) {
    Bytes row;
    for (int x = 0; x < p.width; ++x)
      row.insert(row.end(), 3, p.grey[static_cast<size_t>(y) * p.width + x]);
    s.rows.push_back(row);
  }
  const Bytes bytes = build_bmp(s);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its own result counts
  // too, because buffered bytes may only be written out there.
  return std::fclose(f) == 0 && ok;
}

struct FileCase {
  const char* name;
  const char* file_name;
  Writer write;
  bool strict_reads;  // whether the strict entry decodes it as well
};

// Every kind, by name, with the file name it is saved under.
inline std::vector<FileCase> picture_kinds() {
  using namespace std::placeholders;
  // std::bind fixes the trailing arguments, which fits the writers with extra parameters to the
  // two of Writer. Several file names disagree with the content on purpose, such as a PNG saved as
  // saved.jpg.
  return {
      FileCase{"grey_jpeg", "grey.jpg", std::bind(grey_jpeg, _1, _2, false), false},
      FileCase{"grey_progressive_jpeg", "greyp.jpg", std::bind(grey_jpeg, _1, _2, true), false},
      FileCase{"rgb_progressive_jpeg", "rgbp.jpg", std::bind(rgb_jpeg, _1, _2, true), true},
      FileCase{"cmyk_jpeg", "cmyk.jpg", std::bind(cmyk_jpeg, _1, _2, JCS_CMYK, false), false},
      FileCase{"cmyk_adobe_inverted_jpeg", "adobe.jpg",
               std::bind(cmyk_jpeg, _1, _2, JCS_CMYK, true), false},
      FileCase{"ycck_jpeg", "ycck.jpg", std::bind(cmyk_jpeg, _1, _2, JCS_YCCK, true), false},
      FileCase{"camera_name", "IMG_0001.JPG", std::bind(rgb_jpeg, _1, _2, false), false},
      FileCase{"grey16_png", "grey16.png", grey16_png, true},
      FileCase{"palette_png", "palette.png", palette_png, true},
      FileCase{"transparent_png", "transparent.png", transparent_png, false},
      FileCase{"png_named_jpg", "saved.jpg", grey_png, false},
      FileCase{"png_upper_case", "SCAN.PNG", grey_png, false},
      FileCase{"bmp_without_ending", "scan", bmp, false},
  };
}

}  // namespace imgtest
