#include "read/qr_segments.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/qr_numeric.h"
#include "read/qr_ec_tables.h"

namespace qrscan {

namespace {

constexpr int kModeNumeric = 1;
constexpr int kModeAlphanumeric = 2;
constexpr int kModeStructuredAppend = 3;
constexpr int kModeByte = 4;
constexpr int kModeFnc1First = 5;
constexpr int kModeEci = 7;
constexpr int kModeKanji = 8;
constexpr int kModeFnc1Second = 9;
constexpr int kModeHanzi = 13;

constexpr char kAlphanumericSet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
constexpr int kAlphanumericCount = 45;
static_assert(sizeof(kAlphanumericSet) == kAlphanumericCount + 1);

int readable_bytes(const QrStreamReader* reader) {
  return static_cast<int>(reader->codewords.size());
}

// Appends n bytes, all or none: a character never ends up half written.
bool put(QrStreamReader* reader, const uint8_t* bytes, int n) {
  std::vector<uint8_t>& data = reader->out.bytes;
  if (static_cast<int64_t>(reader->capacity) - static_cast<int64_t>(data.size()) < n) return false;
  for (int i = 0; i < n; ++i) data.push_back(bytes[i]);
  return true;
}

// Each decoder returns false when the stream or the output ends inside the
// segment; the characters completed before that point stay in the output.
bool decode_numeric(QrStreamReader* reader, int count, int* bit_pos) {
  int left = count;
  while (left >= 3) {
    const int v = qr_read_bits(reader, 10, bit_pos);
    if (v < 0) return false;
    const uint8_t digits[3] = {static_cast<uint8_t>('0' + v / 100),
                               static_cast<uint8_t>('0' + (v % 100) / 10),
                               static_cast<uint8_t>('0' + v % 10)};
    if (!put(reader, digits, 3)) return false;
    left -= 3;
  }
  if (left == 2) {
    const int v = qr_read_bits(reader, 7, bit_pos);
    if (v < 0) return false;
    const uint8_t digits[2] = {static_cast<uint8_t>('0' + v / 10),
                               static_cast<uint8_t>('0' + v % 10)};
    if (!put(reader, digits, 2)) return false;
  } else if (left == 1) {
    const int v = qr_read_bits(reader, 4, bit_pos);
    if (v < 0) return false;
    const uint8_t digit = static_cast<uint8_t>('0' + v);
    if (!put(reader, &digit, 1)) return false;
  }
  return true;
}

// A value that stands for no character of the set (a pair of 2025 or more, a
// single value of 45 or more) yields nothing: inventing a character for it
// would hand out a byte the symbol does not hold.
bool decode_alphanumeric(QrStreamReader* reader, int count, int* bit_pos) {
  int left = count;
  while (left >= 2) {
    const int v = qr_read_bits(reader, 11, bit_pos);
    if (v < 0) return false;
    if (v < kAlphanumericCount * kAlphanumericCount) {
      const uint8_t pair[2] = {static_cast<uint8_t>(kAlphanumericSet[v / kAlphanumericCount]),
                               static_cast<uint8_t>(kAlphanumericSet[v % kAlphanumericCount])};
      if (!put(reader, pair, 2)) return false;
    }
    left -= 2;
  }
  if (left == 1) {
    const int v = qr_read_bits(reader, 6, bit_pos);
    if (v < 0) return false;
    if (v < kAlphanumericCount) {
      const uint8_t c = static_cast<uint8_t>(kAlphanumericSet[v]);
      if (!put(reader, &c, 1)) return false;
    }
  }
  return true;
}

bool decode_byte(QrStreamReader* reader, int count, int* bit_pos) {
  for (int i = 0; i < count; ++i) {
    const int v = qr_read_bits(reader, 8, bit_pos);
    if (v < 0) return false;
    const uint8_t b = static_cast<uint8_t>(v);
    if (!put(reader, &b, 1)) return false;
  }
  return true;
}

// 13-bit Kanji values back to Shift JIS: the value packs the lead byte offset
// times 0xC0 plus the trail byte offset, from 0x8140 or, above 0x9FFC, 0xC140.
bool decode_kanji(QrStreamReader* reader, int count, int* bit_pos) {
  for (int i = 0; i < count; ++i) {
    const int v = qr_read_bits(reader, 13, bit_pos);
    if (v < 0) return false;
    int w = (v / 0xC0) * 0x100 + v % 0xC0;
    w += (w + 0x8140 <= 0x9FFC) ? 0x8140 : 0xC140;
    const uint8_t sjis[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)};
    if (!put(reader, sjis, 2)) return false;
  }
  return true;
}

// 13-bit Hanzi values back to GB 2312: rows of 0x60 from 0xA1A1, the rows
// from 0xB0 on shifted past the unused 0xAB..0xAF.
bool decode_hanzi(QrStreamReader* reader, int count, int* bit_pos) {
  for (int i = 0; i < count; ++i) {
    const int v = qr_read_bits(reader, 13, bit_pos);
    if (v < 0) return false;
    const int hi = v / 0x60;
    const int lo = v % 0x60;
    const int first = (hi + 0xA1 <= 0xAA) ? hi + 0xA1 : hi + 0xA6;
    const uint8_t gb[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>((lo + 0xA1) & 0xFF)};
    if (!put(reader, gb, 2)) return false;
  }
  return true;
}

enum class EciRead { kRead, kCutOff, kUndefined };

// The ECI designator is one, two or three bytes, told apart by the leading
// bits of the first: 0, 10 or 110. A first byte 111xxxxx has no defined form,
// so nothing after it can be parsed.
EciRead read_eci(QrStreamReader* reader, int* bit_pos) {
  const int first = qr_read_bits(reader, 8, bit_pos);
  if (first < 0) return EciRead::kCutOff;
  int designator = 0;
  if ((first & 0x80) == 0) {
    designator = first;
  } else if ((first & 0xC0) == 0x80) {
    const int rest = qr_read_bits(reader, 8, bit_pos);
    if (rest < 0) return EciRead::kCutOff;
    designator = ((first & 0x3F) << 8) | rest;
  } else if ((first & 0xE0) == 0xC0) {
    const int rest = qr_read_bits(reader, 16, bit_pos);
    if (rest < 0) return EciRead::kCutOff;
    designator = ((first & 0x1F) << 16) | rest;
  } else {
    return EciRead::kUndefined;
  }
  if (reader->out.stream.eci_count == 0) reader->out.stream.eci = designator;
  ++reader->out.stream.eci_count;
  return EciRead::kRead;
}

bool read_structured_append(QrStreamReader* reader, int* bit_pos) {
  const int position = qr_read_bits(reader, 4, bit_pos);
  if (position < 0) return false;
  const int total = qr_read_bits(reader, 4, bit_pos);
  if (total < 0) return false;
  const int parity = qr_read_bits(reader, 8, bit_pos);
  if (parity < 0) return false;
  if (!reader->out.stream.sa_present) {
    reader->out.stream.sa_present = 1;
    reader->out.stream.sa_position = position;
    reader->out.stream.sa_total = total;
    reader->out.stream.sa_parity = parity;
  }
  return true;
}

bool read_fnc1_second(QrStreamReader* reader, int* bit_pos) {
  const int application = qr_read_bits(reader, 8, bit_pos);
  if (application < 0) return false;
  reader->out.stream.fnc1_mode = QR_FNC1_SECOND;
  reader->out.stream.fnc1_application = application;
  return true;
}

// Bits of the data codewords from the reader's position to their end.
int64_t bits_left(const QrStreamReader* reader, int bit_pos) {
  const int end = readable_bytes(reader);
  const int pos = reader->read_pos;
  if (pos < 0 || pos >= end || bit_pos < 0 || bit_pos > 7) return 0;
  return static_cast<int64_t>(end - pos - 1) * 8 + bit_pos + 1;
}

// Bits that count characters of a mode take.
int64_t character_bits(int mode, int count) {
  const int64_t n = count;
  switch (mode) {
    case kModeNumeric:
      return 10 * (n / 3) + (n % 3 == 2 ? 7 : (n % 3 == 1 ? 4 : 0));
    case kModeAlphanumeric:
      return 11 * (n / 2) + 6 * (n % 2);
    case kModeByte:
      return 8 * n;
    default:
      return 13 * n;
  }
}

// The whole stream; false when it is not one a symbol of this version and
// level can hold: a header, count or character cut off by the end of the data
// codewords, a count that needs more bits than are left, or more output than
// the capacity. The end of the data codewords after a whole segment, with
// fewer than four bits left for the next mode indicator, stands for the
// terminator an encoder may leave out of a full symbol.
bool decode_stream(QrStreamReader* reader) {
  int bit_pos = 7;
  for (;;) {
    if (bits_left(reader, bit_pos) < 4) return true;
    int mode = qr_read_bits(reader, 4, &bit_pos);
    if (mode < 0) return false;
    if (mode == 0) return true;
    switch (mode) {
      case kModeNumeric:
      case kModeAlphanumeric:
      case kModeByte:
      case kModeKanji:
        break;
      case kModeHanzi:
        // The subset indicator; only GB 2312 is known, so it is not looked at.
        if (qr_read_bits(reader, 4, &bit_pos) < 0) return false;
        break;
      case kModeEci: {
        const EciRead eci = read_eci(reader, &bit_pos);
        if (eci == EciRead::kCutOff) return false;
        if (eci == EciRead::kUndefined) return true;
        continue;
      }
      case kModeStructuredAppend:
        if (!read_structured_append(reader, &bit_pos)) return false;
        continue;
      case kModeFnc1First:
        reader->out.stream.fnc1_mode = QR_FNC1_FIRST;
        continue;
      case kModeFnc1Second:
        if (!read_fnc1_second(reader, &bit_pos)) return false;
        continue;
      default:
        mode = qr_substitute_mode(mode);
        break;
    }
    const int count = qr_read_char_count(reader, mode, &bit_pos);
    if (count < 0) return false;
    if (character_bits(mode, count) > bits_left(reader, bit_pos)) return false;
    bool complete = false;
    switch (mode) {
      case kModeNumeric:
        complete = decode_numeric(reader, count, &bit_pos);
        break;
      case kModeAlphanumeric:
        complete = decode_alphanumeric(reader, count, &bit_pos);
        break;
      case kModeByte:
        complete = decode_byte(reader, count, &bit_pos);
        break;
      case kModeHanzi:
        complete = decode_hanzi(reader, count, &bit_pos);
        break;
      default:
        complete = decode_kanji(reader, count, &bit_pos);
        break;
    }
    if (!complete) return false;
  }
}

}  // namespace

int qr_read_bits(QrStreamReader* reader, int count, int* bit_pos) {
  if (reader == nullptr || bit_pos == nullptr || count < 1 || count > 16) return -1;
  const int end = readable_bytes(reader);
  const int pos = reader->read_pos;
  const int bit = *bit_pos;
  if (pos < 0 || pos >= end || bit < 0 || bit > 7) return -1;
  // Bits left from the current one to the end of the last data codeword.
  const int64_t left = static_cast<int64_t>(end - pos - 1) * 8 + bit + 1;
  if (left < count) return -1;

  int value = 0;
  int byte = pos;
  int b = bit;
  for (int i = 0; i < count; ++i) {
    value = (value << 1) | ((reader->codewords[static_cast<size_t>(byte)] >> b) & 1);
    if (--b < 0) {
      b = 7;
      ++byte;
    }
  }
  reader->read_pos = byte;
  *bit_pos = b;
  return value;
}

int qr_read_char_count(QrStreamReader* reader, int mode, int* bit_pos) {
  if (reader == nullptr) return -1;
  // Count lengths for versions 1-9, 10-26 and 27-40.
  constexpr int kNumericBits[3] = {10, 12, 14};
  constexpr int kAlphanumericBits[3] = {9, 11, 13};
  constexpr int kByteBits[3] = {8, 16, 16};
  constexpr int kDoubleByteBits[3] = {8, 10, 12};
  const int range = reader->version <= 9 ? 0 : (reader->version <= 26 ? 1 : 2);
  int bits = 0;
  switch (mode) {
    case kModeNumeric:
      bits = kNumericBits[range];
      break;
    case kModeAlphanumeric:
      bits = kAlphanumericBits[range];
      break;
    case kModeByte:
      bits = kByteBits[range];
      break;
    case kModeKanji:
    case kModeHanzi:
      bits = kDoubleByteBits[range];
      break;
    default:
      return -1;
  }
  return qr_read_bits(reader, bits, bit_pos);
}

int qr_substitute_mode(int mode) { return mode == 3 ? kModeAlphanumeric : kModeKanji; }

bool qr_read_stream(QrStreamReader* reader) {
  if (reader == nullptr) return false;
  // The output takes its memory as it grows.
  return qr_no_throw([&]() -> int { return decode_stream(reader) ? 1 : 0; }) != 0;
}

QrStreamReader qr_stream_reader(const QrCorrectedBlocks& blocks) {
  QrStreamReader reader;
  reader.version = blocks.version;
  reader.capacity = 10 * blocks.total_codewords;
  if (blocks.codewords.empty()) return reader;
  const int data = qr_data_codewords(blocks.version, blocks.ec_level);
  const int readable = std::max(
      0, std::min({data, blocks.total_codewords, static_cast<int>(blocks.codewords.size())}));
  reader.codewords =
      std::span<const uint8_t>(blocks.codewords.data(), static_cast<size_t>(readable));
  return reader;
}

QrStaged<QrDecodedData> qr_decode_segments(const QrCorrectedBlocks& blocks) {
  QrStreamReader reader = qr_stream_reader(blocks);
  // Nothing of a refused stream is handed on, not even the characters before
  // the point where it went wrong.
  if (!qr_read_stream(&reader)) return {.outcome = QrOutcome::kDataStream};
  return {.value = std::move(reader.out)};
}

}  // namespace qrscan
