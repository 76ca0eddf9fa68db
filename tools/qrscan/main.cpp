// qrscan: prints the text of the QR Code symbol in each picture given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "charset.h"
#include "decode_jobs.h"
#include "inputs.h"
#include "json.h"
#include "options.h"
#include "progress.h"
#include "qrscan/qrscan.h"

namespace {

using namespace qrscan_cli;

// Results go to a duplicate of the original standard output; descriptor 1
// then points at standard error, so nothing else can reach the results.
FILE* take_result_stream() {
  // The duplicate keeps the original output reachable after descriptor 1 is redirected.
  const int fd = dup(STDOUT_FILENO);
  if (fd < 0) return nullptr;
  // Whatever is buffered in stdout has to leave before the switch, or it would come out on
  // standard error.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return fdopen(fd, "wb");
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "qrscan: %s (see qrscan --help)\n", message.c_str());
  return 2;
}

// Names are shown before each result unless exactly one picture was given by
// name (or as standard input).
bool wants_name_prefix(const Options& options, size_t pictures) {
  if (pictures > 1 || !options.names_from.empty()) return true;
  // A folder holding a single picture arrives with a count of 1, so the inputs themselves are
  // checked: its reader did not type the picture's name.
  for (const std::string& input : options.inputs) {
    std::error_code error;
    if (input != "-" && std::filesystem::is_directory(input, error)) return true;
  }
  return false;
}

// The picture on standard input, copied whole into a private file named
// with the ending of the format its signature announces, so that either
// entry reads it as it reads a named file. Removed when this goes.
class StandardInputCopy {
 public:
  StandardInputCopy() = default;
  // A second owner of the same path would remove the file while the first still needs it.
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;
  ~StandardInputCopy() {
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Returns false, with a reason, when the copy could not be made.
  bool make(std::string* reason) {
    // Everything is read before the file is created, because its name depends on the first bytes.
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, n);
    // fread returns 0 at the end of input and on an error alike; only ferror tells them apart.
    if (std::ferror(stdin) != 0) {
      *reason = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    const char* ending = ".bin";
    // compare stops at the end of bytes, so input shorter than a signature, even empty, simply
    // does not match.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
      ending = ".png";
    } else if (bytes.compare(0, 3, "\xff\xd8\xff", 3) == 0) {
      ending = ".jpg";
    } else if (bytes.compare(0, 2, "BM", 2) == 0) {
      ending = ".bmp";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/qrscan-stdin-XXXXXX" + ending;
    // mkstemps replaces the X characters in place, which is why pattern is a writable string, and
    // needs the length of the ending to find them.
    const int fd = mkstemps(pattern.data(), static_cast<int>(std::strlen(ending)));
    if (fd < 0) {
      *reason = std::string("cannot copy standard input: ") + std::strerror(errno);
      return false;
    }
    // Set before anything is written, so the destructor also removes a copy that fails halfway.
    path_ = pattern;
    size_t written = 0;
    while (written < bytes.size()) {
      // write may take fewer bytes than offered, so the loop goes on from where it stopped.
      const ssize_t w = write(fd, bytes.data() + written, bytes.size() - written);
      if (w <= 0) break;
      written += static_cast<size_t>(w);
    }
    // close stands first so that the descriptor is released even after a short write; it can also
    // report a write error that surfaced late.
    if (close(fd) != 0 || written != bytes.size()) {
      *reason = "cannot copy standard input";
      return false;
    }
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int default_jobs() {
  // hardware_concurrency may return 0 when the number is not known.
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > static_cast<unsigned>(kMaxJobs) ? kMaxJobs : static_cast<int>(cores);
}

// Runs the whole command and returns its exit status. The order matters: help and version print to
// the ordinary stdout, so they come before take_result_stream redirects it, and the checks that
// end in a usage error are finished before any picture is decoded.
int run(int argc, char** argv) {
  const ParseResult parsed = parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (parsed.action) {
    case ParseAction::kHelp:
      std::fputs(usage_text(), stdout);
      return 0;
    case ParseAction::kVersion:
      std::printf("qrscan %s\n", qr_version_string());
      return 0;
    case ParseAction::kUsageError:
      return usage_error(parsed.error);
    case ParseAction::kRun:
      break;
  }
  const Options& options = parsed.options;

  std::unique_ptr<CharsetConverter> converter;
  if (!options.encoding.empty()) {
    converter = CharsetConverter::open(options.encoding);
    if (!converter) return usage_error("unknown character set " + options.encoding);
  }

  std::vector<InputItem> items =
      collect_inputs(options.inputs, options.names_from, options.recursive, std::cin);
  // Each direct input yields at least one item, if only a problem, so an empty list means that the
  // lists of names held no names.
  if (items.empty()) {
    if (!options.quiet) std::fprintf(stderr, "qrscan: no picture names in the lists given\n");
    return 1;
  }
  // Has to outlive run_in_order, because the item refers to the file that its destructor removes.
  StandardInputCopy standard_input;
  for (InputItem& item : items) {
    // At most one item has this flag, since parse_arguments refuses a second "-"; standard input
    // could not be read twice.
    if (!item.standard_input) continue;
    std::string reason;
    if (standard_input.make(&reason)) {
      item.file = standard_input.path();
    } else {
      item.problem = reason;
    }
  }
  // Counts the items after folders and lists are expanded, so a folder with exactly one picture is
  // accepted.
  if (options.raw && items.size() != 1) {
    return usage_error("--raw takes one picture, not " + std::to_string(items.size()));
  }

  FILE* results = take_result_stream();
  if (results == nullptr) {
    std::fprintf(stderr, "qrscan: cannot write results\n");
    return 1;
  }
  const bool prefix = !options.raw && wants_name_prefix(options, items.size());
  ProgressLine progress(
      stderr, items.size(),
      !options.quiet && isatty(STDERR_FILENO) == 1 && items.size() > kProgressAbove);
  int status = 0;

  // Runs on this thread, one result at a time, so status, results and the converter, which serves
  // one thread at a time, need no lock.
  auto emit = [&](FileResult&& result) {
    progress.clear();
    if (!result.ok) {
      if (!options.quiet) {
        std::fprintf(stderr, "%s: %s\n", result.path.c_str(), result.reason.c_str());
      }
      status = 1;
    }
    // JSON gets a line for a failed item too, while plain output has nothing for it.
    if (options.json) {
      const std::string line = json_line(result, converter.get());
      std::fwrite(line.data(), 1, line.size(), results);
      std::fputc('\n', results);
    } else if (result.ok) {
      auto show = [&](const std::string& bytes) {
        // Points at either the decoded or the converted bytes; converted is declared beside it so
        // that it lives until the write. A failed conversion falls back to the decoded bytes and
        // leaves the exit status alone.
        const std::string* shown = &bytes;
        std::string converted;
        if (converter) {
          if (converter->to_utf8(bytes, &converted)) {
            shown = &converted;
          } else if (!options.quiet) {
            std::fprintf(stderr, "%s: not %s text, shown as decoded\n", result.path.c_str(),
                         options.encoding.c_str());
          }
        }
        if (prefix) std::fprintf(results, "%s: ", result.path.c_str());
        // Decoded data may contain zero bytes, at which a %s would stop.
        std::fwrite(shown->data(), 1, shown->size(), results);
        if (!options.raw) std::fputc('\n', results);
      };
      if (options.all) {
        for (const SymbolResult& symbol : result.symbols) show(symbol.bytes);
      } else {
        show(result.bytes);
      }
    }
    // Lets a reader at the other end of a pipe see each result as soon as it is ready.
    std::fflush(results);
  };

  run_in_order(
      items.size(), options.jobs > 0 ? options.jobs : default_jobs(),
      [&items, &options](size_t i) { return decode_item(items[i], options.strict, options.all); },
      emit, [&progress](size_t done) { progress.update(done); });
  progress.clear();
  // Asked before fclose, after which the stream is gone. fclose writes out what is still buffered,
  // so it can fail by itself, for example on a full disk.
  if (std::ferror(results) != 0) status = 1;
  if (std::fclose(results) != 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // An exception that leaves run ends as a message and status 1 instead of terminating the
  // program.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrscan: %s\n", e.what());
    return 1;
  }
}
