// The compiled part of the qrscan package: argument checks, pixel buffers and
// the GIL. Results go back as plain tuples that qrscan/__init__.py turns into
// Result objects.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qrscan_adapter.h"

namespace py = pybind11;
using namespace qrscan_python;

namespace {

py::tuple point(const Point& p) { return py::make_tuple(p.x, p.y); }

// (bytes, version, level, mask, corners, finders, module_size,
//  erased_modules, deskewed, eci, structured_append or None, fnc1,
//  fnc1_application)
py::tuple symbol_tuple(const Symbol& s) {
  const py::tuple corners = py::make_tuple(point(s.corners[0]), point(s.corners[1]),
                                           point(s.corners[2]), point(s.corners[3]));
  py::object sa = py::none();
  // Stays None unless the symbol carries structured append, so Python can tell a lone symbol from
  // one at position 0.
  if (s.structured_append) sa = py::make_tuple(s.sa_position, s.sa_total, s.sa_parity);
  // The payload goes out as py::bytes because pybind11 would decode a plain std::string as UTF-8
  // and raise on binary content. Both arms of the eci choice are wrapped in py::object to give the
  // conditional one type; a negative eci becomes None.
  return py::make_tuple(
      py::bytes(s.bytes), s.version, s.level, s.mask, corners,
      py::make_tuple(point(s.finders[0]), point(s.finders[1]), point(s.finders[2])), s.module_size,
      s.erased_modules, s.deskewed,
      s.eci < 0 ? py::object(py::none()) : py::object(py::int_(s.eci)), sa, s.fnc1,
      s.fnc1_application);
}

// (status, text, unreadable, [symbol tuples])
py::tuple decoded_tuple(const Decoded& d) {
  // Creates Python objects, so callers must hold the GIL again by the time they get here.
  py::list symbols;
  for (const Symbol& s : d.symbols) symbols.append(symbol_tuple(s));
  return py::make_tuple(d.status, d.text, d.unreadable, symbols);
}

Request make_request(bool strict, bool try_invert, int max_symbols) {
  // Raises a Python exception, so both entries call this before they release the GIL.
  if (max_symbols < 0) throw py::value_error("max_symbols must be 0 (no limit) or more");
  return Request{.strict = strict, .try_invert = try_invert, .max_symbols = max_symbols};
}

py::tuple decode_file_entry(const std::string& path, bool strict, bool try_invert,
                            int max_symbols) {
  // c_str() hands over a C string, which ends at the first null: "a\0b" would open "a" instead of
  // failing.
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
  const Request request = make_request(strict, try_invert, max_symbols);
  // Declared outside the unlocked scope so that the result outlives it; the tuple is built only
  // after the GIL is back.
  Decoded decoded;
  {
    py::gil_scoped_release unlocked;
    decoded = decode_file(path.c_str(), request);
  }
  return decoded_tuple(decoded);
}

// Copies any layout of h x w x channels bytes into rows of w * channels.
void gather(const unsigned char* base, int64_t h, int64_t w, int channels, int64_t row_step,
            int64_t column_step, int64_t channel_step, std::vector<unsigned char>* dense) {
  // A 2 x 3 RGB picture gives rows of 9 bytes and 18 in all. The caller has already held w * h to
  // max_pixels(), and the resize may throw bad_alloc, which the caller catches.
  const auto row_bytes = static_cast<size_t>(w) * static_cast<size_t>(channels);
  dense->resize(row_bytes * static_cast<size_t>(h));
  unsigned char* dst = dense->data();
  for (int64_t y = 0; y < h; ++y) {
    const unsigned char* row = base + y * row_step;
    for (int64_t x = 0; x < w; ++x) {
      const unsigned char* pixel = row + x * column_step;
      // Steps are signed byte distances from the first logical element, so flipped rows, reversed
      // channels (step -1) and planar layouts all come out in plain order.
      for (int c = 0; c < channels; ++c) *dst++ = pixel[c * channel_step];
    }
  }
}

py::tuple decode_array_entry(const py::buffer& array, bool strict, bool try_invert,
                             int max_symbols) {
  const Request request = make_request(strict, try_invert, max_symbols);
  // Strides as the exporter gives them, whatever its order; read-only is fine.
  const py::buffer_info info = array.request(false);
  // Item size alone is not enough, since signed bytes and bools are one byte too. The prefixes
  // only state a byte order, which means nothing for single bytes.
  if (info.itemsize != 1 || (info.format != "B" && info.format != "=B" && info.format != "<B" &&
                             info.format != ">B" && info.format != "|B")) {
    throw py::type_error("pixels must be unsigned 8-bit (numpy.uint8), not format '" + info.format +
                         "'");
  }
  if (info.ndim != 2 && info.ndim != 3) {
    throw py::value_error("pixels must be H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA), not " +
                          std::to_string(info.ndim) + " dimensions");
  }
  const int64_t h = info.shape[0];
  const int64_t w = info.shape[1];
  // shape[2] exists only with three dimensions, hence the ndim check first. An H x W x 1 array
  // passes as grey.
  const int64_t channels = info.ndim == 3 ? info.shape[2] : 1;
  if (channels != 1 && channels != 3 && channels != 4) {
    throw py::value_error("pixels must have 1, 3 or 4 channels, not " + std::to_string(channels));
  }
  // Besides refusing empty pictures, this keeps h from being zero in the division below.
  if (h < 1 || w < 1) {
    throw py::value_error("pixels must not be empty (" + std::to_string(h) + " x " +
                          std::to_string(w) + ")");
  }
  const int64_t row_step = info.strides[0];
  const int64_t column_step = info.strides[1];
  const int64_t channel_step = info.ndim == 3 ? info.strides[2] : 1;
  // True when pixels can be read in place. An RGB array has column step 3 and channel step 1; its
  // channel-reversed view has -1 and must be copied. With one channel the channel step is never
  // used.
  const bool packed_pixels = column_step == channels && (channels == 1 || channel_step == 1);
  // Padding after a row is fine: 100 RGB pixels with a row step of 304 pass. A flipped picture
  // (-300) or a broadcast one (0) fails and is gathered. A single row has no next row, so its step
  // does not matter and is replaced by w * channels below.
  const bool rows_in_order = row_step >= w * channels || h == 1;

  Pixels pixels{.data = static_cast<const unsigned char*>(info.ptr),
                .width = w,
                .height = h,
                .stride = h == 1 ? w * channels : row_step,
                .channels = static_cast<int>(channels)};
  Decoded decoded;
  {
    // Only the raw buffer and C++ values are used while unlocked. info lives outside this scope,
    // so the buffer is handed back to its exporter with the GIL held.
    py::gil_scoped_release unlocked;
    std::vector<unsigned char> dense;
    if (!(packed_pixels && rows_in_order)) {
      // Dividing avoids overflow in w * h, since a broadcast array can claim huge sides with
      // little memory. With a limit of 268435456 and h = 20000 the quotient is 13421, so w = 13422
      // is refused before any copy.
      if (w > max_pixels() / h) {
        // No data pointer is needed: decode_pixels checks the size first and returns its too-large
        // result.
        decoded = decode_pixels(Pixels{.width = w, .height = h}, request);
      } else {
        // gather allocates outside decode_pixels, so its bad_alloc is turned into an ordinary
        // result here; otherwise pybind11 would raise MemoryError.
        try {
          gather(pixels.data, h, w, pixels.channels, row_step, column_step, channel_step, &dense);
          // dense is declared outside this branch and owns these bytes until the decode is over.
          pixels.data = dense.data();
          pixels.stride = w * channels;
          decoded = decode_pixels(pixels, request);
        } catch (const std::bad_alloc&) {
          decoded.status = "out_of_memory";
          decoded.text = "out of memory";
          decoded.unreadable = true;
        }
      }
    } else {
      decoded = decode_pixels(pixels, request);
    }
  }
  return decoded_tuple(decoded);
}

}  // namespace

// The name must match that of the built extension, because Python looks for an init function
// derived from it.
PYBIND11_MODULE(_qrscan, m) {
  m.doc() = "The compiled decoder under the qrscan package; use the package's functions.";
  // No argument has a default, so each call must supply all four; the same holds for decode_array.
  m.def("decode_file", &decode_file_entry, py::arg("path"), py::arg("strict"),
        py::arg("try_invert"), py::arg("max_symbols"),
        "Decodes the picture file at path (a str of the file system's encoding).");
  m.def("decode_array", &decode_array_entry, py::arg("pixels"), py::arg("strict"),
        py::arg("try_invert"), py::arg("max_symbols"),
        "Decodes an H x W, H x W x 3 or H x W x 4 buffer of unsigned bytes, any strides.");
  m.attr("library_version") = library_version();
}
