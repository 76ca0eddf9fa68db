// A decode is the symbol's bytes or nothing: pictures without a symbol, and
// symbols the decoder is not built to read (inverted, mirrored), never give a
// text, in either profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qrscan/qrscan.h"
#include "support/qr_corpus.h"

namespace {

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // top row first
};

using GreyEntry = int (*)(const unsigned char*, int, int, int, unsigned char**);
using FileEntry = int (*)(const char*, unsigned char**);

struct Decoded {
  bool found = false;
  std::vector<uint8_t> bytes;
};

Decoded take(int n, unsigned char* out) {
  Decoded d;
  if (n > 0 && out != nullptr) {
    d.found = true;
    d.bytes.assign(out, out + n);
    std::free(out);
  }
  return d;
}

Decoded decode_grey(GreyEntry entry, const Grey& g) {
  unsigned char* out = nullptr;
  // The entry runs before out is read: arguments have no order of evaluation.
  const int n = entry(g.pixels.data(), g.width, g.height, g.width, &out);
  return take(n, out);
}

Decoded decode_file(FileEntry entry, const std::string& path) {
  unsigned char* out = nullptr;
  const int n = entry(path.c_str(), &out);
  return take(n, out);
}

struct Profile {
  const char* name;
  FileEntry file;
  GreyEntry grey;
};

constexpr Profile kProfiles[] = {
    {"strict", qr_decode_file, qr_decode_grey},
    {"tolerant", qr_decode_file_tolerant, qr_decode_grey_tolerant},
};

Grey inverted(const Grey& g) {
  Grey out = g;
  for (uint8_t& p : out.pixels) p = static_cast<uint8_t>(255 - p);
  return out;
}

Grey mirrored(const Grey& g) {
  Grey out = g;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      out.pixels[static_cast<size_t>(y * g.width + x)] =
          g.pixels[static_cast<size_t>(y * g.width + g.width - 1 - x)];
    }
  }
  return out;
}

// A quarter turn clockwise as the picture is displayed.
Grey turned(const Grey& g) {
  Grey out;
  out.width = g.height;
  out.height = g.width;
  out.pixels.resize(g.pixels.size());
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      out.pixels[static_cast<size_t>(x * out.width + (g.height - 1 - y))] =
          g.pixels[static_cast<size_t>(y * g.width + x)];
    }
  }
  return out;
}

// Every picture of tests/corpus/no_symbol through the file and the memory
// entries of both profiles: those without a symbol decode to nothing, the
// inverted symbols to their own bytes or nothing.
TEST(NoSymbolCorpus, NothingOrTheSymbolsOwnBytes) {
  const std::string dir = qrtest::corpus_dir() + "/no_symbol";
  const auto entries = qrtest::read_manifest(dir);
  ASSERT_GT(entries.size(), 150u) << "no-symbol manifest missing";
  int without_symbol = 0;
  for (const auto& e : entries) {
    SCOPED_TRACE(e.path);
    const std::string path = dir + "/" + e.path;
    Grey g;
    ASSERT_TRUE(qrtest::load_grey_top_first(path, &g.width, &g.height, &g.pixels));
    if (e.expected.empty()) ++without_symbol;
    for (const Profile& p : kProfiles) {
      SCOPED_TRACE(p.name);
      for (const Decoded& d : {decode_file(p.file, path), decode_grey(p.grey, g)}) {
        if (e.expected.empty()) {
          EXPECT_FALSE(d.found) << "decoded from a picture without a symbol";
        } else if (d.found) {
          EXPECT_EQ(d.bytes, e.expected) << "wrong decode";
        }
      }
    }
  }
  EXPECT_GT(without_symbol, 20);
}

// The development photos, each as it is, inverted, mirrored and turned by 90
// and 180 degrees, in both profiles: whatever decodes is the photo's text.
TEST(PhotoTransforms, NoWrongDecode) {
  const std::filesystem::path dir = qrtest::photos_dir();
  if (!std::filesystem::exists(dir / "manifest.tsv")) {
    GTEST_SKIP() << "no development photos at " << dir;
  }
  const auto entries = qrtest::read_manifest(dir.string());
  ASSERT_FALSE(entries.empty());
  int decoded = 0;
  int wrong = 0;
  for (const auto& e : entries) {
    Grey g;
    ASSERT_TRUE(
        qrtest::load_grey_top_first((dir / e.path).string(), &g.width, &g.height, &g.pixels))
        << e.path;
    const Grey half = turned(turned(g));
    const struct {
      const char* name;
      Grey picture;
    } variants[] = {{"as taken", g},
                    {"inverted", inverted(g)},
                    {"mirrored", mirrored(g)},
                    {"turned 90", turned(g)},
                    {"turned 180", half}};
    for (const auto& v : variants) {
      for (const Profile& p : kProfiles) {
        const Decoded d = decode_grey(p.grey, v.picture);
        if (!d.found) continue;
        ++decoded;
        if (!qrtest::photo_text_matches(d.bytes, e.expected)) {
          ++wrong;
          ADD_FAILURE() << "wrong text from " << e.path << ", " << v.name << ", " << p.name;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  RecordProperty("decoded", decoded);
}

}  // namespace
