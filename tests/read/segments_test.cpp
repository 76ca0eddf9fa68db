// Data segments: the five modes, the headers that carry no characters, the
// substituted indicators, count lengths by version, and the bounds of the
// data codewords and of the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "read/qr_blocks.h"
#include "read/qr_codewords.h"
#include "read/qr_ec_tables.h"
#include "read/qr_format.h"
#include "read/qr_segments.h"
#include "read/qr_unmask.h"
#include "support/qr_test_encoder.h"
#include "tests/read/read_fixtures.h"

using namespace qrscan;

namespace {

using qrtest::BitStream;
using Bytes = std::vector<uint8_t>;

// Filler behind the data codewords: read as a stream it would start a byte
// segment (0100) and yield bytes, so any read past the data shows.
constexpr uint8_t kParityFill = 0x4F;

// Corrected blocks as block correction hands them on: the data codewords at
// the start of a buffer of total + 1 bytes, parity behind them. decode() runs
// the stage and, for the reader's position, the stream read on a reader of
// the same blocks.
struct SegmentSymbol {
  QrCorrectedBlocks blocks;
  QrDecodedData data;
  QrStreamReader reader;
  QrOutcome outcome = QrOutcome::kOk;

  SegmentSymbol(int version, char level, const Bytes& data_codewords) {
    blocks.version = version;
    blocks.ec_level = qrtest::level_index(level);
    blocks.total_codewords = qr_total_codewords(version);
    const size_t bytes = static_cast<size_t>(blocks.total_codewords) + 1;
    blocks.codewords.assign(bytes, kParityFill);
    std::memcpy(blocks.codewords.data(), data_codewords.data(),
                std::min(data_codewords.size(), static_cast<size_t>(blocks.total_codewords)));
    reader = qr_stream_reader(blocks);
  }
  Bytes decode() {
    QrStaged<QrDecodedData> decoded = qr_decode_segments(blocks);
    outcome = decoded.outcome;
    data = std::move(decoded.value);
    reader = qr_stream_reader(blocks);
    EXPECT_EQ(qr_read_stream(&reader), outcome == QrOutcome::kOk);
    return data.bytes;
  }
};

Bytes stream_codewords(const BitStream& s, int version, char level, bool terminator = true) {
  qrtest::DataOptions options;
  options.terminator = terminator;
  return qrtest::make_data_codewords(s, version, level, options);
}

Bytes decode_stream(const BitStream& s, int version = 1, char level = 'L') {
  SegmentSymbol sym(version, level, stream_codewords(s, version, level));
  return sym.decode();
}

Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

// ---------------------------------------------------------------------------
// The character modes.

struct ModeCase {
  const char* name;
  void (*build)(BitStream& s);
  Bytes expected;
};

const ModeCase kModeCases[] = {
    {"NumericTwoLeftOver",
     [](BitStream& s) {
       s.append(1, 4);
       s.append(8, 10);
       s.append(12, 10);
       s.append(345, 10);
       s.append(67, 7);
     },
     text("01234567")},
    {"NumericOneLeftOver", [](BitStream& s) { qrtest::append_numeric(s, 1, "3141592"); },
     text("3141592")},
    {"NumericOutOfRangeUsedAsRead",
     [](BitStream& s) {
       s.append(1, 4);
       s.append(5, 10);
       s.append(1023, 10);  // ':' '2' '3'
       s.append(127, 7);    // '<' '7'
       s.append(1, 4);
       s.append(1, 10);
       s.append(15, 4);  // '?'
     },
     text(":23<7?")},
    {"AlphanumericPairsAndOddCharacter",
     [](BitStream& s) {
       s.append(2, 4);
       s.append(5, 9);
       s.append(462, 11);
       s.append(1849, 11);
       s.append(2, 6);
     },
     text("AC-42")},
    {"AlphanumericWholeSet",
     [](BitStream& s) {
       qrtest::append_alphanumeric(s, 1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:");
     },
     text("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:")},
    // 2025 and 2047 are pairs and 45 and 63 single values outside the set:
    // they yield nothing, the characters around them stay.
    {"AlphanumericValuesOutsideTheSetYieldNothing",
     [](BitStream& s) {
       s.append(2, 4);
       s.append(7, 9);
       s.append(10 * 45 + 11, 11);  // "AB"
       s.append(2025, 11);
       s.append(2047, 11);
       s.append(45, 6);
       s.append(2, 4);
       s.append(1, 9);
       s.append(63, 6);
       qrtest::append_alphanumeric(s, 1, "Z");
       qrtest::append_bytes(s, 1, {'z'});
     },
     text("ABZz")},
    {"ByteRaw",
     [](BitStream& s) {
       qrtest::append_bytes(s, 1, {0x00, 0xFF, 0x80, 0x0A, 0xC3});
     },
     Bytes{0x00, 0xFF, 0x80, 0x0A, 0xC3}},
    {"ByteCountZeroThenNextSegment",
     [](BitStream& s) {
       qrtest::append_bytes(s, 1, {});
       qrtest::append_numeric(s, 1, "9");
     },
     text("9")},
    {"KanjiToShiftJis",
     [](BitStream& s) {
       s.append(8, 4);
       s.append(2, 8);
       s.append(3487, 13);
       s.append(6826, 13);  // past 0x9FFC: from 0xC140
     },
     Bytes{0x93, 0x5F, 0xE4, 0xAA}},
    {"KanjiEncodedCharacters",
     [](BitStream& s) {
       qrtest::append_kanji(s, 1, {0x8A, 0xBF, 0x81, 0x40, 0x9F, 0xFC, 0xEB, 0xBF});
     },
     Bytes{0x8A, 0xBF, 0x81, 0x40, 0x9F, 0xFC, 0xEB, 0xBF}},
    {"HanziValuesToGb2312",
     [](BitStream& s) {
       s.append(13, 4);
       s.append(1, 4);  // subset: GB 2312
       s.append(3, 8);
       s.append(0, 13);
       s.append(960, 13);  // row 10: past the unused 0xAB..0xAF
       s.append(95, 13);   // second byte wraps to 0x00
     },
     Bytes{0xA1, 0xA1, 0xB0, 0xA1, 0xA1, 0x00}},
    {"HanziEncodedCharacters",
     [](BitStream& s) {
       qrtest::append_hanzi(s, 1, {0xD6, 0xD0, 0xCE, 0xC4, 0xAA, 0xFE, 0xFA, 0xFE});
     },
     Bytes{0xD6, 0xD0, 0xCE, 0xC4, 0xAA, 0xFE, 0xFA, 0xFE}},
    {"MixedModes",
     [](BitStream& s) {
       qrtest::append_numeric(s, 1, "12");
       qrtest::append_alphanumeric(s, 1, "A:");
       qrtest::append_bytes(s, 1, {'x'});
       qrtest::append_kanji(s, 1, {0x93, 0x5F});
       qrtest::append_hanzi(s, 1, {0xB0, 0xA1});
       qrtest::append_numeric(s, 1, "7");
     },
     Bytes{'1', '2', 'A', ':', 'x', 0x93, 0x5F, 0xB0, 0xA1, '7'}},
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SegmentMode : public ::testing::TestWithParam<ModeCase> {};

// Version 2-L (34 data codewords); its count lengths are those of version 1.
TEST_P(SegmentMode, DecodesToExpectedBytes) {
  BitStream s;
  GetParam().build(s);
  SegmentSymbol sym(2, 'L', stream_codewords(s, 2, 'L'));
  EXPECT_EQ(sym.decode(), GetParam().expected);
  // The terminator ends the stream inside the data codewords.
  EXPECT_LT(sym.reader.read_pos, qr_data_codewords(2, 0));
}

INSTANTIATE_TEST_SUITE_P(Modes, SegmentMode, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Count indicator lengths at the borders of the version ranges. The lengths
// are written out here; a count read with the wrong length yields other bytes.

struct CountCase {
  int version;
  int mode;
  int bits;
};

const CountCase kCountCases[] = {
    {9, 1, 10},   {10, 1, 12},  {26, 1, 12},  {27, 1, 14}, {40, 1, 14}, {9, 2, 9},   {10, 2, 11},
    {26, 2, 11},  {27, 2, 13},  {1, 2, 9},    {9, 4, 8},   {10, 4, 16}, {26, 4, 16}, {27, 4, 16},
    {1, 4, 8},    {9, 8, 8},    {10, 8, 10},  {26, 8, 10}, {27, 8, 12}, {40, 8, 12}, {9, 13, 8},
    {10, 13, 10}, {26, 13, 10}, {27, 13, 12}, {1, 13, 8},
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << "version " << c.version << " mode " << c.mode;
}

class CountLength : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountLength, SelectsTheLengthOfTheVersionRange) {
  const CountCase& c = GetParam();
  BitStream s;
  s.append(static_cast<uint32_t>(c.mode), 4);
  if (c.mode == 13) s.append(1, 4);
  s.append(2, c.bits);
  Bytes expected;
  switch (c.mode) {
    case 1:
      s.append(42, 7);
      expected = text("42");
      break;
    case 2:
      s.append(10 * 45 + 11, 11);
      expected = text("AB");
      break;
    case 4:
      s.append('h', 8);
      s.append('i', 8);
      expected = text("hi");
      break;
    case 8:
      s.append(3487, 13);
      s.append(0, 13);
      expected = {0x93, 0x5F, 0x81, 0x40};
      break;
    default:
      s.append(960, 13);
      s.append(0, 13);
      expected = {0xB0, 0xA1, 0xA1, 0xA1};
      break;
  }
  // The next segment starts where the count length says the characters end.
  qrtest::append_bytes(s, c.version, {'!'});
  expected.push_back('!');
  EXPECT_EQ(decode_stream(s, c.version, 'H'), expected);
}

INSTANTIATE_TEST_SUITE_P(Borders, CountLength, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) {
                           return "v" + std::to_string(info.param.version) + "_mode" +
                                  std::to_string(info.param.mode);
                         });

// ---------------------------------------------------------------------------
// Headers without characters: ECI, structured append, FNC1.

TEST(SegmentHeaders, PlainStreamReportsNoHeader) {
  BitStream s;
  qrtest::append_bytes(s, 1, {'a'});
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), text("a"));
  const QrStreamInfo& info = sym.data.stream;
  EXPECT_EQ(info.eci, -1);
  EXPECT_EQ(info.eci_count, 0);
  EXPECT_EQ(info.sa_present, 0);
  EXPECT_EQ(info.fnc1_mode, QR_FNC1_NONE);
}

struct EciCase {
  uint32_t designator;
  int stream_bits;  // 4 + designator length
};

class EciDesignator : public ::testing::TestWithParam<EciCase> {};

TEST_P(EciDesignator, IsReadAndBytesStayRaw) {
  BitStream s;
  qrtest::append_eci(s, GetParam().designator);
  EXPECT_EQ(s.size(), GetParam().stream_bits);
  const Bytes utf8 = {'h', 0xC3, 0xA9, 'l'};
  qrtest::append_bytes(s, 1, utf8);
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), utf8);
  EXPECT_EQ(sym.data.stream.eci, static_cast<int>(GetParam().designator));
  EXPECT_EQ(sym.data.stream.eci_count, 1);
}

INSTANTIATE_TEST_SUITE_P(OneTwoThreeBytes, EciDesignator,
                         ::testing::Values(EciCase{0, 12}, EciCase{26, 12}, EciCase{127, 12},
                                           EciCase{128, 20}, EciCase{16383, 20}, EciCase{16384, 28},
                                           EciCase{999999, 28}));

TEST(SegmentHeaders, SecondEciCountedFirstKept) {
  BitStream s;
  qrtest::append_eci(s, 26);
  qrtest::append_bytes(s, 1, {'a'});
  qrtest::append_eci(s, 3);
  qrtest::append_bytes(s, 1, {0xE9});
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), (Bytes{'a', 0xE9}));
  EXPECT_EQ(sym.data.stream.eci, 26);
  EXPECT_EQ(sym.data.stream.eci_count, 2);
}

TEST(SegmentHeaders, EciWithoutDefinedFormEndsTheStream) {
  BitStream s;
  qrtest::append_bytes(s, 1, {'o', 'k'});
  s.append(7, 4);
  s.append(0xE1, 8);  // 111xxxxx
  qrtest::append_bytes(s, 1, {'x'});
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), text("ok"));
  EXPECT_EQ(sym.data.stream.eci, -1);
  EXPECT_EQ(sym.data.stream.eci_count, 0);
}

TEST(SegmentHeaders, StructuredAppendIsReadThenCharacters) {
  BitStream s;
  qrtest::append_structured_append(s, 2, 3, 0x5A);
  qrtest::append_alphanumeric(s, 1, "PART3");
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), text("PART3"));
  const QrStreamInfo& info = sym.data.stream;
  EXPECT_EQ(info.sa_present, 1);
  EXPECT_EQ(info.sa_position, 2);
  EXPECT_EQ(info.sa_total, 3);
  EXPECT_EQ(info.sa_parity, 0x5A);
}

TEST(SegmentHeaders, Fnc1FirstPositionKeepsPercent) {
  BitStream s;
  qrtest::append_fnc1_first(s);
  qrtest::append_alphanumeric(s, 1, "01%10");
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), text("01%10"));
  EXPECT_EQ(sym.data.stream.fnc1_mode, QR_FNC1_FIRST);
  EXPECT_EQ(sym.data.stream.fnc1_application, 0);
}

TEST(SegmentHeaders, Fnc1SecondPositionReadsApplicationIndicator) {
  BitStream s;
  qrtest::append_eci(s, 26);
  qrtest::append_fnc1_second(s, 37);
  qrtest::append_numeric(s, 1, "123");
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  EXPECT_EQ(sym.decode(), text("123"));
  EXPECT_EQ(sym.data.stream.fnc1_mode, QR_FNC1_SECOND);
  EXPECT_EQ(sym.data.stream.fnc1_application, 37);
  EXPECT_EQ(sym.data.stream.eci, 26);
}

TEST(SegmentHeaders, HeaderCutOffByTheEndRefusesTheStream) {
  // Version 1-H holds 72 bits: a 7-byte segment (68) and a structured-append
  // indicator fill it, leaving no room for position, total and parity.
  BitStream s;
  qrtest::append_bytes(s, 1, {1, 2, 3, 4, 5, 6, 7});
  s.append(3, 4);
  SegmentSymbol sym(1, 'H', stream_codewords(s, 1, 'H', false));
  EXPECT_EQ(sym.decode(), Bytes{});
  EXPECT_EQ(sym.outcome, QrOutcome::kDataStream);
  EXPECT_EQ(sym.data.stream.sa_present, 0);
}

// ---------------------------------------------------------------------------
// Indicators with no meaning of their own are read as Kanji.

class ReservedIndicator : public ::testing::TestWithParam<int> {};

TEST_P(ReservedIndicator, DecodedAsKanji) {
  BitStream s;
  s.append(static_cast<uint32_t>(GetParam()), 4);
  s.append(1, 8);
  s.append(3487, 13);
  EXPECT_EQ(decode_stream(s), (Bytes{0x93, 0x5F}));
}

INSTANTIATE_TEST_SUITE_P(Substituted, ReservedIndicator,
                         ::testing::Values(0b0110, 0b1010, 0b1011, 0b1100, 0b1110, 0b1111));

TEST(SubstituteMode, ThreeIsAlphanumericEverythingElseKanji) {
  EXPECT_EQ(qr_substitute_mode(3), 2);
  for (int mode : {0, 5, 6, 7, 9, 10, 11, 12, 14, 15}) EXPECT_EQ(qr_substitute_mode(mode), 8);
}

// ---------------------------------------------------------------------------
// The end of the data codewords and of the output buffer.

TEST(SegmentBounds, MissingTerminatorEndsAtTheLastDataCodeword) {
  // 20 + 52 bits fill the 72 bits of version 1-H exactly.
  BitStream s;
  qrtest::append_bytes(s, 1, {'a'});
  qrtest::append_bytes(s, 1, {'b', 'c', 'd', 'e', 'f'});
  ASSERT_EQ(s.size(), 72);
  SegmentSymbol sym(1, 'H', stream_codewords(s, 1, 'H', false));
  EXPECT_EQ(sym.decode(), text("abcdef"));
  EXPECT_EQ(sym.outcome, QrOutcome::kOk);
  EXPECT_EQ(sym.reader.read_pos, 9);
}

TEST(SegmentBounds, FewerThanFourBitsLeftEndTheStream) {
  // 17 digits take 71 of the 72 bits of version 1-H; the last bit is a 1.
  BitStream s;
  qrtest::append_numeric(s, 1, "12345678901234567");
  s.append(1, 1);
  ASSERT_EQ(s.size(), 72);
  SegmentSymbol sym(1, 'H', stream_codewords(s, 1, 'H', false));
  EXPECT_EQ(sym.decode(), text("12345678901234567"));
  EXPECT_EQ(sym.outcome, QrOutcome::kOk);
  EXPECT_EQ(sym.reader.read_pos, 8);  // the last bit of byte 8 left unread
}

struct OverrunCase {
  const char* name;
  int mode;
  int count;       // characters the count claims
  int char_bits;   // bits of one character (numeric: a group of three)
  uint32_t value;  // every character's value
  bool boundary;   // one character fewer fits
};

// Version 1-L: 152 data bits. The boundary counts need one character (pair,
// group) more than the bits after the mode and count indicators hold.
const OverrunCase kOverrunCases[] = {
    {"Byte", 4, 18, 8, 'q', true},           // 12 + 18 * 8 = 156
    {"Numeric", 1, 42, 10, 789, true},       // 14 + 14 * 10 = 154; 41 digits take 151
    {"Alphanumeric", 2, 26, 11, 461, true},  // 13 + 13 * 11 = 156; 25 take 151
    {"Kanji", 8, 11, 13, 3487, true},        // 12 + 11 * 13 = 155
    {"Hanzi", 13, 11, 13, 960, true},        // 16 + 11 * 13 = 159
    {"ByteFarBeyond", 4, 255, 8, 'q', false},
};

void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }

class CountBeyondData : public ::testing::TestWithParam<OverrunCase> {};

// A count that the data codewords cannot hold refuses the whole stream, even
// though the characters before the end would read; one fewer reads.
TEST_P(CountBeyondData, RefusesTheStreamAndReadsNoParity) {
  const OverrunCase& c = GetParam();
  for (const int count : {c.count, c.count - 1}) {
    if (count != c.count && !c.boundary) continue;
    SCOPED_TRACE(count);
    BitStream s;
    s.append(static_cast<uint32_t>(c.mode), 4);
    if (c.mode == 13) s.append(1, 4);
    s.append(static_cast<uint32_t>(count), qrtest::count_bits(c.mode, 1));
    while (s.size() + c.char_bits <= 152) s.append(c.value, c.char_bits);
    SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L', count != c.count));
    const Bytes out = sym.decode();
    EXPECT_LE(sym.reader.read_pos, 19);
    if (count == c.count) {
      EXPECT_EQ(out, Bytes{});
      EXPECT_EQ(sym.outcome, QrOutcome::kDataStream);
    } else {
      EXPECT_EQ(sym.outcome, QrOutcome::kOk);
      EXPECT_FALSE(out.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CountBeyondData, ::testing::ValuesIn(kOverrunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentBounds, SeveralBlockSymbolRefusesACountPastItsDataCodewords) {
  // Version 5-H: 46 data codewords of 134; the parity area must stay unread.
  BitStream s;
  s.append(4, 4);
  s.append(200, 8);
  while (s.size() + 8 <= 46 * 8) s.append('d', 8);
  SegmentSymbol sym(5, 'H', stream_codewords(s, 5, 'H', false));
  EXPECT_EQ(sym.decode(), Bytes{});
  EXPECT_EQ(sym.outcome, QrOutcome::kDataStream);
  EXPECT_LE(sym.reader.read_pos, 46);
}

struct CapacityCase {
  const char* name;
  void (*build)(BitStream& s);
  int capacity;
  Bytes expected;
};

const CapacityCase kCapacityCases[] = {
    {"Byte",
     [](BitStream& s) {
       qrtest::append_bytes(s, 1, {'a', 'b', 'c', 'd', 'e', 'f', 'g'});
     },
     5, Bytes{}},
    {"NumericGroup", [](BitStream& s) { qrtest::append_numeric(s, 1, "123456789"); }, 4, Bytes{}},
    {"KanjiPair",
     [](BitStream& s) {
       qrtest::append_kanji(s, 1, {0x93, 0x5F, 0x93, 0x5F, 0x93, 0x5F});
     },
     5, Bytes{}},
    {"LaterSegment",
     [](BitStream& s) {
       qrtest::append_alphanumeric(s, 1, "ABC");
       qrtest::append_bytes(s, 1, {'x', 'y'});
     },
     4, Bytes{}},
    {"Empty", [](BitStream& s) { qrtest::append_bytes(s, 1, {'a'}); }, 0, Bytes{}},
    {"Exact",
     [](BitStream& s) {
       qrtest::append_bytes(s, 1, {'a', 'b', 'c'});
     },
     3, text("abc")},
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class OutputCapacity : public ::testing::TestWithParam<CapacityCase> {};

// Output that would not fit refuses the stream, and nothing is written past
// the capacity.
TEST_P(OutputCapacity, NothingWrittenPastDataCapacity) {
  const CapacityCase& c = GetParam();
  BitStream s;
  c.build(s);
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  sym.reader.capacity = c.capacity;
  const bool read = qr_read_stream(&sym.reader);
  EXPECT_EQ(read, !c.expected.empty());
  if (read) {
    EXPECT_EQ(sym.reader.out.bytes, c.expected);
  }
  EXPECT_LE(sym.reader.out.bytes.size(), static_cast<size_t>(c.capacity));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputCapacity, ::testing::ValuesIn(kCapacityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentBounds, NothingReadableYieldsNothing) {
  BitStream s;
  qrtest::append_bytes(s, 1, {'a'});
  {
    SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
    sym.blocks.ec_level = 4;  // no such level: no data codewords
    EXPECT_EQ(sym.decode(), Bytes{});
    EXPECT_EQ(sym.data.stream.eci, -1);
  }
  {
    SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
    sym.blocks.codewords.clear();
    EXPECT_EQ(sym.decode(), Bytes{});
  }
  {
    // A record claiming fewer codewords than its version holds is read only
    // that far.
    SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
    sym.blocks.total_codewords = 1;
    EXPECT_EQ(sym.decode(), Bytes{});
  }
  EXPECT_FALSE(qr_read_stream(nullptr));
}

TEST(SegmentBounds, SecondDecodeStartsAfresh) {
  BitStream s;
  qrtest::append_eci(s, 26);
  qrtest::append_bytes(s, 1, {'a', 'b'});
  SegmentSymbol sym(1, 'L', stream_codewords(s, 1, 'L'));
  const Bytes first = sym.decode();
  EXPECT_EQ(sym.decode(), first);
  EXPECT_EQ(sym.data.stream.eci_count, 1);
}

// ---------------------------------------------------------------------------
// The bit reader.

TEST(ReadBits, CrossesBytesMostSignificantFirst) {
  Bytes cw(19, 0);
  cw[0] = 0xA5;  // 1010 0101
  cw[1] = 0x3C;  // 0011 1100
  SegmentSymbol sym(1, 'L', cw);
  int bit = 7;
  EXPECT_EQ(qr_read_bits(&sym.reader, 3, &bit), 0b101);
  EXPECT_EQ(bit, 4);
  EXPECT_EQ(qr_read_bits(&sym.reader, 7, &bit), 0b0010100);
  EXPECT_EQ(sym.reader.read_pos, 1);
  EXPECT_EQ(bit, 5);
  EXPECT_EQ(qr_read_bits(&sym.reader, 6, &bit), 0b111100);
  EXPECT_EQ(sym.reader.read_pos, 2);
  EXPECT_EQ(bit, 7);
}

TEST(ReadBits, RefusesPastTheDataCodewordsWithoutMoving) {
  Bytes cw(19, 0);
  cw[17] = 0x12;
  cw[18] = 0x34;
  SegmentSymbol sym(1, 'L', cw);  // parity fill from byte 19 on
  sym.reader.read_pos = 17;
  int bit = 7;
  EXPECT_EQ(qr_read_bits(&sym.reader, 4, &bit), 0x1);
  EXPECT_EQ(qr_read_bits(&sym.reader, 13, &bit), -1);
  EXPECT_EQ(sym.reader.read_pos, 17);
  EXPECT_EQ(bit, 3);
  EXPECT_EQ(qr_read_bits(&sym.reader, 12, &bit), 0x234);
  EXPECT_EQ(sym.reader.read_pos, 19);
  EXPECT_EQ(qr_read_bits(&sym.reader, 1, &bit), -1);
}

TEST(ReadBits, RefusesBadRequests) {
  SegmentSymbol sym(1, 'L', Bytes(19, 0xFF));
  int bit = 7;
  EXPECT_EQ(qr_read_bits(&sym.reader, 16, &bit), 0xFFFF);
  EXPECT_EQ(qr_read_bits(&sym.reader, 0, &bit), -1);
  EXPECT_EQ(qr_read_bits(&sym.reader, 17, &bit), -1);
  bit = 8;
  EXPECT_EQ(qr_read_bits(&sym.reader, 1, &bit), -1);
  bit = 7;
  sym.reader.read_pos = -1;
  EXPECT_EQ(qr_read_bits(&sym.reader, 1, &bit), -1);
  EXPECT_EQ(qr_read_bits(nullptr, 1, &bit), -1);
}

TEST(ReadCharCount, UnknownModeHasNoCount) {
  SegmentSymbol sym(1, 'L', Bytes(19, 0xFF));
  int bit = 7;
  EXPECT_EQ(qr_read_char_count(&sym.reader, 3, &bit), -1);
  EXPECT_EQ(sym.reader.read_pos, 0);
  EXPECT_EQ(qr_read_char_count(&sym.reader, 4, &bit), 0xFF);
}

// ---------------------------------------------------------------------------
// The whole reading chain on encoded symbols: format information, unmasking,
// the walk, block correction and segments, with errors and erasures in every
// block within its kept parity budget (2 errors + erasures <= parity count
// less the misdecode protection).

struct ChainContent {
  BitStream stream;
  Bytes expected;
  int eci = -1;
};

// As many of the modes as the capacity admits, then a byte segment filling
// what is left, so that large symbols lose their terminator or most of it.
ChainContent chain_content(int version, char level) {
  ChainContent c;
  const int capacity_bits = qrtest::data_capacity(version, level) * 8;
  auto try_add = [&](void (*add)(BitStream&, int), const Bytes& yields) {
    BitStream next = c.stream;
    add(next, version);
    if (next.size() > capacity_bits) return false;
    c.stream = next;
    c.expected.insert(c.expected.end(), yields.begin(), yields.end());
    return true;
  };
  if (try_add([](BitStream& s, int) { qrtest::append_eci(s, 26); }, {})) c.eci = 26;
  try_add([](BitStream& s, int v) { qrtest::append_numeric(s, v, "31415926535"); },
          text("31415926535"));
  try_add([](BitStream& s, int v) { qrtest::append_alphanumeric(s, v, "QR-SCAN $%*+./:"); },
          text("QR-SCAN $%*+./:"));
  try_add(
      [](BitStream& s, int v) {
        qrtest::append_kanji(s, v, {0x93, 0x5F, 0xE4, 0xAA});
      },
      Bytes{0x93, 0x5F, 0xE4, 0xAA});
  try_add(
      [](BitStream& s, int v) {
        qrtest::append_hanzi(s, v, {0xD6, 0xD0, 0xCE, 0xC4});
      },
      Bytes{0xD6, 0xD0, 0xCE, 0xC4});
  const int header = 4 + qrtest::count_bits(4, version);
  const int room = capacity_bits - c.stream.size() - header;
  if (room >= 0) {
    Bytes fill(static_cast<size_t>(room / 8));
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = static_cast<uint8_t>(i * 37 + version);
    qrtest::append_bytes(c.stream, version, fill);
    c.expected.insert(c.expected.end(), fill.begin(), fill.end());
  }
  return c;
}

// Damages every block: a third of its kept parity budget (the error-correction
// codewords less the misdecode protection) as erased codewords, the
// rest as wrong codewords (two units each), at positions spread over data and
// parity. Returns the number of erased modules.
int damage_within_budget(qrtest::SymbolModules& m, int version, char level) {
  const auto blocks = qrtest::block_positions(version, level);
  const int n = qr_block_layout(version, qrtest::level_index(level)).ec_per_block -
                qr_misdecode_protection(version, qrtest::level_index(level));
  const int erasures = n / 3;
  const int errors = (n - erasures) / 2;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int len = static_cast<int>(blocks[b].size());
    // A stride prime to the block length visits distinct codewords.
    int stride = 5;
    while (std::gcd(stride, len) != 1) ++stride;
    std::vector<int> chosen;
    for (int j = 0; j < erasures + errors; ++j) {
      chosen.push_back((static_cast<int>(b) + j * stride) % len);
    }
    for (int j = 0; j < erasures + errors; ++j) {
      const int index = blocks[b][static_cast<size_t>(chosen[static_cast<size_t>(j)])];
      if (j < erasures) {
        m.erase_codeword(index);
      } else {
        m.flip_codeword(index, static_cast<uint8_t>((j * 37 + static_cast<int>(b)) % 255 + 1));
      }
    }
  }
  return 8 * erasures * static_cast<int>(blocks.size());
}

struct ChainResult {
  Bytes data;
  QrStreamInfo info{};
  int level = -1;
  int mask = -1;
  int erased_modules = -1;
};

ChainResult read_symbol(const qrtest::SymbolModules& m) {
  ChainResult r;
  QrModuleGrid modules;
  if (!qrtest::load_symbol(&modules, m)) return r;
  const QrStaged<QrFormat> format = qr_read_format_info(modules);
  EXPECT_EQ(format.outcome, QrOutcome::kOk);
  r.level = format.value.ec_level;
  r.mask = format.value.mask;
  const QrAlignmentGrid grid = readtest::alignment_grid(m.version);
  QrStaged<QrCodewords> codewords = qr_read_codewords(std::move(modules), format.value, &grid);
  EXPECT_EQ(codewords.outcome, QrOutcome::kOk);
  r.erased_modules = codewords.value.erasure_count;
  const QrStaged<QrCorrectedBlocks> blocks =
      qr_correct_blocks(std::move(codewords.value), format.value);
  EXPECT_EQ(blocks.outcome, QrOutcome::kOk);
  const QrStaged<QrDecodedData> data = qr_decode_segments(blocks.value);
  EXPECT_EQ(data.outcome, QrOutcome::kOk);
  r.info = data.value.stream;
  r.data = data.value.bytes;
  return r;
}

class ReadingChain : public ::testing::TestWithParam<int> {};

TEST_P(ReadingChain, DamagedSymbolsReadBackExactly) {
  const int version = GetParam();
  for (char level : {'L', 'M', 'Q', 'H'}) {
    const ChainContent content = chain_content(version, level);
    for (int mask = 0; mask < 8; ++mask) {
      SCOPED_TRACE(::testing::Message()
                   << "version " << version << " level " << level << " mask " << mask);
      qrtest::SymbolModules m =
          qrtest::symbol_modules(qrtest::encode(version, level, mask, content.stream));
      const int erased = damage_within_budget(m, version, level);
      const ChainResult r = read_symbol(m);
      EXPECT_EQ(r.level, qrtest::level_index(level));
      EXPECT_EQ(r.mask, mask);
      EXPECT_EQ(r.erased_modules, erased);
      ASSERT_EQ(r.data, content.expected);
      EXPECT_EQ(r.info.eci, content.eci);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, ReadingChain, ::testing::Range(1, 41),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// The exported matrices, with the same damage, read back to their bytes.
class ExportedChain : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportedChain, DamagedMatrixReadsBackToItsBytes) {
  const qrtest::TestMatrix t = qrtest::load_matrix(GetParam());
  ASSERT_FALSE(t.dark.empty());
  qrtest::SymbolModules m = qrtest::symbol_modules(t);
  const int erased = damage_within_budget(m, t.version, t.level);
  const ChainResult r = read_symbol(m);
  EXPECT_EQ(r.data, t.data);
  EXPECT_EQ(r.level, qrtest::level_index(t.level));
  EXPECT_EQ(r.mask, t.mask);
  EXPECT_EQ(r.erased_modules, erased);
  EXPECT_EQ(r.info.eci, -1);
}

INSTANTIATE_TEST_SUITE_P(Segno, ExportedChain, ::testing::ValuesIn(qrtest::matrix_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
