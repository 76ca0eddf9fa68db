/* Decodes one picture through the installed C header. */
#include <qrscan/qrscan.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  unsigned char* bytes = NULL;
  int n = argc > 1 ? qr_decode_file(argv[1], &bytes) : 0;
  if (n <= 0) return 1;
  fwrite(bytes, 1, (size_t)n, stdout);
  free(bytes);
  return 0;
}
