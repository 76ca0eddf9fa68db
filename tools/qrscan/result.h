// What the reader learns about one input.
#pragma once

#include <string>
#include <vector>

#include "qrscan/qrscan.h"

namespace qrscan_cli {

// One decoded symbol: its bytes as the library gives them, and its details.
struct SymbolResult {
  std::string bytes;
  QrDecodeDetails details{};
};

struct FileResult {
  std::string path;
  bool ok = false;
  // Why nothing was decoded (when not ok): the library's status, or
  // QR_STATUS_CANNOT_OPEN for an input the reader could not hand over.
  QrStatus status = QR_STATUS_OK;
  std::string reason;  // when not ok
  std::string bytes;   // the first symbol's bytes
  QrDecodeDetails details{};
  // With --all, every symbol found, the first included, in reading order.
  std::vector<SymbolResult> symbols;
  bool all = false;
  double milliseconds = 0.0;
};

}  // namespace qrscan_cli
