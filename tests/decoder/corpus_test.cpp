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
const std::set<std::string> kCleanCategories = {"versions",      "levels_masks", "modes",
                                                "module_sizes",  "quarter_turns", "files"};

struct Outcome {
  bool decoded = false;
  std::vector<uint8_t> bytes;
};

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

Outcome decode_memory(const std::string& path) {
  Outcome o;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;
  if (!qrtest::load_grey_top_first(path, &width, &height, &grey)) return o;
  unsigned char* out = nullptr;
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
  std::set<std::string> known;
  std::ifstream in(qrtest::corpus_dir() + "/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') known.insert(line.substr(0, line.find('\t')));
  }
  return known;
}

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
    SCOPED_TRACE(e.path);
    if (from_file.decoded) {
      EXPECT_EQ(hex(from_file.bytes), hex(e.expected)) << "wrong decode from the file";
      now_decoding.push_back(e.path);
    }
    if (from_memory.decoded) {
      EXPECT_EQ(hex(from_memory.bytes), hex(e.expected)) << "wrong decode from memory";
    }
    EXPECT_EQ(from_file.decoded, from_memory.decoded) << "file and memory entries disagree";
    const bool required =
        (kCleanCategories.count(e.category) > 0 && exempt.count(e.path) == 0) ||
        known.count(e.path) > 0;
    if (required) {
      EXPECT_TRUE(from_file.decoded) << "does not decode";
    }
    if (exempt.count(e.path) > 0) {
      EXPECT_EQ(kCleanCategories.count(e.category), 1u) << "only clean pictures are exempted";
    }
  }
  std::string list;
  for (const auto& p : now_decoding) list += p + "\n";
  RecordProperty("decoded", static_cast<int>(now_decoding.size()));
  std::ofstream(std::string(QRSCAN_BINARY_DIR) + "/corpus_decodes.txt") << list;
}

TEST_F(CorpusTest, EightThreadsGiveTheBytesOfOne) {
  std::vector<Outcome> serial;
  for (const auto& e : entries_) serial.push_back(decode_file(path_of(e)));
  std::vector<Outcome> parallel(entries_.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); i < entries_.size(); i += 8) {
        parallel[i] = decode_file(path_of(entries_[i]));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t i = 0; i < entries_.size(); ++i) {
    EXPECT_EQ(parallel[i].decoded, serial[i].decoded) << entries_[i].path;
    EXPECT_EQ(parallel[i].bytes, serial[i].bytes) << entries_[i].path;
  }
}

}  // namespace
