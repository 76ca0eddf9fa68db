// The data bit stream of a corrected symbol: mode indicators, character counts
// and characters, turned into the decoded bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/qr_outcome.h"
#include "core/qr_records.h"

namespace qrscan {

// The data codewords of a corrected symbol as the bit reader takes them, and
// what they decoded to so far. `codewords` are the data codewords only, never
// the error-correction codewords behind them; `capacity` bounds the output.
struct QrStreamReader {
  std::span<const uint8_t> codewords;
  int32_t version = 0;
  int32_t capacity = 0;
  int32_t read_pos = 0;
  QrDecodedData out;
};

// The reader of a corrected symbol: its data codewords under its version and
// level, and an output bound of ten bytes per codeword of the version.
QrStreamReader qr_stream_reader(const QrCorrectedBlocks& blocks);

// Decodes the data codewords at the start of the corrected codewords into
// bytes, and records the ECI, structured-append and FNC1 headers. Decoding
// stops at the terminator 0000, or at the end of the data codewords of the
// version and level when fewer than four bits are left after a whole segment
// (a full symbol may leave the terminator out). A stream that a symbol of this
// version and level cannot hold is refused with QrOutcome::kDataStream and
// nothing of it is kept (no bytes, no headers): a character count that needs
// more bits than the data codewords have left, a header, count or character
// cut off by their end, or more output than ten bytes per codeword. An
// alphanumeric value with no character in the set yields nothing. ECI (the
// first designator is kept, all are counted), structured append (the first is
// kept) and FNC1 headers are read and decoding goes on; an ECI designator whose
// first byte starts with 111 has no defined length and ends decoding. The other
// indicators without a meaning are read as qr_substitute_mode says.
QrStaged<QrDecodedData> qr_decode_segments(const QrCorrectedBlocks& blocks);

// The decode of qr_decode_segments on a reader, leaving what it read in
// reader->out and the reader where it stopped; false for a stream it refuses
// (whose partial output the caller drops). Memory that runs short stops the
// read as a refusal.
bool qr_read_stream(QrStreamReader* reader);

// The next count (1..16) bits of the data codewords, most significant first,
// starting at byte read_pos and bit *bit_pos (7 = most significant). Advances
// read_pos and *bit_pos. Returns -1, moving nothing, when the request reaches
// past the last data codeword or count is outside 1..16.
int qr_read_bits(QrStreamReader* reader, int count, int* bit_pos);

// The character count indicator of a mode (1, 2, 4, 8 or 13) for the reader's
// version; -1 for any other mode or when the data codewords end first.
int qr_read_char_count(QrStreamReader* reader, int mode, int* bit_pos);

// The mode a mode indicator without a meaning of its own is read as:
// 2 (alphanumeric) for 3, 8 (Kanji) for every other value.
int qr_substitute_mode(int mode);

}  // namespace qrscan
