// Uncompressed Windows bitmaps of 1, 4, 8, 16 or 24 bits per pixel.
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/qr_reader_internal.h"
#include "image/qr_readers.h"

namespace qrscan {

namespace {

// The four bytes at offset 10 of this header hold the file position where the pixel array begins,
// and qr_bmp_read_file derives the size of the block in between from them.
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;  // the fields used all lie in the first 40 bytes
constexpr size_t kPaletteOffset = 40;   // whatever size the info header declares

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using BytePtr = std::unique_ptr<uint8_t, FreeDeleter>;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (uint32_t{p[1]} << 8); }

// Each byte is widened to 32 unsigned bits before its shift, because a plain uint8_t becomes an
// int and 0x80 << 24 does not fit one. Reading byte by byte also makes the result independent of
// the host's byte order and of p's alignment.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}

int32_t le32_signed(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

// What the header block says about the pixel array, checked.
struct BmpLayout {
  int32_t width;
  int32_t rows;  // |height|
  bool top_down;
  uint32_t bit_count;
  uint64_t stride;  // bytes per stored row, padded to a multiple of 4
  uint64_t size;    // rows * stride
};

// Fills *out only on kOk. Compression and depth are judged before the dimensions, so a compressed
// file with a zero width reports kUnsupportedPicture, not kCorruptPicture.
QrOutcome bmp_layout(const QrBmpHeader& header, BmpLayout* out) {
  // The 40-byte minimum covers the reads below, up to h + 19, and the later read of the declared
  // pixel size at bytes 20 to 23.
  if (header.bytes == nullptr || header.size < kInfoHeaderSize) return QrOutcome::kCorruptPicture;
  const uint8_t* h = header.bytes;
  const int32_t width = le32_signed(h + 4);
  const int32_t height = le32_signed(h + 8);
  const uint32_t bit_count = le16(h + 14);
  const uint32_t compression = le32(h + 16);
  if (compression != 0) return QrOutcome::kUnsupportedPicture;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24) {
    return QrOutcome::kUnsupportedPicture;
  }
  // INT32_MIN has no magnitude in 32 bits.
  if (width <= 0 || height == 0 || height == INT32_MIN) return QrOutcome::kCorruptPicture;
  const int64_t rows = height < 0 ? -int64_t{height} : int64_t{height};
  if (!qr_within_pixel_limit(static_cast<uint64_t>(width), static_cast<uint64_t>(rows))) {
    return QrOutcome::kTooLarge;
  }
  out->width = width;
  out->rows = static_cast<int32_t>(rows);
  out->top_down = height < 0;
  out->bit_count = bit_count;
  // Bits are rounded up to whole bytes, then to a multiple of 4. A 24-bit row of 10 pixels has 240
  // bits, so 30 bytes, stored as 32; a 1-bit row of 10 pixels needs 2 bytes, stored as 4.
  out->stride = ((uint64_t{bit_count} * static_cast<uint64_t>(width) + 7) / 8 + 3) & ~uint64_t{3};
  out->size = out->stride * static_cast<uint64_t>(rows);
  return QrOutcome::kOk;
}

// Grey value of every palette index. An entry lying outside the header block
// that was read is black.
void palette_greys(const QrBmpHeader& header, uint8_t greys[256]) {
  // All 256 entries are filled whatever the depth, so an index taken from the pixels can't reach
  // an unset value.
  for (size_t p = 0; p < 256; ++p) {
    const size_t at = kPaletteOffset + 4 * p;
    // Three bytes of an entry are used, so the fourth may be missing. With a 48-byte block, entry
    // 1 at 44 is read and entry 2 at 48 is black.
    if (at + 3 > header.size) {
      greys[p] = 0;
      continue;
    }
    const uint8_t* e = header.bytes + at;
    greys[p] = qr_grey_from_rgb(e[2], e[1], e[0]);
  }
}

// Expects a depth accepted by bmp_layout, a full stored row at src and room for width bytes at
// dst. The padding at the end of src is not looked at.
void convert_row(const BmpLayout& layout, const uint8_t greys[256], const uint8_t* src,
                 uint8_t* dst) {
  const int32_t width = layout.width;
  switch (layout.bit_count) {
    case 1:
      for (int32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 takes byte 1 shifted right by 5.
        dst[x] = greys[(src[x / 8] >> (7 - x % 8)) & 1];
      }
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t b = src[x / 2];
        // The left pixel of each pair is the high half: x = 5 takes the low four bits of byte 2.
        dst[x] = greys[(x % 2 == 0) ? (b >> 4) : (b & 15)];
      }
      break;
    case 8:
      for (int32_t x = 0; x < width; ++x) dst[x] = greys[src[x]];
      break;
    case 16:
      // The 5-bit components are weighted as they stand, not scaled to 8 bits.
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t l = src[2 * x];
        const uint32_t h = src[2 * x + 1];
        // Green straddles the two bytes, with its upper two bits in h and its lower three in l.
        // For h = 0x03 and l = 0xE0 it is (3 << 3) + 7 = 31, while red and blue are 0.
        dst[x] = qr_grey_from_rgb(h >> 2, ((h & 3) << 3) + (l >> 5), l & 31);
      }
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = src + 3 * static_cast<size_t>(x);
        dst[x] = qr_grey_from_rgb(p[2], p[1], p[0]);
      }
      break;
    default:
      break;
  }
}

// Bytes of the file after the current position of a regular file, or -1.
int64_t remaining_bytes(std::FILE* f) {
  // The position is put back after the jump to the end, since the caller goes on reading from
  // there.
  const off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(f);
  if (end < 0 || fseeko(f, here, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(end) - static_cast<int64_t>(here);
}

}  // namespace

void qr_bmp_header_free(QrBmpHeader* header) {
  if (header == nullptr) return;
  // Clearing the record afterwards makes a second call harmless, as it then frees a null pointer.
  std::free(header->bytes);
  *header = QrBmpHeader{};
}

// Returns a malloc'd plane of width * rows bytes that the caller must free, or null on any
// failure. The header is checked again here, so the function does not depend on qr_bmp_read_file
// having run first.
uint8_t* qr_bmp_to_grey(const QrBmpHeader& header, const uint8_t* pixels, size_t pixel_size) {
  BmpLayout layout{};
  if (bmp_layout(header, &layout) != QrOutcome::kOk) return nullptr;
  if (pixels == nullptr || pixel_size < layout.size) return nullptr;
  const size_t width = static_cast<size_t>(layout.width);
  const size_t rows = static_cast<size_t>(layout.rows);
  auto* grey = static_cast<uint8_t*>(std::malloc(width * rows));
  if (grey == nullptr) return nullptr;
  uint8_t greys[256];
  palette_greys(header, greys);
  for (size_t i = 0; i < rows; ++i) {
    // The plane starts with the bottom row of the picture. Bottom-up files already have that
    // order; a top-down file of 3 rows fills plane row 0 from stored row 2.
    const size_t stored = layout.top_down ? rows - 1 - i : i;
    convert_row(layout, greys, pixels + stored * layout.stride, grey + i * width);
  }
  return grey;
}

// On success the caller owns both the returned plane and header->bytes, the latter to be released
// with qr_bmp_header_free. On failure a non-null header is left empty. The outcome is set ahead of
// the steps it covers, so a bare return reports the right reason.
uint8_t* qr_bmp_read_file(const char* path, QrBmpHeader* header, QrOutcome* why) {
  QrOutcome ignored = QrOutcome::kOk;
  QrOutcome& outcome = why != nullptr ? *why : ignored;
  outcome = QrOutcome::kCannotOpen;
  if (header == nullptr) return nullptr;
  *header = QrBmpHeader{};
  if (path == nullptr) return nullptr;
  FilePtr file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  uint8_t file_header[kFileHeaderSize];
  const size_t got = std::fread(file_header, 1, kFileHeaderSize, file.get());
  if (got != kFileHeaderSize) {
    // A read error keeps kCannotOpen; otherwise the file is just shorter than 14 bytes. The test
    // of got keeps unread bytes of file_header out of the comparison.
    if (std::ferror(file.get()) == 0) {
      outcome = got >= 2 && file_header[0] == 'B' && file_header[1] == 'M'
                    ? QrOutcome::kCorruptPicture
                    : QrOutcome::kNotAPicture;
    }
    return nullptr;
  }
  if (file_header[0] != 'B' || file_header[1] != 'M') {
    outcome = QrOutcome::kNotAPicture;
    return nullptr;
  }

  // Sizes from the file are checked against what the file holds before any
  // buffer is allocated for them.
  outcome = QrOutcome::kCorruptPicture;
  const int64_t available = remaining_bytes(file.get());
  if (available < 0) {
    outcome = QrOutcome::kCannotOpen;
    return nullptr;
  }
  // Signed 64-bit arithmetic turns an offset below 14 into a negative size, which the next test
  // refuses. An offset of 54 gives 40, an info header alone; 1078 gives 1064, which adds 256
  // palette entries.
  const int64_t block_size = int64_t{le32(file_header + 10)} - int64_t{kFileHeaderSize};
  if (block_size < static_cast<int64_t>(kInfoHeaderSize) || block_size > available) {
    return nullptr;
  }
  BytePtr block(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(block_size))));
  if (!block) {
    outcome = QrOutcome::kTooLarge;
    return nullptr;
  }
  if (std::fread(block.get(), 1, static_cast<size_t>(block_size), file.get()) !=
      static_cast<size_t>(block_size)) {
    return nullptr;
  }
  // A borrowed view: block keeps ownership until the release near the end.
  const QrBmpHeader read{block.get(), static_cast<size_t>(block_size)};
  BmpLayout layout{};
  outcome = bmp_layout(read, &layout);
  if (outcome != QrOutcome::kOk) return nullptr;
  outcome = QrOutcome::kCorruptPicture;

  // A declared size shorter than the rows would leave the conversion reading
  // past the buffer.
  uint64_t pixel_size = le32(block.get() + 20);
  // A declared size of zero stands for an uncompressed array of exactly the computed size.
  if (pixel_size == 0) pixel_size = layout.size;
  if (pixel_size < layout.size) return nullptr;
  // The difference can't be negative, because block_size was checked against available. Bytes left
  // over after the pixel array are ignored.
  if (pixel_size > static_cast<uint64_t>(available - block_size)) return nullptr;
  BytePtr pixels(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixel_size))));
  if (!pixels) {
    outcome = QrOutcome::kTooLarge;
    return nullptr;
  }
  if (std::fread(pixels.get(), 1, static_cast<size_t>(pixel_size), file.get()) != pixel_size) {
    return nullptr;
  }
  file.reset();

  uint8_t* grey = qr_bmp_to_grey(read, pixels.get(), static_cast<size_t>(pixel_size));
  if (grey == nullptr) {
    // The layout and the pixel array were checked: only the plane's memory is missing.
    outcome = QrOutcome::kTooLarge;
    return nullptr;
  }
  header->bytes = block.release();
  header->size = static_cast<size_t>(block_size);
  outcome = QrOutcome::kOk;
  return grey;
}

// The image is not touched unless the file decodes. Its old grey and binary pointers are then
// overwritten without being freed.
QrOutcome qr_read_bmp(QrImage* image, const char* path) {
  if (image == nullptr) return QrOutcome::kCannotOpen;
  QrBmpHeader header{};
  QrOutcome outcome = QrOutcome::kOk;
  uint8_t* grey = qr_bmp_read_file(path, &header, &outcome);
  if (grey == nullptr) return outcome;
  image->grey = grey;
  BmpLayout layout{};
  bmp_layout(header, &layout);  // cannot fail: the file was read with it
  // The layout holds plain numbers, not pointers into the header, so it stays usable after this.
  qr_bmp_header_free(&header);
  image->width = layout.width;
  image->height = layout.rows;
  const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.rows);
  image->binary = static_cast<uint8_t*>(std::calloc(count, 1));
  if (image->binary == nullptr) {
    qr_image_free(image);
    return QrOutcome::kTooLarge;
  }
  return QrOutcome::kOk;
}

int qr_load_bmp(QrImage* image, const char* path) {
  return qr_read_bmp(image, path) == QrOutcome::kOk ? 1 : 0;
}

}  // namespace qrscan
