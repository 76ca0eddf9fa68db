// Every status the library reports, each from a picture built to stop the
// decode at that point: the library's status and text, the reader's line on
// standard error and its --json code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "image/picture_kinds.h"
#include "json_check.h"
#include "qrscan/qrscan.h"
#include "result.h"
#include "support/qr_render.h"
#include "support/qr_test_encoder.h"

using namespace qrscan;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

qrtest::Picture picture_of(const qrtest::TestMatrix& m) {
  return qrtest::render(m, {.module_px = 4, .quiet_modules = 4});
}

qrtest::TestMatrix alnum_symbol(int version) {
  qrtest::BitStream s;
  qrtest::append_alphanumeric(s, version, "STATUS TEST");
  return qrtest::encode(version, 'M', 3, s);
}

void set_module(qrtest::TestMatrix* m, int row, int col, bool dark) {
  m->dark[static_cast<size_t>(row) * m->size + col] = dark ? 1 : 0;
}

// Both copies of the format information turned to patterns no level and
// mask encode within the correction's reach: all dark beside the top-left
// finder, alternating at the other two. The tolerant profile also reads the
// symbol at its neighbouring versions, whose format information lies on
// other modules, so only the strict profile is sure to stop here.
qrtest::TestMatrix without_format_information() {
  qrtest::TestMatrix m = alnum_symbol(2);
  const int n = m.size;
  for (int i = 0; i <= 8; ++i) {
    if (i == 6) continue;  // the timing patterns
    set_module(&m, 8, i, true);
    set_module(&m, i, 8, true);
  }
  for (int i = 0; i < 8; ++i) {
    set_module(&m, n - 1 - i, 8, i % 2 == 0);
    set_module(&m, 8, n - 1 - i, i % 2 == 0);
  }
  return m;
}

// A version 10 symbol, above what the finder spacing may stand in for,
// whose two version information blocks are light: no version lies within
// reach of that.
qrtest::TestMatrix without_version_information() {
  qrtest::TestMatrix m = alnum_symbol(10);
  const int n = m.size;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 3; ++b) {
      set_module(&m, a, n - 11 + b, false);
      set_module(&m, n - 11 + b, a, false);
    }
  }
  return m;
}

// More codewords flipped than the blocks can correct.
qrtest::TestMatrix with_too_many_errors() {
  qrtest::TestMatrix m = alnum_symbol(2);
  for (int k = 0; k < 30; k += 2) qrtest::flip_codeword(m, k, 0xFF);
  return m;
}

// A symbol whose data stream holds no character: it corrects, but there is
// nothing to hand over.
qrtest::TestMatrix with_empty_data() {
  const qrtest::BitStream s;
  return qrtest::encode(2, 'M', 3, s);
}

struct StatusCase {
  const char* name;
  QrStatus status;
  const char* code;
  bool strict;  // through the strict profile (--strict) instead of the tolerant one
  // Writes the picture at path.
  std::function<bool(const std::string&)> make;
};

bool png_of(const std::string& path, const qrtest::TestMatrix& m) {
  return imgtest::grey_png(path, picture_of(m));
}

std::vector<StatusCase> status_cases() {
  return {
      {"ok", QR_STATUS_OK, "ok", false,
       [](const std::string& p) { return png_of(p, alnum_symbol(2)); }},
      {"cannot_open", QR_STATUS_CANNOT_OPEN, "cannot_open", false,
       [](const std::string&) { return true; }},
      {"not_supported", QR_STATUS_NOT_SUPPORTED, "not_supported", false,
       [](const std::string& p) { return static_cast<bool>(std::ofstream(p) << "plain text\n"); }},
      {"corrupt_picture", QR_STATUS_CORRUPT_PICTURE, "corrupt_picture", false,
       [](const std::string& p) {
         if (!png_of(p, alnum_symbol(2))) return false;
         const std::string whole = slurp(p);
         std::ofstream(p, std::ios::binary) << whole.substr(0, whole.size() / 2);
         return true;
       }},
      {"too_large", QR_STATUS_TOO_LARGE, "too_large", false,
       [](const std::string& p) {
         // A BMP header announcing 20000 x 20000 pixels, more than a decode takes.
         imgtest::Bytes b(54, 0);
         b[0] = 'B';
         b[1] = 'M';
         imgtest::put32(b, 2, 54);
         imgtest::put32(b, 10, 54);
         imgtest::put32(b, 14, 40);
         imgtest::put32(b, 18, 20000);
         imgtest::put32(b, 22, 20000);
         imgtest::put16(b, 26, 1);
         imgtest::put16(b, 28, 24);
         std::ofstream(p, std::ios::binary)
             .write(reinterpret_cast<const char*>(b.data()),
                    static_cast<std::streamsize>(b.size()));
         return true;
       }},
      {"no_symbol", QR_STATUS_NO_SYMBOL, "no_symbol", false,
       [](const std::string& p) {
         qrtest::Picture white;
         white.width = white.height = 60;
         white.grey.assign(60 * 60, 255);
         return imgtest::grey_png(p, white);
       }},
      {"format_information", QR_STATUS_FORMAT_INFORMATION, "format_information", true,
       [](const std::string& p) { return png_of(p, without_format_information()); }},
      // Strict: the tolerant profile counts the version off the timing
      // patterns when its information is unreadable.
      {"version", QR_STATUS_VERSION, "version", true,
       [](const std::string& p) { return png_of(p, without_version_information()); }},
      {"reed_solomon", QR_STATUS_REED_SOLOMON, "reed_solomon", false,
       [](const std::string& p) { return png_of(p, with_too_many_errors()); }},
      {"data", QR_STATUS_DATA, "data", false,
       [](const std::string& p) { return png_of(p, with_empty_data()); }},
  };
}

class Statuses : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrscan-status-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  // The reader's standard output and error for the arguments, and its status.
  int reader(const std::string& args, std::string* out, std::string* err) {
    const std::string o = dir_ + "/.out";
    const std::string e = dir_ + "/.err";
    const std::string command = "cd '" + dir_ + "' && '" QRSCAN_BINARY_DIR "/bin/qrscan' " + args +
                                " </dev/null >'" + o + "' 2>'" + e + "'";
    const int raw = std::system(command.c_str());
    *out = slurp(o);
    *err = slurp(e);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string dir_;
};

TEST_F(Statuses, EachPictureStopsWhereItWasBuiltToAndTheReaderSaysSo) {
  for (const StatusCase& c : status_cases()) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".png";
    const std::string path = dir_ + "/" + name;
    ASSERT_TRUE(c.make(path));
    unsigned char* bytes = nullptr;
    QrDecodeDetails details{};
    details.version = 99;
    const int n = c.strict ? qr_decode_file_details(path.c_str(), &bytes, &details)
                           : qr_decode_file_tolerant_details(path.c_str(), &bytes, &details);
    std::free(bytes);
    EXPECT_EQ(details.status, c.status) << qr_status_text(static_cast<QrStatus>(details.status));
    EXPECT_EQ(n > 0, c.status == QR_STATUS_OK);
    if (c.status != QR_STATUS_OK) {
      EXPECT_EQ(details.version, 0);  // cleared on failure
    }
    QrResult* results = nullptr;
    int count = 0;
    QrOptions options = qr_options_default();
    if (c.strict) options.profile = QR_PROFILE_STRICT;
    EXPECT_EQ(qr_decode_all_file(path.c_str(), &options, &results, &count), c.status);
    qr_results_free(results, count);

    std::string out;
    std::string err;
    const std::string args = (c.strict ? "--strict " : "") + name;
    const int exit = reader(args, &out, &err);
    EXPECT_EQ(exit, c.status == QR_STATUS_OK ? 0 : 1);
    if (c.status != QR_STATUS_OK) {
      const std::string line = name + ": " + qr_status_text(c.status);
      EXPECT_EQ(err.rfind(line, 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_EQ(reader("--json " + args, &out, &err), exit);
    const auto value = qrtest::JsonParser::parse(out.substr(0, out.find('\n')));
    ASSERT_TRUE(value.has_value()) << out;
    if (c.status == QR_STATUS_OK) {
      EXPECT_EQ(value->find("code"), nullptr);
    } else {
      ASSERT_NE(value->find("code"), nullptr) << out;
      EXPECT_EQ(value->find("code")->text, c.code);
      EXPECT_EQ(qr_status_code(c.status), std::string(c.code));
      EXPECT_EQ(value->find("reason")->text.rfind(qr_status_text(c.status), 0), 0u);
    }
  }
}

TEST(StatusText, EveryStatusHasItsOwnTextAndCode) {
  std::vector<std::string> texts;
  std::vector<std::string> codes;
  for (int s = QR_STATUS_OK; s <= QR_STATUS_INVALID_ARGUMENT; ++s) {
    const std::string text = qr_status_text(static_cast<QrStatus>(s));
    const std::string code = qr_status_code(static_cast<QrStatus>(s));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
    EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << code;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 0) << code;
    texts.push_back(text);
    codes.push_back(code);
  }
  EXPECT_STREQ(qr_status_text(static_cast<QrStatus>(99)), "unknown status");
  EXPECT_STREQ(qr_status_code(static_cast<QrStatus>(99)), "unknown");
}

}  // namespace
