// qrscan: prints the text of the QR Code symbol in each picture given.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  const int fd = dup(STDOUT_FILENO);
  if (fd < 0) return nullptr;
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  return fdopen(fd, "wb");
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "qrscan: %s (see qrscan --help)\n", message.c_str());
  return 2;
}

// Names are shown before each result unless exactly one named file was given.
bool wants_name_prefix(const Options& options, size_t pictures) {
  if (pictures > 1) return true;
  for (const std::string& input : options.inputs) {
    std::error_code error;
    if (input == "-" || std::filesystem::is_directory(input, error)) return true;
  }
  return false;
}

int default_jobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > static_cast<unsigned>(kMaxJobs) ? kMaxJobs : static_cast<int>(cores);
}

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

  const std::vector<InputItem> items = collect_inputs(options.inputs, options.recursive, std::cin);
  if (items.empty()) {
    std::fprintf(stderr, "qrscan: no picture names on standard input\n");
    return 1;
  }
  if (options.raw && items.size() != 1) {
    return usage_error("--raw takes one picture, not " + std::to_string(items.size()));
  }

  FILE* results = take_result_stream();
  if (results == nullptr) {
    std::fprintf(stderr, "qrscan: cannot write results\n");
    return 1;
  }
  const bool prefix = !options.raw && wants_name_prefix(options, items.size());
  ProgressLine progress(stderr, items.size(),
                        isatty(STDERR_FILENO) == 1 && items.size() > kProgressAbove);
  int status = 0;

  auto emit = [&](FileResult&& result) {
    progress.clear();
    if (!result.ok) {
      std::fprintf(stderr, "%s: %s\n", result.path.c_str(), result.reason.c_str());
      status = 1;
    }
    if (options.json) {
      const std::string line = json_line(result, converter.get());
      std::fwrite(line.data(), 1, line.size(), results);
      std::fputc('\n', results);
    } else if (result.ok) {
      const std::string* shown = &result.bytes;
      std::string converted;
      if (converter) {
        if (converter->to_utf8(result.bytes, &converted)) {
          shown = &converted;
        } else {
          std::fprintf(stderr, "%s: not %s text, shown as decoded\n", result.path.c_str(),
                       options.encoding.c_str());
        }
      }
      if (prefix) std::fprintf(results, "%s: ", result.path.c_str());
      std::fwrite(shown->data(), 1, shown->size(), results);
      if (!options.raw) std::fputc('\n', results);
    }
    std::fflush(results);
  };

  run_in_order(
      items.size(), options.jobs > 0 ? options.jobs : default_jobs(),
      [&items, &options](size_t i) { return decode_item(items[i], options.strict); }, emit,
      [&progress](size_t done) { progress.update(done); });
  progress.clear();
  if (std::ferror(results) != 0) status = 1;
  if (std::fclose(results) != 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrscan: %s\n", e.what());
    return 1;
  }
}
