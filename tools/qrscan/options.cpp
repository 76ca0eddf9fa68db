#include "options.h"

#include <charconv>
#include <optional>

namespace qrscan_cli {
namespace {

const char kUsage[] =
    "usage: qrscan [OPTION]... FILE|FOLDER|-...\n"
    "\n"
    "Decodes the QR Code symbol in each picture (BMP, PNG or JPEG, chosen by the\n"
    "name's ending: .bmp, .png, .jpg, .jpeg, exactly in lower case) and prints its\n"
    "decoded bytes and a newline. With several pictures, or with a folder or -,\n"
    "each line starts with the picture's name and \": \".\n"
    "\n"
    "A folder stands for the pictures in it (only names with those endings).\n"
    "A - reads more names, one per line, from standard input.\n"
    "\n"
    "  -r, --recursive      also decode the pictures in the folders' subfolders\n"
    "  -j, --jobs N         decode on N threads (default: one per processor);\n"
    "                       results still come out in the order given\n"
    "      --json           one JSON object per picture and line: path, ok, reason,\n"
    "                       text, base64, version, level, mask, finders,\n"
    "                       module_size, erased_modules, deskewed, eci,\n"
    "                       structured_append, fnc1, fnc1_application, ms\n"
    "      --encoding NAME  show the bytes converted from character set NAME to\n"
    "                       UTF-8 (Kanji come as SHIFT_JIS, Hanzi as GB2312);\n"
    "                       by default the bytes are shown as decoded\n"
    "      --raw            write exactly the decoded bytes of one picture\n"
    "      --strict         decode as the dialog does, without the retries for\n"
    "                       photos (perspective, small pictures)\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "\n"
    "Examples:\n"
    "  qrscan ticket.png                  print the text of one picture\n"
    "  qrscan --raw code.jpg > data.bin   save the exact bytes\n"
    "  qrscan -r -j 4 photos/             every picture below photos/, 4 threads\n"
    "  find . -name '*.png' | qrscan -    names from standard input\n"
    "  qrscan --json -r scans/ | jq .text one JSON object per picture\n"
    "  qrscan --encoding SHIFT_JIS menu.png\n"
    "\n"
    "Results go to standard output only; reasons for pictures that did not decode\n"
    "go to standard error, as does a progress line when standard error is a\n"
    "terminal and more than a few pictures are given.\n"
    "\n"
    "Exit status: 0 when every picture decoded, 1 when one or more did not, 2 for\n"
    "a usage error.\n";

std::optional<int> parse_jobs(const std::string& text) {
  int value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || text.empty() || value < 1 || value > kMaxJobs) {
    return std::nullopt;
  }
  return value;
}

// Splits "--name=value" into its value; nullopt when arg is not that option.
std::optional<std::string> attached_value(const std::string& arg, const std::string& name) {
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

const char* usage_text() { return kUsage; }

ParseResult parse_arguments(const std::vector<std::string>& args) {
  ParseResult result;
  Options& options = result.options;
  auto fail = [&result](std::string message) {
    result.action = ParseAction::kUsageError;
    result.error = std::move(message);
    return result;
  };
  const std::string jobs_error =
      "-j needs a whole number of threads from 1 to " + std::to_string(kMaxJobs);

  bool only_inputs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (only_inputs || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    // The value of an option that takes one: the next argument, if any.
    auto next_value = [&](std::string* value) {
      if (i + 1 >= args.size()) return false;
      *value = args[++i];
      return true;
    };
    std::string value;
    if (arg == "--") {
      only_inputs = true;
    } else if (arg == "--help" || arg == "-h") {
      result.action = ParseAction::kHelp;
      return result;
    } else if (arg == "--version") {
      result.action = ParseAction::kVersion;
      return result;
    } else if (arg == "--strict" || arg == "--seed") {
      // The flag's former name stays accepted, unlisted, for one release.
      options.strict = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "-j" || arg == "--jobs") {
      if (!next_value(&value)) return fail(jobs_error);
      const auto jobs = parse_jobs(value);
      if (!jobs) return fail(jobs_error + ", not '" + value + "'");
      options.jobs = *jobs;
    } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
      const auto jobs = parse_jobs(arg.substr(2));
      if (!jobs) return fail(jobs_error + ", not '" + arg.substr(2) + "'");
      options.jobs = *jobs;
    } else if (const auto attached = attached_value(arg, "--jobs")) {
      const auto jobs = parse_jobs(*attached);
      if (!jobs) return fail(jobs_error + ", not '" + *attached + "'");
      options.jobs = *jobs;
    } else if (arg == "--encoding") {
      if (!next_value(&value) || value.empty()) {
        return fail("--encoding needs the name of a character set");
      }
      options.encoding = value;
    } else if (const auto attached_encoding = attached_value(arg, "--encoding")) {
      if (attached_encoding->empty()) return fail("--encoding needs the name of a character set");
      options.encoding = *attached_encoding;
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (options.inputs.empty()) return fail("no picture given");
  if (options.raw && options.json) return fail("--raw and --json exclude each other");
  if (options.raw && !options.encoding.empty()) {
    return fail("--raw writes the bytes as decoded and takes no --encoding");
  }
  return result;
}

}  // namespace qrscan_cli
