#include "conditioning/qr_morphology.h"

// Placeholders until the filters land: they leave the planes unchanged.
int qr_median3(QrImage*) { return 0; }
int qr_erode(QrImage*, int) { return 0; }
int qr_dilate(QrImage*, int) { return 0; }
void qr_morph_open(QrImage*) {}
void qr_morph_close(QrImage*) {}
