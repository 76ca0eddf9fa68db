/*
 * Checks how a list of argument strings becomes a run with its options, a usage error, or a
 * request for help or the version. Two parameterised tables carry the bulk: RunCase rows compare
 * the fields of a successful parse, and ErrorCase rows look for part of the message. The plain
 * tests after them cover name lists, quiet, strict, the early exits and the help text.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using qrscan_cli::parse_arguments;
using qrscan_cli::ParseAction;

// One command line and the options it must give. jobs is 0 when no -j was given, and encoding is
// empty without --encoding. The quiet, strict and name list options are not compared here but in
// tests of their own.
struct RunCase {
  std::vector<std::string> args;
  bool raw, json, recursive;
  int jobs;
  std::string encoding;
  std::vector<std::string> inputs;
};

// Puts a space before each argument once the text is no longer empty: {"-j", "4", "x.png"} gives
// -j 4 x.png.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << joined(c.args); }

class ParseRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ParseRun, ReadsOptionsAndInputs) {
  const RunCase& c = GetParam();
  const auto parsed = parse_arguments(c.args);
  ASSERT_EQ(parsed.action, ParseAction::kRun) << parsed.error;
  EXPECT_EQ(parsed.options.raw, c.raw);
  EXPECT_EQ(parsed.options.json, c.json);
  EXPECT_EQ(parsed.options.recursive, c.recursive);
  EXPECT_EQ(parsed.options.jobs, c.jobs);
  EXPECT_EQ(parsed.options.encoding, c.encoding);
  EXPECT_EQ(parsed.options.inputs, c.inputs);
}

// A value may be the next argument, follow an equals sign or, for -j, be attached as in -j8. 256
// jobs are accepted here, and the next table rejects 257. In the row with --, the later -r and
// --json land in inputs and leave recursive and json false.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseRun,
    ::testing::Values(
        RunCase{{"a.png"}, false, false, false, 0, "", {"a.png"}},
        RunCase{{"--raw", "a.png"}, true, false, false, 0, "", {"a.png"}},
        RunCase{{"-r", "--json", "d", "e.jpg"}, false, true, true, 0, "", {"d", "e.jpg"}},
        RunCase{{"-j", "4", "x.png"}, false, false, false, 4, "", {"x.png"}},
        RunCase{{"-j8", "x.png"}, false, false, false, 8, "", {"x.png"}},
        RunCase{{"--jobs=256", "x.png"}, false, false, false, 256, "", {"x.png"}},
        RunCase{{"--jobs", "1", "x.png"}, false, false, false, 1, "", {"x.png"}},
        RunCase{
            {"--encoding", "SHIFT_JIS", "k.png"}, false, false, false, 0, "SHIFT_JIS", {"k.png"}},
        RunCase{{"--encoding=GB2312", "k.png"}, false, false, false, 0, "GB2312", {"k.png"}},
        // "-" is an input (the picture on standard input), and after "--" so is all else.
        RunCase{{"-", "--", "-r", "--json"}, false, false, false, 0, "", {"-", "-r", "--json"}},
        RunCase{{"--recursive", "-j", "2", "-"}, false, false, true, 2, "", {"-"}}));

struct ErrorCase {
  std::vector<std::string> args;
  std::string says;  // part of the message
};

// The quotes keep an empty argument list visible as ''.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << "'" << joined(c.args) << "'"; }

class ParseError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseError, IsAUsageErrorOnOneLine) {
  const auto parsed = parse_arguments(GetParam().args);
  ASSERT_EQ(parsed.action, ParseAction::kUsageError);
  // Matching a fragment lets the wording around it change without touching the table.
  EXPECT_NE(parsed.error.find(GetParam().says), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
}

// The counts 0, -3 and 257 are out of range, and 4x has text after its digits. -3 is taken as the
// value of -j, not as another option. An empty value after an equals sign counts as a missing one.
// Standard input can be read only once, so - may appear once among the pictures and name lists
// together.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, ParseError,
    ::testing::Values(
        ErrorCase{{}, "no picture"}, ErrorCase{{"--raw"}, "no picture"},
        ErrorCase{{"--bogus", "a.png"}, "unknown option --bogus"},
        ErrorCase{{"-x", "a.png"}, "unknown option -x"}, ErrorCase{{"a.png", "-j"}, "-j needs"},
        ErrorCase{{"-j", "0", "a.png"}, "not '0'"}, ErrorCase{{"-j", "-3", "a.png"}, "not '-3'"},
        ErrorCase{{"-j", "257", "a.png"}, "not '257'"}, ErrorCase{{"-j4x", "a.png"}, "not '4x'"},
        ErrorCase{{"--jobs=", "a.png"}, "-j needs"},
        ErrorCase{{"-j", "99999999999999", "a.png"}, "-j needs"},
        ErrorCase{{"--encoding"}, "--encoding needs"},
        ErrorCase{{"--encoding=", "a.png"}, "--encoding needs"},
        ErrorCase{{"--raw", "--json", "a.png"}, "--raw and --json"},
        ErrorCase{{"--raw", "--encoding", "GB2312", "a.png"}, "--raw"},
        ErrorCase{{"--names-from"}, "--names-from needs"},
        ErrorCase{{"--names-from="}, "--names-from needs"},
        ErrorCase{{"-", "a.png", "-"}, "give - once"},
        ErrorCase{{"--names-from", "-", "--names-from=-"}, "once"},
        ErrorCase{{"-", "--names-from", "-"}, "both read standard input"}));

TEST(Parse, NamesListsAndQuiet) {
  const auto parsed =
      parse_arguments({"-q", "--names-from", "-", "--names-from=list.txt", "a.png"});
  ASSERT_EQ(parsed.action, ParseAction::kRun) << parsed.error;
  EXPECT_TRUE(parsed.options.quiet);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(parsed.options.names_from, (std::vector<std::string>{"-", "list.txt"}));
  EXPECT_EQ(parsed.options.inputs, std::vector<std::string>{"a.png"});
  // A list alone is enough to run.
  EXPECT_EQ(parse_arguments({"--names-from", "-"}).action, ParseAction::kRun);
  EXPECT_TRUE(parse_arguments({"--quiet", "a.png"}).options.quiet);
  EXPECT_FALSE(parse_arguments({"a.png"}).options.quiet);
}

TEST(Parse, HelpAndVersionWinOverEverythingBeforeThem) {
  EXPECT_EQ(parse_arguments({"--help"}).action, ParseAction::kHelp);
  // --bogus draws no error after -h, though it is a usage error in a normal command line.
  EXPECT_EQ(parse_arguments({"-h", "--bogus"}).action, ParseAction::kHelp);
  EXPECT_EQ(parse_arguments({"a.png", "--version"}).action, ParseAction::kVersion);
  // ... but after "--" they are names like any other.
  const auto parsed = parse_arguments({"--", "--help"});
  ASSERT_EQ(parsed.action, ParseAction::kRun);
  EXPECT_EQ(parsed.options.inputs, std::vector<std::string>{"--help"});
}

TEST(Parse, StrictSelectsTheStrictEntry) {
  EXPECT_FALSE(parse_arguments({"a.png"}).options.strict);
  // The flag's former name still selects it, without being listed.
  for (const char* flag : {"--strict", "--seed"}) {
    // --json follows directly, to show that the flag takes no value and does not swallow the next
    // argument.
    const auto parsed = parse_arguments({flag, "--json", "a.png"});
    ASSERT_EQ(parsed.action, ParseAction::kRun) << flag;
    EXPECT_TRUE(parsed.options.strict) << flag;
    EXPECT_TRUE(parsed.options.json) << flag;
  }
  EXPECT_EQ(std::string(qrscan_cli::usage_text()).find("--seed"), std::string::npos);
}

TEST(Parse, HelpShowsEveryOptionAndExamples) {
  const std::string help = qrscan_cli::usage_text();
  for (const char* word :
       {"-r", "-j", "--json", "--encoding", "--raw", "--strict", "--quiet", "--names-from",
        "--help", "--version", "IMG_0001.JPG", "| qrscan -", "Examples", "Exit status"}) {
    // Not fatal, so one run lists every missing word.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
