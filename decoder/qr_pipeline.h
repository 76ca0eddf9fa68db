// One run of every decoding stage on the decoder's working image.
#pragma once

#include "core/qr_records.h"

namespace qrscan {

// Returns the new result count (1 for the first record), or 0 when no symbol
// was decoded.
int qr_decode_symbol(QrDecoder* decoder);

}  // namespace qrscan
