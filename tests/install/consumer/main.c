/* Decodes one picture through the installed C header: with --tolerant through
 * the tolerant entry, which reads the file by its signature. */
#include <qrscan/qrscan.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  unsigned char* bytes = NULL;
  int tolerant = argc > 2 && strcmp(argv[1], "--tolerant") == 0;
  const char* path = argv[argc - 1];
  int n = 0;
  if (argc > 1) n = tolerant ? qr_decode_file_tolerant(path, &bytes) : qr_decode_file(path, &bytes);
  if (n <= 0) return 1;
  fwrite(bytes, 1, (size_t)n, stdout);
  free(bytes);
  return 0;
}
