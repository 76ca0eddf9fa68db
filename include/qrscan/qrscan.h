/*
 * qrscan: decode the QR Code symbols in a picture.
 *
 * Every entry point is reentrant: a call keeps all of its state in memory of its
 * own, so separate threads may decode separate pictures at the same time. No
 * entry point throws, prints or keeps anything after it returns.
 *
 * Decoded bytes are handed over raw: digits and alphanumeric characters as
 * ASCII, byte-mode data as stored, Kanji as Shift JIS byte pairs, Hanzi as
 * GB 2312 byte pairs. No character-set conversion takes place.
 */
#ifndef QRSCAN_QRSCAN_H
#define QRSCAN_QRSCAN_H

/* Marks the entry points a shared build exports; everything else in the
 * library is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define QRSCAN_API __attribute__((visibility("default")))
#else
#define QRSCAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Decodes the picture at path.
 *
 * The reader is chosen by the last four bytes of the path, compared exactly
 * (case-sensitive): ".png", ".bmp", ".jpg" or "jpeg". Any other ending, or a
 * path shorter than five bytes, is refused.
 *
 * On success returns the number of decoded bytes (> 0) and stores in *out a
 * block of that many bytes plus a terminating zero. The block belongs to the
 * caller, who releases it with free(). On failure returns 0 and leaves *out
 * untouched. A null path or out returns 0.
 */
QRSCAN_API int qr_decode_file(const char* path, unsigned char** out);

/*
 * Decodes the picture at path into the caller's buffer dest of capacity bytes.
 *
 * On success copies at most capacity - 1 decoded bytes and a terminating zero
 * and returns the smaller of the decoded length and capacity (so a return value
 * equal to capacity means the text was cut short). Returns 0 when nothing was
 * decoded, and also, copying nothing, when dest is null or capacity < 1.
 */
QRSCAN_API int qr_decode_to_buffer(const char* path, int capacity, char* dest);

/*
 * Decodes a picture held in memory: width x height 8-bit grey pixels (0 black,
 * 255 white), rows stored top row first, row_stride bytes from one row to the
 * next (row_stride >= width). Runs exactly what qr_decode_file runs after
 * reading a file, so the same picture gives the same bytes. Results and
 * ownership as for qr_decode_file. Returns 0 for sizes below 1, a stride below
 * the width, a null pointer, or a picture above 2^28 pixels.
 */
QRSCAN_API int qr_decode_grey(const unsigned char* pixels, int width, int height, int row_stride,
                              unsigned char** out);

/* What was found besides the bytes. Picture coordinates: x to the right, y down
 * from the top row, in pixels (of the deskewed canvas when the decoder had to
 * rotate the picture). */
typedef struct QrDecodeDetails {
  int version;        /* 1..40 */
  int ec_level;       /* 0..3 for L, M, Q, H */
  int mask;           /* 0..7 */
  float finder_top_left[2];    /* the three finder centres, as found */
  float finder_bottom_left[2];
  float finder_top_right[2];
  float module_size;  /* pixels per module */
  int erased_modules; /* modules sampled outside the picture */
  int deskewed;       /* 1 when the picture was rotated before the decode */
  int eci;            /* designator of the first ECI header, -1 when none */
  int structured_append; /* 1 when the symbol is part of a sequence */
  int sa_position;    /* its position, 0-based */
  int sa_total;       /* number of symbols in the sequence */
  int sa_parity;      /* parity byte of the whole sequence's data */
  int fnc1;           /* 0 none, 1 FNC1 in first position, 2 in second */
  int fnc1_application; /* application indicator of FNC1 in second position */
  /* Fields added in ABI 1 (kept last, so the fields above keep their place). */
  int status;         /* a QrStatus: QR_STATUS_OK, or why the last attempt failed */
  /* The symbol's four outer corners, x and y in the original picture (also
   * when the decoder rotated it): the outer corner of the top-left module,
   * then those by the top-right finder, the far corner and the bottom-left
   * finder's; clockwise on the picture unless the symbol is mirrored. They are
   * projected from the three finder centres, so under strong perspective the
   * far corner may lie a few modules off, unless the symbol was read through
   * a map fitted to the corners of its finder patterns (a tolerant decode),
   * which places all four. */
  float corners[4][2];
} QrDecodeDetails;

/* As qr_decode_file and qr_decode_grey; on success also fills *details (when
 * details is not null). On failure *details is cleared and its status says
 * why (every entry that takes details does the same). */
QRSCAN_API int qr_decode_file_details(const char* path, unsigned char** out,
                                      QrDecodeDetails* details);
QRSCAN_API int qr_decode_grey_details(const unsigned char* pixels, int width, int height,
                                      int row_stride, unsigned char** out,
                                      QrDecodeDetails* details);

/*
 * Tolerant forms of the four entries above, for photos: the same run first
 * and, only when it finds nothing, further attempts: finer threshold tiles,
 * a choice of the three finder patterns that admits perspective among more
 * candidates, a second read through a projective map fitted to the finder and
 * alignment centres, and retries on an upscaled copy of the picture. A picture
 * the entries above decode gives the same bytes and details here, at the same
 * cost (a transparent picture excepted, which is seen over white here; and a
 * picture above 1500 pixels a side, read first on a halved copy and with a
 * windowed threshold at full size, which give details of their own and, on a
 * picture of several symbols, may read another first); one that nothing
 * decodes costs a few times more. Results, ownership and refusals
 * as for the entries above, except how the file entries read a file:
 *
 * The file entries choose the reader by the file's signature (PNG, JPEG or
 * BMP), whatever its name says: "IMG_0001.JPG", a PNG saved as "x.jpg" and a
 * name without an ending all read. A file with none of these signatures is
 * refused. They read every colour model of the three formats: grey, palette,
 * RGB and RGBA PNGs of any bit depth, interlaced or not, 16-bit samples
 * reduced to 8, alpha and transparent colours composited over white; grey,
 * YCbCr, RGB, CMYK and YCCK JPEGs (Adobe's inverted CMYK included), baseline
 * or progressive; uncompressed BMPs as qr_decode_file reads them.
 */
QRSCAN_API int qr_decode_file_tolerant(const char* path, unsigned char** out);
QRSCAN_API int qr_decode_file_tolerant_details(const char* path, unsigned char** out,
                                               QrDecodeDetails* details);
QRSCAN_API int qr_decode_grey_tolerant(const unsigned char* pixels, int width, int height,
                                       int row_stride, unsigned char** out);
QRSCAN_API int qr_decode_grey_tolerant_details(const unsigned char* pixels, int width, int height,
                                               int row_stride, unsigned char** out,
                                               QrDecodeDetails* details);

/* Why a decode gave nothing, or QR_STATUS_OK. The values are stable. */
typedef enum QrStatus {
  QR_STATUS_OK = 0,
  QR_STATUS_CANNOT_OPEN = 1,         /* the file could not be opened or read */
  QR_STATUS_NOT_SUPPORTED = 2,       /* not a PNG, JPEG or BMP, or a kind of one not read */
  QR_STATUS_CORRUPT_PICTURE = 3,     /* the picture's data is damaged or cut short */
  QR_STATUS_TOO_LARGE = 4,           /* more than 2^28 pixels */
  QR_STATUS_NO_SYMBOL = 5,           /* no three finder patterns that form a symbol */
  QR_STATUS_FORMAT_INFORMATION = 6,  /* a symbol, but its format information is unreadable */
  QR_STATUS_VERSION = 7,             /* a symbol, but its version is unreadable */
  QR_STATUS_REED_SOLOMON = 8,        /* a symbol with more errors than it can correct */
  QR_STATUS_DATA = 9,                /* a symbol whose corrected data is no valid stream */
  QR_STATUS_OUT_OF_MEMORY = 10,
  QR_STATUS_INVALID_ARGUMENT = 11    /* a null pointer, or options of an unknown size */
} QrStatus;

/* A short English text for the status ("no symbol found"); never null. */
QRSCAN_API const char* qr_status_text(QrStatus status);
/* A stable lower-case name of the status for scripts ("no_symbol",
 * "reed_solomon"); "unknown" for a value outside the enumeration. */
QRSCAN_API const char* qr_status_code(QrStatus status);

/* Pixels in memory: width x height pixels, top row first, stride bytes from
 * the start of one row to the start of the next (at least width times the
 * pixel's size), 8 bits per channel. Alpha is not premultiplied and is
 * composited over white. The format is an int holding a QrPixelFormat, so
 * that any value stored there is refused rather than misread. */
typedef enum QrPixelFormat {
  QR_PIXEL_GREY = 0, /* one byte: 0 black .. 255 white */
  QR_PIXEL_RGB = 1,
  QR_PIXEL_RGBA = 2,
  QR_PIXEL_BGR = 3,
  QR_PIXEL_BGRA = 4,
  QR_PIXEL_ARGB = 5
} QrPixelFormat;

typedef struct QrImageView {
  const unsigned char* data;
  int width;
  int height;
  int stride;
  int format; /* a QrPixelFormat */
} QrImageView;

typedef enum QrProfile {
  QR_PROFILE_TOLERANT = 0, /* the tolerant entries' attempts, for photos */
  QR_PROFILE_STRICT = 1    /* the strict entries' decode; files chosen by their name */
} QrProfile;

/*
 * How the entries below decode. Start from qr_options_default() and change
 * fields by name; `size` must stay sizeof(QrOptions) as the caller compiled
 * it, so that later versions can add fields at the end. A null options
 * pointer means the defaults.
 */
typedef struct QrOptions {
  int size;          /* sizeof(QrOptions) */
  int profile;       /* a QrProfile; default QR_PROFILE_TOLERANT */
  /* When the picture gives nothing, also try it with its grey levels inverted
   * (light modules on a dark ground). Default 1. */
  int try_invert;
  /* When finder patterns were found but nothing decoded, also try the picture
   * mirrored left to right (a symbol seen from behind glass). Default 1. */
  int try_mirror;
  /* When nothing decoded, also try a picture of at least 400 pixels a side at
   * half its size (large, noisy modules). Default 1. */
  int try_downscale;
  /* Most symbols qr_decode_all_* return, 1..256; default 16. */
  int max_symbols;
} QrOptions;

/* The tolerant defaults described above, with size set. */
QRSCAN_API QrOptions qr_options_default(void);

/*
 * Decodes the first symbol in a picture in memory, as qr_decode_grey_tolerant
 * does (or qr_decode_grey with the strict profile), plus what the options add.
 * Size and format are checked before any pixel is read. Returns the number of
 * decoded bytes and stores in *out a block of them plus a zero, released with
 * free(); 0 on failure, with the reason in details->status.
 */
QRSCAN_API int qr_decode_image(const QrImageView* image, const QrOptions* options,
                               unsigned char** out, QrDecodeDetails* details);

/* One symbol of a picture. */
typedef struct QrResult {
  unsigned char* bytes; /* length bytes and a zero; owned by the array */
  int length;
  int status;           /* QR_STATUS_OK for every result returned */
  QrDecodeDetails details; /* corners included */
} QrResult;

/*
 * Decodes every symbol in a picture, up to options->max_symbols: decodes,
 * lights the found symbol's area, decodes again, until nothing more is found.
 * Returns QR_STATUS_OK and stores in *results an array of *count results
 * (at least one), ordered top to bottom, then left to right, each symbol once;
 * release it with qr_results_free. Otherwise returns why nothing was found,
 * with *results null and *count 0. Structured-append parts come each as a
 * result with their header in the details; qr_join_structured_append joins
 * them. The file form reads the file as the tolerant file entries do (by its
 * name with the strict profile).
 */
QRSCAN_API QrStatus qr_decode_all_file(const char* path, const QrOptions* options,
                                       QrResult** results, int* count);
QRSCAN_API QrStatus qr_decode_all_image(const QrImageView* image, const QrOptions* options,
                                        QrResult** results, int* count);

/* Releases an array from qr_decode_all_*; null does nothing. */
QRSCAN_API void qr_results_free(QrResult* results, int count);

/*
 * Joins the structured-append sequence among the results: the sequence of
 * the first part found, its parts in order of position. Every position from 0
 * to the total minus one must be there, with the same total and parity, and
 * the parity must match the joined bytes. Returns the joined length and
 * stores in *out a block of it plus a zero, released with free(); 0 when the
 * sequence is missing, incomplete or inconsistent.
 */
QRSCAN_API int qr_join_structured_append(const QrResult* results, int count,
                                         unsigned char** out);

/* The library's version as "MAJOR.MINOR.PATCH". */
QRSCAN_API const char* qr_version_string(void);

#ifdef __cplusplus
}
#endif

#endif /* QRSCAN_QRSCAN_H */
