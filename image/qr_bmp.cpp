#include "image/qr_readers.h"

// Not yet supported: every file is refused.
int qr_load_bmp(QrImage*, const char*) { return 0; }
