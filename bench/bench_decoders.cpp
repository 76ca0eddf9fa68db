/*
 * Wraps qrscan's C functions as benchmark decoders and lists the decoders to compare. One class
 * serves both profiles: the factories give it the strict or the tolerant pair of functions.
 * Decoders for other libraries join the list only when their build macro is defined.
 */
#include "bench_decoders.h"

#include <cstdlib>

#include "qrscan/qrscan.h"

namespace qrbench {
namespace {

// Both of the library's profiles: the strict entries and the tolerant ones.
class QrscanDecoder : public BenchDecoder {
 public:
  using GreyEntry = int (*)(const unsigned char*, int, int, int, unsigned char**);
  using FileEntry = int (*)(const char*, unsigned char**);

  // Keeps the profile pointer without copying the text, so it must outlive the decoder; the
  // factories below pass string literals.
  QrscanDecoder(const char* profile, GreyEntry grey, FileEntry file)
      : profile_(profile), grey_(grey), file_(file) {}

  std::string name() const override {
    return std::string("qrscan ") + qr_version_string() + " (" + profile_ + ")";
  }
  bool decode(const GreyPicture& picture, std::string* bytes) override {
    unsigned char* out = nullptr;
    // The width goes in twice, the second time as the row stride, since the rows are stored
    // without padding.
    const int n = grey_(picture.pixels.data(), picture.width, picture.height, picture.width, &out);
    return take(n, out, bytes);
  }
  // The library's own entry, with its own readers.
  bool decode_file(const std::string& path, std::string* bytes) override {
    unsigned char* out = nullptr;
    const int n = file_(path.c_str(), &out);
    return take(n, out, bytes);
  }

 private:
  // Owns `out` from here on: the bytes are copied first and the buffer is freed on every path,
  // failures included. When nothing was read, `*bytes` keeps what it held before.
  static bool take(int n, unsigned char* out, std::string* bytes) {
    if (n > 0 && out != nullptr) bytes->assign(reinterpret_cast<const char*>(out), n);
    std::free(out);
    return n > 0;
  }

  const char* profile_;
  GreyEntry grey_;
  FileEntry file_;
};

}  // namespace

std::unique_ptr<BenchDecoder> make_qrscan_decoder() {
  return std::make_unique<QrscanDecoder>("strict", qr_decode_grey, qr_decode_file);
}

std::unique_ptr<BenchDecoder> make_qrscan_tolerant_decoder() {
  return std::make_unique<QrscanDecoder>("tolerant", qr_decode_grey_tolerant,
                                         qr_decode_file_tolerant);
}

std::vector<std::unique_ptr<BenchDecoder>> make_decoders() {
  std::vector<std::unique_ptr<BenchDecoder>> decoders;
  decoders.push_back(make_qrscan_decoder());
  decoders.push_back(make_qrscan_tolerant_decoder());
#ifdef QRBENCH_HAVE_ZXING
  decoders.push_back(make_zxing_decoder());
#endif
#ifdef QRBENCH_HAVE_ZBAR
  decoders.push_back(make_zbar_decoder());
#endif
#ifdef QRBENCH_HAVE_OPENCV
  decoders.push_back(make_opencv_decoder());
#endif
  return decoders;
}

}  // namespace qrbench
