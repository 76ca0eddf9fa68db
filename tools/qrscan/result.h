// What the reader learns about one input.
#pragma once

#include <string>

#include "qrscan/qrscan.h"

namespace qrscan_cli {

struct FileResult {
  std::string path;
  bool ok = false;
  std::string reason;  // when not ok
  std::string bytes;   // the decoded bytes, as the library gives them
  QrDecodeDetails details{};
  double milliseconds = 0.0;
};

}  // namespace qrscan_cli
