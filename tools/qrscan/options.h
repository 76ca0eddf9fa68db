// The reader's command line: what it asks for, and how it is read.
#pragma once

#include <string>
#include <vector>

namespace qrscan_cli {

struct Options {
  bool raw = false;
  bool json = false;
  bool recursive = false;
  bool strict = false;                  // the strict entry instead of the tolerant one
  bool quiet = false;                   // no reasons, warnings or progress on standard error
  bool all = false;                     // every symbol of each picture
  int jobs = 0;                         // 0: one per processor
  std::string encoding;                 // empty: bytes as decoded
  std::vector<std::string> inputs;      // files, folders, "-" for the picture on standard input
  std::vector<std::string> names_from;  // lists of names, one per line; "-": standard input
};

enum class ParseAction { kRun, kHelp, kVersion, kUsageError };

struct ParseResult {
  ParseAction action = ParseAction::kRun;
  Options options;
  std::string error;  // one line, for kUsageError
};

inline constexpr int kMaxJobs = 256;

// Reads the arguments after the program name. Checks the combinations that
// can be judged before any file is looked at.
ParseResult parse_arguments(const std::vector<std::string>& args);

// The --help text.
const char* usage_text();

}  // namespace qrscan_cli
