// The benchmark's manifest reading, matching and summaries decide every number
// in its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench_manifest.h"
#include "bench/bench_match.h"
#include "bench/bench_stats.h"

namespace {

using namespace qrbench;

TEST(BenchManifest, ReadsEntriesAndNotesBadLines) {
  const std::string text =
      "# comment\n"
      "a/1.png\t48690a00\tfirst\r\n"
      "\n"
      "b.jpg\t\tempty\n"
      "only two\tfields\n"
      "c.png\t4g\tbad\n"
      "d.png\t123\todd\n"
      "\tab\tno path\n"
      "e.png\tFF\ttoo\tmany\n";
  const Manifest m = parse_manifest(text);
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0].path, "a/1.png");
  // The length 4 is spelled out because the last expected byte is NUL, which a plain literal would
  // lose.
  EXPECT_EQ(m.entries[0].expected, std::string("Hi\n\0", 4));
  EXPECT_EQ(m.entries[0].category, "first");
  EXPECT_EQ(m.entries[1].path, "b.jpg");
  EXPECT_EQ(m.entries[1].expected, "");
  EXPECT_EQ(m.entries[1].category, "empty");
  ASSERT_EQ(m.problems.size(), 5u);
  EXPECT_EQ(m.problems[0].rfind("line 5:", 0), 0u) << m.problems[0];
  EXPECT_EQ(m.problems[4].rfind("line 9:", 0), 0u) << m.problems[4];
}

TEST(BenchStats, MedianAndNearestRankPercentile) {
  EXPECT_EQ(median({}), 0.0);
  EXPECT_EQ(median({5.0}), 5.0);
  EXPECT_EQ(median({3.0, 1.0, 2.0}), 2.0);
  // An even count takes the mean of the middle two: (2 + 3) / 2 = 2.5.
  EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_EQ(percentile90({}), 0.0);
  EXPECT_EQ(percentile90({7.0}), 7.0);
  std::vector<double> ten;
  // Filled from 10 down to 1, so the right answer needs sorting first; rank 0.9 * 10 = 9 is then
  // the value 9.
  for (int i = 10; i >= 1; --i) ten.push_back(i);
  EXPECT_EQ(percentile90(ten), 9.0);
  std::vector<double> eleven = ten;
  eleven.push_back(11.0);
  EXPECT_EQ(percentile90(eleven), 10.0);  // rank ceil(9.9) = 10
}

TEST(BenchMatch, ExactSameTextOrWrong) {
  // The same character in Shift JIS and in UTF-8, so the mixed pairs below share a text but not
  // their bytes.
  const std::string sjis("\x93\x5F", 2), utf8_kanji("\xE7\x82\xB9");
  const struct {
    std::string decoded, expected;
    Match match;
  } cases[] = {
      {"abc", "abc", Match::kExact},
      {sjis, sjis, Match::kExact},
      {sjis, utf8_kanji, Match::kSameText},  // raw bytes against a stored text
      {utf8_kanji, sjis, Match::kSameText},  // converted text against raw bytes
      {"caf\xE9", "caf\xC3\xA9", Match::kSameText},
      {"\xD6\xD0", "\xE4\xB8\xAD", Match::kSameText},  // GB 18030
      {"abd", "abc", Match::kWrong},
      {"", "abc", Match::kWrong},
      {"ab", "abc", Match::kWrong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_output(c.decoded, c.expected), c.match) << c.decoded << " / " << c.expected;
  }
}

}  // namespace
