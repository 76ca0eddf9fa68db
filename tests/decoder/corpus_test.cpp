// Black-box runs of the whole decoder over the picture corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"

namespace {

// Pictures that need no repair beyond what the clean categories promise.
const std::set<std::string> kCleanCategories = {
    "versions", "levels_masks", "modes", "module_sizes", "quarter_turns", "files", "headers"};

struct Outcome {
  bool decoded = false;
  std::vector<uint8_t> bytes;
};

// Runs the file entry. A return of zero or less leaves the outcome undecoded and without bytes;
// otherwise the bytes are copied before the library's buffer is freed.
Outcome decode_file(const std::string& path) {
  Outcome o;
  unsigned char* out = nullptr;
  const int n = qr_decode_file(path.c_str(), &out);
  if (n > 0) {
    o.decoded = true;
    o.bytes.assign(out, out + n);
    std::free(out);
  }
  return o;
}

// Loads the picture here and hands the pixels to the grey entry. A picture that cannot be loaded
// counts as not decoded, which the comparison with the file entry then exposes.
Outcome decode_memory(const std::string& path) {
  Outcome o;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  if (!qrtest::load_grey_top_first(path, &width, &height, &grey)) return o;
  unsigned char* out = nullptr;
  // The rows are tightly packed, so the stride is the width.
  const int n = qr_decode_grey(grey.data(), width, height, width, &out);
  if (n > 0) {
    o.decoded = true;
    o.bytes.assign(out, out + n);
    std::free(out);
  }
  return o;
}

// A committed list of corpus paths, one per line; '#' starts a comment line
// and a tab ends the path (the rest of the line says why it is listed).
std::set<std::string> path_list(const char* name) {
  // A list that cannot be opened yields an empty set, not an error.
  std::set<std::string> known;
  std::ifstream in(qrtest::corpus_dir() + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    // Without a tab, find returns npos and substr keeps the whole line, so a bare path needs no
    // special case.
    if (!line.empty() && line[0] != '#') known.insert(line.substr(0, line.find('\t')));
  }
  return known;
}

// Two lowercase digits per byte, high half first: 0x4f becomes "4f". Failed comparisons then print
// readable text.
std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries_ = qrtest::read_manifest(qrtest::corpus_dir());
    // A fatal failure in SetUp makes the framework skip the test body, so no test passes on a
    // missing or nearly empty manifest.
    ASSERT_GT(entries_.size(), 100u) << "corpus manifest missing";
  }
  std::string path_of(const qrtest::CorpusEntry& e) const {
    return qrtest::corpus_dir() + "/" + e.path;
  }
  std::vector<qrtest::CorpusEntry> entries_;
};

TEST_F(CorpusTest, EveryOutputIsExactAndCleanPicturesDecode) {
  // Harder pictures known to decode, and clean ones known not to (with reasons).
  const std::set<std::string> known = path_list("known_decodes.txt");
  const std::set<std::string> exempt = path_list("known_failures.txt");
  std::vector<std::string> now_decoding;
  for (const auto& e : entries_) {
    const Outcome from_file = decode_file(path_of(e));
    const Outcome from_memory = decode_memory(path_of(e));
    // Adds the picture's path to every failure reported in the rest of this iteration.
    SCOPED_TRACE(e.path);
    // A decode is compared with the expected bytes even for pictures that are not required to
    // decode: failing may be tolerated, wrong output is not.
    if (from_file.decoded) {
      EXPECT_EQ(hex(from_file.bytes), hex(e.expected)) << "wrong decode from the file";
      now_decoding.push_back(e.path);
    }
    if (from_memory.decoded) {
      EXPECT_EQ(hex(from_memory.bytes), hex(e.expected)) << "wrong decode from memory";
    }
    EXPECT_EQ(from_file.decoded, from_memory.decoded) << "file and memory entries disagree";
    // An exemption cancels only the clean-category rule. A path on both lists is still required,
    // because the known decodes are joined by the final "or".
    const bool required = (kCleanCategories.count(e.category) > 0 && exempt.count(e.path) == 0) ||
                          known.count(e.path) > 0;
    if (required) {
      EXPECT_TRUE(from_file.decoded) << "does not decode";
    }
    // An exemption has no effect outside the clean categories, so such an entry in the list is
    // reported as a mistake.
    if (exempt.count(e.path) > 0) {
      EXPECT_EQ(kCleanCategories.count(e.category), 1u) << "only clean pictures are exempted";
    }
  }
  std::string list;
  for (const auto& p : now_decoding) list += p + "\n";
  RecordProperty("decoded", static_cast<int>(now_decoding.size()));
  // The list is written even after failed expectations, since those do not end the test. It has
  // one path per line, a form path_list can read.
  std::ofstream(std::string(QRSCAN_BINARY_DIR) + "/corpus_decodes.txt") << list;
}

TEST_F(CorpusTest, EightThreadsGiveTheBytesOfOne) {
  std::vector<Outcome> serial;
  for (const auto& e : entries_) serial.push_back(decode_file(path_of(e)));
  // Sized before the threads start, so each one writes to existing elements and the vector never
  // reallocates under them.
  std::vector<Outcome> parallel(entries_.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it; the vectors are captured by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      // The entries are dealt out in steps of eight: thread 3 takes 3, 11, 19 and so on. No two
      // threads share an index, so no lock is needed.
      for (size_t i = static_cast<size_t>(t); i < entries_.size(); i += 8) {
        parallel[i] = decode_file(path_of(entries_[i]));
      }
    });
  }
  // All threads must finish before the results are read, and destroying an unjoined thread would
  // end the program.
  for (auto& th : threads) th.join();
  for (size_t i = 0; i < entries_.size(); ++i) {
    EXPECT_EQ(parallel[i].decoded, serial[i].decoded) << entries_[i].path;
    EXPECT_EQ(parallel[i].bytes, serial[i].bytes) << entries_[i].path;
  }
}

// Each symbol of a structured-append sequence holds its own part of the text
// and reports its position, the count and the parity of the whole text.
TEST(CorpusSequence, PartsJoinToTheTextWithTheirHeaders) {
  std::ifstream in(qrtest::corpus_dir() + "/sequence.tsv");
  std::string line;
  std::string joined;
  std::string text;
  int parts = 0;
  while (std::getline(in, line)) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = line.find('\t', tab1 + 1);
    // Covers both tabs: if the first is missing, tab1 + 1 wraps to 0 and the second search fails
    // too.
    ASSERT_NE(tab2, std::string::npos);
    const std::string path = qrtest::corpus_dir() + "/" + line.substr(0, tab1);
    const std::string hex_text = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const int total = std::stoi(line.substr(tab2 + 1));
    // Each line carries the whole text, so it is rebuilt every time; the last copy is what the
    // joined parts are compared with after the loop.
    text.clear();
    // Takes two digits at a time, so "4869" gives "Hi".
    for (size_t i = 0; i + 1 < hex_text.size(); i += 2) {
      text += static_cast<char>(std::stoi(hex_text.substr(i, 2), nullptr, 16));
    }
    int parity = 0;
    // The parity is the XOR of all bytes: "Hi" gives 0x48 ^ 0x69 = 0x21. Reading them as unsigned
    // char keeps bytes from 0x80 up from turning negative.
    for (unsigned char ch : text) parity ^= ch;
    unsigned char* out = nullptr;
    QrDecodeDetails d{};
    const int n = qr_decode_file_details(path.c_str(), &out, &d);
    ASSERT_GT(n, 0) << path;
    joined.append(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    std::free(out);
    EXPECT_EQ(d.structured_append, 1) << path;
    // parts counts from zero, so the lines of the list must be in the order of the positions.
    EXPECT_EQ(d.sa_position, parts) << path;
    EXPECT_EQ(d.sa_total, total) << path;
    EXPECT_EQ(d.sa_parity, parity) << path;
    EXPECT_EQ(d.eci, -1) << path;
    ++parts;
  }
  EXPECT_EQ(parts, 3);
  EXPECT_EQ(joined, text);
}

// Symbols that announce UTF-8 with an ECI header hand out the UTF-8 bytes and
// report the designator.
TEST(CorpusHeaders, EciIsReportedAndTheBytesStayRaw) {
  for (const char* name : {"headers/eci_utf8_M.png", "headers/eci_utf8_Q.png"}) {
    const std::string path = qrtest::corpus_dir() + "/" + name;
    unsigned char* out = nullptr;
    QrDecodeDetails d{};
    ASSERT_GT(qr_decode_file_details(path.c_str(), &out, &d), 0) << name;
    std::free(out);
    // 26 is the ECI designator assigned to UTF-8.
    EXPECT_EQ(d.eci, 26) << name;
    EXPECT_EQ(d.structured_append, 0) << name;
  }
}

}  // namespace
