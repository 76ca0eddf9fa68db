// OpenCV contrib's QR reader (wechat_qrcode) with its classic detector: no
// CNN model files are given, so it locates symbols without them.
#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/wechat_qrcode.hpp>

#include "bench_decoders.h"

namespace qrbench {
namespace {

class OpencvDecoder : public BenchDecoder {
 public:
  std::string name() const override {
    return std::string("OpenCV ") + CV_VERSION + " wechat_qrcode";
  }
  bool decode(const GreyPicture& picture, std::string* bytes) override {
    try {
      // Wraps the plane without copying; the reader only reads it.
      const cv::Mat image(picture.height, picture.width, CV_8UC1,
                          const_cast<uint8_t*>(picture.pixels.data()));
      const std::vector<std::string> texts = reader_.detectAndDecode(image);
      if (texts.empty()) return false;
      *bytes = texts.front();
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  cv::wechat_qrcode::WeChatQRCode reader_;
};

}  // namespace

std::unique_ptr<BenchDecoder> make_opencv_decoder() { return std::make_unique<OpencvDecoder>(); }

}  // namespace qrbench
