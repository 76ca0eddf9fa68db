// zxing-cpp through its C++ API, QR Code only, default hints otherwise.
#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>

#include "bench_decoders.h"

namespace qrbench {
namespace {

// Adapts zxing-cpp to the benchmark's decoder interface: the constructor restricts the hints once,
// and each decode call reuses them on a new picture.
class ZxingDecoder : public BenchDecoder {
 public:
  ZxingDecoder() { hints_.setFormats(ZXing::BarcodeFormat::QRCode); }
  std::string name() const override {
    return "zxing-cpp " + std::to_string(ZXING_VERSION_MAJOR) + "." +
           std::to_string(ZXING_VERSION_MINOR) + "." + std::to_string(ZXING_VERSION_PATCH);
  }
  bool decode(const GreyPicture& picture, std::string* bytes) override {
    try {
      // The view borrows the pixels without copying and, given no row stride, takes the rows as
      // packed at exactly width bytes each.
      const ZXing::ImageView view(picture.pixels.data(), picture.width, picture.height,
                                  ZXing::ImageFormat::Lum);
      const ZXing::Result result = ZXing::ReadBarcode(view, hints_);
      if (!result.isValid()) return false;
      // The payload bytes are compared undecoded, since text() would convert the character set.
      const auto& raw = result.bytes();
      bytes->assign(raw.begin(), raw.end());
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  ZXing::DecodeHints hints_;
};

}  // namespace

std::unique_ptr<BenchDecoder> make_zxing_decoder() { return std::make_unique<ZxingDecoder>(); }

}  // namespace qrbench
