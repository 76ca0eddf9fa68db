// Black-box counts over the photo-like corpus (tests/corpus/photo_like): per
// category and profile, how many pictures decode, and that none decodes to
// anything but its expected bytes. The counts are exact, so the table changes
// with every change of the decoder that moves them, in either direction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"

namespace {

struct Expected {
  const char* category;
  int strict;    // pictures qr_decode_file decodes
  int tolerant;  // pictures qr_decode_file_tolerant decodes
};

// blur_jpeg holds one grey (one-component) JPEG, which the strict file entry
// does not read (its JPEG reader takes three-component files only) and the
// tolerant one does.
// clang-format off
constexpr Expected kExpected[] = {
    {"inverted",     0, 8},
    {"mirrored",     0, 8},
    {"tiny_modules", 6, 9},
    {"shear",        0, 8},
    {"diagonal",     2, 8},
    {"keystone",     0, 8},
    {"logo",         6, 8},
    {"dots",         8, 8},
    {"cylinder",     4, 8},
    {"large_scene",  6, 6},
    {"light",        3, 8},
    {"blur_jpeg",    8, 9},
    {"small_turned", 1, 8},
};
// clang-format on

using FileEntry = int (*)(const char*, unsigned char**);

struct Tally {
  int pictures = 0;
  std::vector<std::string> decoded;
  std::vector<std::string> wrong;
};

std::map<std::string, Tally> tally(const std::vector<qrtest::CorpusEntry>& entries,
                                   const std::string& folder, FileEntry decode) {
  std::map<std::string, Tally> by_category;
  for (const auto& e : entries) {
    Tally& t = by_category[e.category];
    ++t.pictures;
    unsigned char* out = nullptr;
    const int n = decode((folder + "/" + e.path).c_str(), &out);
    if (n <= 0) continue;
    const std::vector<uint8_t> bytes(out, out + n);
    std::free(out);
    (bytes == e.expected ? t.decoded : t.wrong).push_back(e.path);
  }
  return by_category;
}

std::string listed(const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) text += "\n  " + p;
  return text.empty() ? " none" : text;
}

class PhotoLike : public ::testing::TestWithParam<bool> {};

TEST_P(PhotoLike, EachCategoryDecodesExactlyItsCountAndNothingWrong) {
  const bool tolerant = GetParam();
  const std::string folder = qrtest::corpus_dir() + "/photo_like";
  const auto entries = qrtest::read_manifest(folder);
  ASSERT_GT(entries.size(), 50u) << "photo-like manifest missing";
  const auto by_category =
      tally(entries, folder, tolerant ? qr_decode_file_tolerant : qr_decode_file);

  std::set<std::string> listed_categories;
  for (const Expected& x : kExpected) {
    listed_categories.insert(x.category);
    const auto found = by_category.find(x.category);
    ASSERT_NE(found, by_category.end()) << x.category << ": in the table but not in the corpus";
    const Tally& t = found->second;
    const int want = tolerant ? x.tolerant : x.strict;
    EXPECT_EQ(static_cast<int>(t.decoded.size()), want)
        << x.category << ": " << (tolerant ? "tolerant" : "strict") << " decodes "
        << t.decoded.size() << " of " << t.pictures << ", the table says " << want
        << "; decoded:" << listed(t.decoded);
    EXPECT_TRUE(t.wrong.empty()) << x.category << ": wrong decodes:" << listed(t.wrong);
  }
  for (const auto& [category, t] : by_category) {
    EXPECT_EQ(listed_categories.count(category), 1u)
        << category << " (" << t.pictures << " pictures) has no row in the table";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, PhotoLike, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tolerant" : "Strict"; });

}  // namespace
