/*
 * Reads the arguments once from left to right into a ParseResult, then checks the collected
 * options against each other. parse_arguments does both and stops at the first request for help or
 * the version, or the first error. attached_value recognises the --name=value spelling, and
 * parse_jobs judges the thread count for each spelling of -j. Nothing here opens a file or prints;
 * the caller acts on the returned action. The checks on combinations wait until the last argument,
 * so they do not depend on the order of the options.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace qrscan_cli {
namespace {

// Nothing ties this text to parse_arguments, so an option changed there has to be changed here by
// hand. The caller writes it with fputs, so a percent sign in it needs no doubling.
const char kUsage[] =
    "usage: qrscan [OPTION]... FILE|FOLDER|-...\n"
    "\n"
    "Decodes the QR Code symbol in each picture (PNG, JPEG or BMP) and prints its\n"
    "decoded bytes and a newline; with --all, every symbol in it, one per line.\n"
    "The file's content says which format it is,\n"
    "whatever its name: IMG_0001.JPG, a PNG saved as x.jpg and a name without an\n"
    "ending all read. With several pictures, or with a folder or a list of names,\n"
    "each line starts with the picture's name and \": \".\n"
    "\n"
    "A folder stands for the pictures in it: the names ending in .png, .bmp, .jpg\n"
    "or .jpeg, in upper or lower case. A - is the picture on standard input.\n"
    "\n"
    "  -a, --all            every symbol of each picture, one line each, top to\n"
    "                       bottom, then left to right\n"
    "  -r, --recursive      also decode the pictures in the folders' subfolders\n"
    "      --names-from LIST\n"
    "                       also decode the pictures named in LIST, one name per\n"
    "                       line (a file, or - for standard input); they come\n"
    "                       after the other inputs\n"
    "  -j, --jobs N         decode on N threads (default: one per processor);\n"
    "                       results still come out in the order given\n"
    "      --json           one JSON object per picture and line: path, ok, reason\n"
    "                       and code when it failed, text, base64, version,\n"
    "                       level, mask, finders, corners, module_size,\n"
    "                       erased_modules, deskewed, eci, structured_append,\n"
    "                       fnc1, fnc1_application, ms; with --all, count and an\n"
    "                       array symbols holding each symbol's fields\n"
    "      --encoding NAME  show the bytes converted from character set NAME to\n"
    "                       UTF-8 (Kanji come as SHIFT_JIS, Hanzi as GB2312);\n"
    "                       by default the bytes are shown as decoded\n"
    "      --raw            write exactly the decoded bytes of one picture\n"
    "  -q, --quiet          write nothing to standard error but usage errors: no\n"
    "                       reasons, no warnings, no progress line (the exit\n"
    "                       status still tells)\n"
    "      --strict         decode as the dialog does, without the retries for\n"
    "                       photos (perspective, small, inverted, mirrored or\n"
    "                       large pictures); the name's ending, exactly in lower\n"
    "                       case, chooses the format\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "\n"
    "Examples:\n"
    "  qrscan ticket.png                  print the text of one picture\n"
    "  qrscan IMG_0001.JPG                camera names in upper case\n"
    "  qrscan --raw code.jpg > data.bin   save the exact bytes\n"
    "  qrscan -r -j 4 photos/             every picture below photos/, 4 threads\n"
    "  cat code.png | qrscan -            the picture on standard input\n"
    "  find . -name '*.png' | qrscan --names-from -\n"
    "                                     names from standard input\n"
    "  qrscan --json -r scans/ | jq .text one JSON object per picture\n"
    "  qrscan --all labels.png            every symbol on a sheet of labels\n"
    "  qrscan --all --json sheet.png | jq '.symbols[].corners'\n"
    "                                     where each symbol lies\n"
    "  qrscan -q -r scans/ > texts.txt    results only, no reasons\n"
    "  qrscan --encoding SHIFT_JIS menu.png\n"
    "\n"
    "Results go to standard output only; the reason for each picture that did\n"
    "not decode (cannot open, not a supported picture, corrupt picture, picture\n"
    "too large, no symbol found, or a symbol found whose format information,\n"
    "version, error correction or data failed) goes to standard error, as does a\n"
    "progress line when standard error is a terminal and more than a few\n"
    "pictures are given.\n"
    "\n"
    "Exit status: 0 when every picture decoded, 1 when one or more did not, 2 for\n"
    "a usage error.\n";

// The whole text has to be a number from 1 to kMaxJobs. from_chars accepts no leading space or
// plus sign and stops at the first character that does not fit, so "4x" leaves end short of last
// and is refused. A number too large for int comes back as an error, not as a wrapped value.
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
  // For name "--jobs", "--jobs=4" has its equals sign at index 6 and gives "4", while "--jobsize"
  // has an "i" there and is not a match. "--jobs=" gives an empty string, not nullopt, so the
  // caller can complain about the missing value instead of calling the option unknown.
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
  // Marks result as failed and returns a copy of it, so that "return fail(...)" both records the
  // message and ends the parse.
  auto fail = [&result](std::string message) {
    result.action = ParseAction::kUsageError;
    result.error = std::move(message);
    return result;
  };
  // Built once because each spelling of the option reports the same range.
  const std::string jobs_error =
      "-j needs a whole number of threads from 1 to " + std::to_string(kMaxJobs);

  // Set by "--": from then on an argument such as "-a.png" is a name, not an option.
  bool only_inputs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an input, and so is an empty argument, which is kept as a name and not
    // skipped.
    if (only_inputs || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    // The value of an option that takes one: the next argument, if any.
    auto next_value = [&](std::string* value) {
      // Moving i here makes the loop skip the value. The next argument is taken whatever it looks
      // like: "--encoding --json" asks for a character set named "--json". At the end of the
      // arguments value stays as it was.
      if (i + 1 >= args.size()) return false;
      *value = args[++i];
      return true;
    };
    std::string value;
    if (arg == "--") {
      only_inputs = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, so neither later arguments nor the checks below can turn a request for
      // help into an error; without this, "--help" alone would fail for want of a picture.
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
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--names-from") {
      // next_value has to run first, as it fills the value that is then tested for being empty.
      if (!next_value(&value) || value.empty()) {
        return fail("--names-from needs a file of names, or - for standard input");
      }
      // Lists add up when the option is repeated, whereas a repeated -j or --encoding replaces the
      // earlier value.
      options.names_from.push_back(value);
    } else if (const auto attached_list = attached_value(arg, "--names-from")) {
      if (attached_list->empty()) {
        return fail("--names-from needs a file of names, or - for standard input");
      }
      options.names_from.push_back(*attached_list);
    } else if (arg == "-a" || arg == "--all") {
      options.all = true;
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
      // The joined form: "-j8" gives "8". A bare "-j" was handled above, and "--jobs=8" cannot
      // match because its second character is a dash.
      const auto jobs = parse_jobs(arg.substr(2));
      if (!jobs) return fail(jobs_error + ", not '" + arg.substr(2) + "'");
      options.jobs = *jobs;
    } else if (const auto attached = attached_value(arg, "--jobs")) {
      // An empty value needs no test of its own, since parse_jobs refuses it.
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
      // Short options cannot be bundled: "-qr" matches none of the branches and ends here.
      return fail("unknown option " + arg);
    }
  }
  // A list of names is enough by itself, even if it later turns out to be empty; that shows only
  // when it is read.
  if (options.inputs.empty() && options.names_from.empty()) return fail("no picture given");
  const auto dashes = [](const std::vector<std::string>& v) {
    return std::count(v.begin(), v.end(), std::string("-"));
  };
  if (dashes(options.inputs) > 1) return fail("standard input holds one picture: give - once");
  if (dashes(options.names_from) > 1) return fail("--names-from - reads standard input once");
  // Each count is at most 1 by now, so a sum above 1 means one of each kind, and the two would
  // compete for the same stream.
  if (dashes(options.inputs) + dashes(options.names_from) > 1) {
    return fail("- and --names-from - would both read standard input");
  }
  // Raw output is the bare bytes of one symbol, so whatever would wrap, multiply or convert them
  // is refused here. The number of pictures is not known until folders and lists are expanded, so
  // the caller checks that.
  if (options.raw && options.json) return fail("--raw and --json exclude each other");
  if (options.raw && options.all) return fail("--raw writes one symbol and takes no --all");
  if (options.raw && !options.encoding.empty()) {
    return fail("--raw writes the bytes as decoded and takes no --encoding");
  }
  return result;
}

}  // namespace qrscan_cli
