/*
 * qrscan: decode the first QR Code symbol in a picture.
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
} QrDecodeDetails;

/* As qr_decode_file and qr_decode_grey; on success also fills *details (when
 * details is not null). */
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
 * cost (a transparent picture excepted, which is seen over white here); one
 * that nothing decodes costs a few times more. Results, ownership and refusals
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

/* The library's version as "MAJOR.MINOR.PATCH". */
QRSCAN_API const char* qr_version_string(void);

#ifdef __cplusplus
}
#endif

#endif /* QRSCAN_QRSCAN_H */
