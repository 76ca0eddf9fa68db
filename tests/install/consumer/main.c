/* Decodes one picture through the installed C header:
 *   consumer FILE              the strict entry
 *   consumer --tolerant FILE   the tolerant entry, which reads the file by its signature
 *   consumer --all FILE        every symbol, one per line, then the joined
 *                              structured-append sequence when there is one
 *   consumer --status FILE     the status text of the decode with the default options */
#include <qrscan/qrscan.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int decode_all(const char* path) {
  QrOptions options = qr_options_default();
  QrResult* results = NULL;
  int count = 0;
  options.max_symbols = 8;
  if (qr_decode_all_file(path, &options, &results, &count) != QR_STATUS_OK) return 1;
  for (int i = 0; i < count; ++i) {
    fwrite(results[i].bytes, 1, (size_t)results[i].length, stdout);
    fputc('\n', stdout);
  }
  unsigned char* joined = NULL;
  const int n = qr_join_structured_append(results, count, &joined);
  if (n > 0) {
    fputs("joined: ", stdout);
    fwrite(joined, 1, (size_t)n, stdout);
    fputc('\n', stdout);
    free(joined);
  }
  qr_results_free(results, count);
  return 0;
}

/* The status of a file decode, and of a blank picture in memory, which holds
 * no symbol. */
static int status(const char* path) {
  unsigned char* bytes = NULL;
  QrDecodeDetails details;
  const int n = qr_decode_file_tolerant_details(path, &bytes, &details);
  free(bytes);
  fputs(qr_status_text((QrStatus)details.status), stdout);
  static unsigned char white[3 * 40 * 40];
  memset(white, 255, sizeof white);
  const QrImageView view = {white, 40, 40, 3 * 40, QR_PIXEL_RGB};
  unsigned char* none = NULL;
  QrDecodeDetails blank;
  if (qr_decode_image(&view, NULL, &none, &blank) != 0 || blank.status != QR_STATUS_NO_SYMBOL) {
    return 1;
  }
  return n > 0 ? 0 : 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* path = argv[argc - 1];
  const char* mode = argc > 2 ? argv[1] : "";
  if (strcmp(mode, "--all") == 0) return decode_all(path);
  if (strcmp(mode, "--status") == 0) return status(path);
  unsigned char* bytes = NULL;
  const int tolerant = strcmp(mode, "--tolerant") == 0;
  const int n = tolerant ? qr_decode_file_tolerant(path, &bytes) : qr_decode_file(path, &bytes);
  if (n <= 0) return 1;
  fwrite(bytes, 1, (size_t)n, stdout);
  free(bytes);
  return 0;
}
