// Runs the built reader as a user would and checks what reaches standard
// output, standard error and the exit status.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image/picture_kinds.h"
#include "json_check.h"
#include "qrscan/qrscan.h"
#include "support/qr_render.h"
#include "support/qr_scene.h"

namespace {

using qrtest::JsonParser;
using qrtest::JsonValue;

// One run of the reader. The status stays -1 when the shell that ran it did not exit normally, a
// value no exit status can have.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps decoded bytes as they are. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A last line counts with or without its newline, so "a\nb" and "a\nb\n" both give two lines;
// tests that care about the final newline compare the whole text instead. Empty text gives no
// lines, but blank lines in between are counted.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Timings differ from run to run; everything else must not.
std::string without_timings(const std::string& json) {
  // The comma before the key goes too: {"ok":true,"ms":1.5} becomes {"ok":true}.
  return std::regex_replace(json, std::regex(",\"ms\":[0-9.]+"), "");
}

// Writes 8-bit grey through libpng's simplified interface. The row stride equals the width, so the
// grey plane must have no padding between rows.
bool write_png(const std::string& path, const qrtest::Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_GRAY;
  return png_image_write_to_file(&image, path.c_str(), 0, p.grey.data(), p.width, nullptr) != 0;
}

// Gives each test a new folder and runs the reader inside it, so names can be relative and
// messages can be compared literally. Helpers place the input files, then run() collects the
// streams and the status.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qrscan-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  // Runs the reader in the test's folder; args are passed to the shell as written.
  Outcome run(const std::string& args, const std::string& stdin_text = "") {
    // These files lie in the same folder that a test may scan with ".". They have no picture
    // ending, and the tests that count output lines rely on the reader passing over them.
    const std::string in = dir_ + "/.stdin", out = dir_ + "/.stdout", err = dir_ + "/.stderr";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the shell opens it.
    std::ofstream(in, std::ios::binary) << stdin_text;
    // The args stand unquoted so that one string can hold several arguments; a name with a space
    // needs its own quotes from the caller. Standard input is redirected even when no text is
    // given, so the reader cannot wait on a terminal.
    const std::string command = "cd '" + dir_ + "' && '" QRSCAN_BINARY_DIR "/bin/qrscan' " + args +
                                " <'" + in + "' >'" + out + "' 2>'" + err + "'";
    Outcome r;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself, so the code has to be extracted
    // before it is compared with 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void file(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // Makes a single level, so a parent comes first ("a" before "a/b"). A failed ASSERT leaves only
  // this helper: the failure is recorded, but the calling test runs on.
  void folder(const std::string& name) { ASSERT_EQ(mkdir(path(name).c_str(), 0755), 0); }
  // A valid picture of plain white: it opens and reads well but holds no symbol, which separates
  // "no symbol found" from "not a supported picture".
  void blank_png(const std::string& name) {
    qrtest::Picture p;
    p.width = p.height = 40;
    p.grey.assign(40 * 40, 255);
    ASSERT_TRUE(write_png(path(name), p));
  }
  // A picture of an exported symbol; false when the decoder cannot read it yet.
  bool symbol_png(const std::string& name, const std::string& matrix) {
    const qrtest::TestMatrix m = qrtest::load_matrix(matrix);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function returning bool.
    EXPECT_TRUE(write_png(path(name), qrtest::render(m)));
    // Starts as null so that the free below is harmless if the decoder hands back no buffer.
    unsigned char* bytes = nullptr;
    const int n = qr_decode_file(path(name).c_str(), &bytes);
    std::free(bytes);
    return n > 0;
  }

  std::string dir_;
};

struct UsageCase {
  const char* args;
};

// GoogleTest finds this by the argument's type and shows the arguments in the test listing instead
// of the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << "'" << c.args << "'"; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Reader.
class UsageErrors : public Reader, public ::testing::WithParamInterface<UsageCase> {};

// Status 2 is for a wrong command line, while 1 is for inputs that gave no result. Both files
// exist but hold no picture, so if the reader went on to them, their own messages would break the
// one-line check.
TEST_P(UsageErrors, ExitTwoWithOneLineAndNoResults) {
  file("a.png", "x");
  file("b.png", "x");
  const Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("qrscan: ", 0), 0u) << lines[0];
}

// Among the mistakes are no input at all, a thread count of 0, an option missing its value, and
// options that exclude each other. The two pictures of "--raw ." show up only once the folder is
// listed, so that check cannot rest on the number of arguments.
INSTANTIATE_TEST_SUITE_P(Mistakes, UsageErrors,
                         ::testing::Values(UsageCase{""}, UsageCase{"--bogus a.png"},
                                           UsageCase{"-j 0 a.png"}, UsageCase{"-j"},
                                           UsageCase{"--raw a.png b.png"},
                                           UsageCase{"--raw ."},  // a folder of two pictures
                                           UsageCase{"--raw --json a.png"},
                                           UsageCase{"--encoding NO-SUCH-SET-9 a.png"}));

TEST_F(Reader, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  // The version is taken from the library linked into this test, so reader and library must agree
  // and the text needs no edit at a new version.
  EXPECT_EQ(version.out, std::string("qrscan ") + qr_version_string() + "\n");
}

// A missing file is a failed input and not a usage error, hence 1 and not 2. Nothing may reach
// standard output, since --raw output is meant to be the data alone.
TEST_F(Reader, MissingFileWithRawPrintsNothingAndExitsOne) {
  const Outcome r = run("--raw missing.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "missing.png: cannot open: No such file or directory\n");
}

TEST_F(Reader, EveryProblemIsReportedPerInputInOrder) {
  folder("empty");
  blank_png("blank.png");
  file("broken.jpg", "not a jpeg at all");
  file("notes.txt", "hello");
  // PNG content under a JPEG name: the default run goes by the content and finds a blank picture,
  // while --strict goes by the name and refuses it.
  blank_png("png-inside.jpg");
  const Outcome r = run("blank.png empty broken.jpg notes.txt missing.bmp png-inside.jpg");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 6u) << r.err;
  // A file that was never read as a picture is not said to hold no symbol.
  const char* starts[] = {"blank.png: no symbol found",
                          "empty: no pictures",
                          "broken.jpg: not a supported picture",
                          "notes.txt: not a supported picture",
                          "missing.bmp: cannot open",
                          "png-inside.jpg: no symbol found"};
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message free. Index i ties each message to the place of its input on the command
  // line.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
  // The strict entry reads by the name's exact ending, and only the colour
  // models it was built for.
  qrtest::Picture white;
  white.width = white.height = 16;
  white.grey.assign(16 * 16, 255);
  ASSERT_TRUE(imgtest::grey_jpeg(path("grey.jpg"), white, false));
  const Outcome strict = run("--strict broken.jpg notes.txt png-inside.jpg blank.png grey.jpg");
  const auto strict_lines = lines_of(strict.err);
  ASSERT_EQ(strict_lines.size(), 5u) << strict.err;
  const char* strict_starts[] = {"broken.jpg: not a supported picture",
                                 "notes.txt: not a supported picture",
                                 "png-inside.jpg: not a supported picture",
                                 "blank.png: no symbol found", "grey.jpg: not a supported picture"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(strict_lines[i].rfind(strict_starts[i], 0), 0u) << strict_lines[i];
  }
}

TEST_F(Reader, QuietKeepsStandardErrorEmptyAndTheStatus) {
  blank_png("blank.png");
  file("notes.txt", "hello");
  const Outcome r = run("-q blank.png notes.txt missing.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Quiet silences standard error, not the results: the reason still appears in the JSON on
  // standard output.
  const Outcome json = run("--quiet --json missing.png");
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "");
  EXPECT_NE(json.out.find("\"reason\":\"cannot open"), std::string::npos) << json.out;
  // Usage errors still say what is wrong.
  const Outcome usage = run("-q --bogus blank.png");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err, "");
}

TEST_F(Reader, NamesFromStandardInputOrAFile) {
  folder("d");
  blank_png("d/one.png");
  // Three lines go in and two messages come out: the blank line is skipped, and the folder "d" is
  // replaced by the picture in it, reported with the folder in front.
  const Outcome r = run("--names-from -", "d\n\nmissing.png\n");
  EXPECT_EQ(r.status, 1);
  const auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0].rfind("d/one.png: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("missing.png: ", 0), 0u);
  file("list.txt", "d/one.png\n");
  const Outcome listed = run("--names-from=list.txt");
  EXPECT_EQ(lines_of(listed.err), std::vector<std::string>{"d/one.png: no symbol found"});
  // An empty list is a valid command line with nothing to read, so the status is 1 and not 2.
  const Outcome none = run("--names-from -", "");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no picture names"), std::string::npos);
}

TEST_F(Reader, DashIsThePictureOnStandardInput) {
  file("notes.txt", "hello");
  const Outcome text = run("-", "hello");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, "-: not a supported picture\n");
  // Empty standard input still counts as an input: it gets its own message under the name "-", and
  // the reader goes on to notes.txt.
  const Outcome empty = run("- notes.txt", "");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(lines_of(empty.err).size(), 2u) << empty.err;
  EXPECT_EQ(empty.err.rfind("-: not a supported picture", 0), 0u) << empty.err;
}

// Standard error goes to a file here. Twelve pictures on three threads must leave exactly twelve
// messages, with no carriage return or escape character, the means of redrawing a line on a
// terminal.
TEST_F(Reader, NoProgressLineWhenStandardErrorIsNotATerminal) {
  for (int i = 0; i < 12; ++i) blank_png("p" + std::to_string(10 + i) + ".png");
  const Outcome r = run("-j 3 .");
  EXPECT_EQ(lines_of(r.err).size(), 12u) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\033'), std::string::npos);
}

// A tree of pictures, some that decode once the decoder is whole, some that
// never do; the threads must not change a byte of the output.
TEST_F(Reader, ParallelRunsMatchTheSingleThreadedOne) {
  folder("a");
  folder("a/b");
  folder("empty");
  const char* symbols[] = {"v01_byte_M1", "v02_alnum_H3", "v01_numeric_M1", "v01_kanji_L4"};
  for (int i = 0; i < 24; ++i) {
    // Spreads the pictures over three depths: 0, 3, 6... go to a/b, 1, 4, 7... to a, and 2, 5,
    // 8... to the top folder.
    const std::string name = (i % 3 == 0   ? "a/b/"
                              : i % 3 == 1 ? "a/"
                                           : "") +
                             std::string("p") + std::to_string(i) + ".png";
    // Even numbers get a symbol and odd ones a blank. Twelve symbols over four matrices use each
    // three times; number 10, for example, takes (10 / 2) % 4 = 1.
    if (i % 2 == 0) {
      // The result is ignored on purpose: the test compares runs with each other, so it holds
      // whether or not the symbol can be decoded.
      symbol_png(name, symbols[(i / 2) % 4]);
    } else {
      blank_png(name);
    }
  }
  file("a/bad.jpeg", "junk");
  const Outcome one = run("--json -r -j 1 . empty");
  const Outcome eight = run("--json -r -j 8 . empty");
  // The blanks, the junk file and the empty folder give no result, so the status is 1 however many
  // symbols decode.
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, one.status);
  EXPECT_EQ(without_timings(eight.out), without_timings(one.out));
  EXPECT_EQ(eight.err, one.err);
  const auto lines = lines_of(one.out);
  // 24 pictures, the junk file and one line for the empty folder make 26.
  ASSERT_EQ(lines.size(), 26u);
  for (const std::string& line : lines) {
    const auto value = JsonParser::parse(line);
    ASSERT_TRUE(value.has_value()) << line;
    ASSERT_NE(value->find("path"), nullptr);
    ASSERT_NE(value->find("ok"), nullptr);
    EXPECT_NE(value->find("ms"), nullptr);
    // A line carries a reason exactly when ok is false.
    EXPECT_EQ(value->find("ok")->boolean, value->find("reason") == nullptr) << line;
  }
  // "empty" was the last argument, so its line comes last even when other threads are still busy
  // with the pictures before it.
  EXPECT_EQ(JsonParser::parse(lines.back())->find("path")->text, "empty");
  const Outcome plain_one = run("-r -j 1 .");
  const Outcome plain_many = run("-r -j 6 .");
  EXPECT_EQ(plain_many.out, plain_one.out);
  EXPECT_EQ(plain_many.err, plain_one.err);
}

TEST_F(Reader, DecodedPictureInEveryOutputForm) {
  // Skips when the library itself cannot read the symbol, so a failure further down points at the
  // reader and not at the decoder.
  if (!symbol_png("sym.png", "v01_byte_M1")) GTEST_SKIP() << "decoder not joined yet";
  const qrtest::TestMatrix m = qrtest::load_matrix("v01_byte_M1");
  const std::string data(m.data.begin(), m.data.end());
  blank_png("blank.png");

  const Outcome plain = run("sym.png");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, data + "\n");
  // Raw output is the data alone, without the newline the plain form adds.
  const Outcome raw = run("--raw sym.png");
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(raw.out, data);
  // A folder holding one picture is still one picture for --raw: no name, no newline.
  folder("one");
  ASSERT_TRUE(symbol_png("one/sym.png", "v01_byte_M1"));
  const Outcome raw_folder = run("--raw one");
  EXPECT_EQ(raw_folder.status, 0);
  EXPECT_EQ(raw_folder.out, data);
  // A name from a list is shown even when the list holds a single picture, unlike a single picture
  // given as an argument.
  const Outcome listed = run("--names-from -", "sym.png\n");
  EXPECT_EQ(listed.out, "sym.png: " + data + "\n");
  // The picture itself on standard input: one picture, shown without a name,
  // by either entry.
  const std::string png = read_file(path("sym.png"));
  for (const char* args : {"-", "--strict -", "--raw -"}) {
    const Outcome piped = run(args, png);
    EXPECT_EQ(piped.status, 0) << args << ": " << piped.err;
    EXPECT_EQ(piped.out, std::string(args) == "--raw -" ? data : data + "\n") << args;
  }
  const Outcome piped_json = run("--json -", png);
  EXPECT_NE(piped_json.out.find("{\"path\":\"-\",\"ok\":true"), std::string::npos)
      << piped_json.out;
  // With two inputs the decoded text gets its name in front. One failure makes the status 1 but
  // does not hold back the other result.
  const Outcome two = run("sym.png blank.png");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "sym.png: " + data + "\n");
  EXPECT_EQ(lines_of(two.err).size(), 1u);

  const Outcome json = run("--json sym.png");
  EXPECT_EQ(json.status, 0);
  // at(0) throws on empty output, which fails the test, where [0] would be undefined.
  const auto value = JsonParser::parse(lines_of(json.out).at(0));
  ASSERT_TRUE(value.has_value()) << json.out;
  EXPECT_TRUE(value->find("ok")->boolean);
  EXPECT_EQ(value->find("text")->text, data);
  EXPECT_EQ(value->find("version")->number, m.version);
  EXPECT_EQ(value->find("level")->text, std::string(1, m.level));
  EXPECT_EQ(value->find("mask")->number, m.mask);
  EXPECT_GT(value->find("module_size")->number, 0.0);
}

// Every kind of picture file, named as cameras and programs name them: each
// decodes, given by name and found in a folder.
TEST_F(Reader, DecodesEveryKindOfPictureFile) {
  const qrtest::TestMatrix m = qrtest::load_matrix("v02_byte_Q2");
  qrtest::RenderOptions options;
  options.module_px = 6;
  const qrtest::Picture picture = qrtest::render(m, options);
  const std::string data(m.data.begin(), m.data.end());
  folder("pictures");
  std::string names;
  size_t in_folder = 0;
  for (const imgtest::FileCase& kind : imgtest::picture_kinds()) {
    ASSERT_TRUE(kind.write(path(std::string("pictures/") + kind.file_name), picture)) << kind.name;
    // The quotes keep a file name with a space together as one argument.
    const Outcome one = run(std::string("'pictures/") + kind.file_name + "'");
    EXPECT_EQ(one.status, 0) << kind.name << ": " << one.err;
    EXPECT_EQ(one.out, data + "\n") << kind.name;
    names += std::string(" 'pictures/") + kind.file_name + "'";
    // Folders take the names with a picture ending in any case.
    const std::string name = kind.file_name;
    // Names without a dot decode when given directly but are not expected from the folder run, so
    // they stay out of this count.
    if (name.find('.') != std::string::npos) ++in_folder;
  }
  const Outcome all = run("--json" + names);
  EXPECT_EQ(all.status, 0) << all.err;
  // One JSON line is expected for each kind, while the folder run below may give fewer.
  EXPECT_EQ(lines_of(all.out).size(), imgtest::picture_kinds().size());
  const Outcome folder_run = run("pictures");
  EXPECT_EQ(folder_run.status, 0) << folder_run.err;
  EXPECT_EQ(lines_of(folder_run.out).size(), in_folder);
  EXPECT_NE(folder_run.out.find("pictures/IMG_0001.JPG: " + data + "\n"), std::string::npos)
      << folder_run.out;
}

TEST_F(Reader, EncodingConvertsKanjiToUtf8) {
  if (!symbol_png("kanji.png", "v01_kanji_L4")) GTEST_SKIP() << "decoder not joined yet";
  const qrtest::TestMatrix m = qrtest::load_matrix("v01_kanji_L4");
  const std::string shift_jis(m.data.begin(), m.data.end());
  const Outcome raw = run("--raw kanji.png");
  EXPECT_EQ(raw.out, shift_jis);
  const Outcome converted = run("--encoding SHIFT_JIS kanji.png");
  EXPECT_EQ(converted.status, 0);
  ASSERT_FALSE(converted.out.empty());
  // Checked apart from the size, so that output left in Shift JIS is reported plainly.
  EXPECT_NE(converted.out, shift_jis + "\n");
  // Every Kanji is one two-byte pair in Shift JIS and three bytes in UTF-8.
  EXPECT_EQ(converted.out.size(), shift_jis.size() / 2 * 3 + 1);
}

}  // namespace

namespace {

TEST_F(Reader, AllPrintsEverySymbolOnceInReadingOrder) {
  const qrtest::Scene scene = qrtest::four_symbols();
  ASSERT_TRUE(write_png(path("sheet.png"), scene.canvas));
  const Outcome plain = run("--all sheet.png");
  EXPECT_EQ(plain.status, 0) << plain.err;
  std::string expected;
  // The scene must list its symbols in reading order, because the texts are joined in that order
  // and compared as a whole.
  for (const qrtest::Placed& p : scene.symbols) expected += p.text + "\n";
  EXPECT_EQ(plain.out, expected);
  // Without --all, one symbol.
  EXPECT_EQ(lines_of(run("sheet.png").out).size(), 1u);

  const Outcome json = run("--all --json sheet.png");
  EXPECT_EQ(json.status, 0);
  const auto lines = lines_of(json.out);
  // Four symbols still make one line, since a line stands for a picture and the symbols are nested
  // in it.
  ASSERT_EQ(lines.size(), 1u) << json.out;
  const auto value = JsonParser::parse(lines[0]);
  ASSERT_TRUE(value.has_value()) << lines[0];
  EXPECT_EQ(value->find("count")->number, 4);
  const JsonValue* symbols = value->find("symbols");
  ASSERT_NE(symbols, nullptr);
  ASSERT_EQ(symbols->items.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const JsonValue& s = symbols->items[i];
    EXPECT_EQ(s.find("text")->text, scene.symbols[i].text);
    const JsonValue* corners = s.find("corners");
    ASSERT_NE(corners, nullptr);
    ASSERT_EQ(corners->items.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      // Corner k is compared with corner k, so the order of the corners counts as well as their
      // places. The distance may reach one module plus 0.01: with modules of 6 pixels, 6.01
      // pixels.
      const double dx = corners->items[k].items.at(0).number - scene.symbols[i].corners.xy[k][0];
      const double dy = corners->items[k].items.at(1).number - scene.symbols[i].corners.xy[k][1];
      EXPECT_LE(std::hypot(dx, dy), scene.symbols[i].module + 0.01)
          << "symbol " << i << " corner " << k;
    }
  }
  // A picture with nothing in it: an empty array and the reason.
  blank_png("blank.png");
  const Outcome none = run("--all --json blank.png");
  EXPECT_EQ(none.status, 1);
  const auto failed = JsonParser::parse(lines_of(none.out).at(0));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->find("code")->text, "no_symbol");
  EXPECT_EQ(failed->find("symbols")->items.size(), 0u);
  // Raw output has nothing to separate several symbols with, and the pair of options is refused as
  // a usage error.
  EXPECT_EQ(run("--all --raw sheet.png").status, 2);
}

}  // namespace
