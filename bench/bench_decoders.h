// The decoders the benchmark runs side by side, behind one interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench_picture.h"

namespace qrbench {

class BenchDecoder {
 public:
  virtual ~BenchDecoder() = default;
  virtual std::string name() const = 0;
  // Decodes a picture already in memory; true and the content when a QR Code
  // symbol was read.
  virtual bool decode(const GreyPicture& picture, std::string* bytes) = 0;
  // The same from the file, its reading included.
  virtual bool decode_file(const std::string& path, std::string* bytes) {
    GreyPicture picture;
    return load_grey(path, &picture) && decode(picture, bytes);
  }
};

// qrscan first, then every other decoder this program was built with.
std::vector<std::unique_ptr<BenchDecoder>> make_decoders();

std::unique_ptr<BenchDecoder> make_qrscan_decoder();
std::unique_ptr<BenchDecoder> make_qrscan_tolerant_decoder();
#ifdef QRBENCH_HAVE_ZXING
std::unique_ptr<BenchDecoder> make_zxing_decoder();
#endif
#ifdef QRBENCH_HAVE_ZBAR
std::unique_ptr<BenchDecoder> make_zbar_decoder();
#endif
#ifdef QRBENCH_HAVE_OPENCV
std::unique_ptr<BenchDecoder> make_opencv_decoder();
#endif

}  // namespace qrbench
