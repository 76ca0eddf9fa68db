#include "decoder/qr_pipeline.h"

// The stages are not joined yet: no symbol is decoded.
int qr_decode_symbol(QrDecoder*) { return 0; }
