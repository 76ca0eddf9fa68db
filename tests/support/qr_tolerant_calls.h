// The tolerant decoder's entries as the tests call them: a whole decode, one
// attempt of its table, and the strict decode of the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/qr_tolerant.h"
#include "qrscan/qrscan.h"

namespace qrtest {

struct Decoded {
  int n = 0;
  std::vector<uint8_t> bytes;
  QrDecodeDetails details{};
};

// One row of the attempt table on `p`.
Decoded attempt(const qrscan::QrPicture& p, const qrscan::QrAttempt& a);
// The tolerant grey entry, with details.
Decoded tolerant(const qrscan::QrPicture& p);
// The strict grey entry's length.
int strict(const qrscan::QrPicture& p);
// The row of the attempt table called `name`; a failure when there is none.
const qrscan::QrAttempt& attempt_named(const std::string& name);

}  // namespace qrtest
