// ZBar through its image scanner, QR Code only, default settings otherwise.
#include <zbar.h>

#include "bench_decoders.h"

namespace qrbench {
namespace {

// zbar.h declares its C interface inside namespace zbar when read as C++.
using namespace zbar;

class ZbarDecoder : public BenchDecoder {
 public:
  ZbarDecoder() : scanner_(zbar_image_scanner_create()) {
    zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  }
  ~ZbarDecoder() override { zbar_image_scanner_destroy(scanner_); }
  ZbarDecoder(const ZbarDecoder&) = delete;
  ZbarDecoder& operator=(const ZbarDecoder&) = delete;

  std::string name() const override {
    unsigned major = 0, minor = 0, patch = 0;
    zbar_version(&major, &minor, &patch);
    return "ZBar " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
  }
  bool decode(const GreyPicture& picture, std::string* bytes) override {
    zbar_image_t* image = zbar_image_create();
    if (image == nullptr) return false;
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(picture.width),
                        static_cast<unsigned>(picture.height));
    // ZBar only reads the plane; it does not take ownership (no cleanup handler).
    zbar_image_set_data(image, picture.pixels.data(), picture.pixels.size(), nullptr);
    bool found = false;
    if (zbar_scan_image(scanner_, image) > 0) {
      for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol != nullptr;
           symbol = zbar_symbol_next(symbol)) {
        if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
        bytes->assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        found = true;
        break;
      }
    }
    zbar_image_destroy(image);
    return found;
  }

 private:
  zbar_image_scanner_t* scanner_;
};

}  // namespace

std::unique_ptr<BenchDecoder> make_zbar_decoder() { return std::make_unique<ZbarDecoder>(); }

}  // namespace qrbench
