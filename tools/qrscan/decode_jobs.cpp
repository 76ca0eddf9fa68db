#include "decode_jobs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace qrscan_cli {
namespace {

// The format a file's first bytes announce, as the library's tolerant entry
// tells them apart.
enum class Signature { kNone, kPng, kJpeg, kBmp };

Signature signature_of(const unsigned char* head, size_t size) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(head, kPng, 8) == 0) return Signature::kPng;
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Signature::kJpeg;
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return Signature::kBmp;
  return Signature::kNone;
}

// The format the strict entry reads a name as, by its exact ending.
Signature by_ending(const std::string& path) {
  if (!has_picture_ending(path)) return Signature::kNone;
  const std::string key = path.substr(path.size() - 4);
  if (key == ".png") return Signature::kPng;
  if (key == ".bmp") return Signature::kBmp;
  return Signature::kJpeg;
}

// The number of colour components a JPEG's frame header declares, from the
// file's first 64 KiB; 0 when no frame header is found there.
int jpeg_components(const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0;
  unsigned char head[65536];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  size_t at = 2;  // past the start-of-image marker
  while (at + 9 < n) {
    if (head[at] != 0xFF) return 0;
    const unsigned char marker = head[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return head[at + 9];
    at += 2 + (static_cast<size_t>(head[at + 2]) << 8 | head[at + 3]);
  }
  return 0;
}

// Why a file the decoder gave nothing for could not be decoded. The library
// gives no reason yet, so the reader looks at the file itself: whether it
// opens and reads, and whether it starts with a signature the library reads.
std::string reason_for_failure(const std::string& shown, const std::string& file, bool strict) {
  // A copy of standard input is named by its signature.
  if (strict && shown != "-" && !has_picture_ending(file)) {
    return "not a picture name (--strict needs a name ending in .png, .bmp, .jpg or .jpeg)";
  }
  FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  unsigned char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  const int read_error = std::ferror(f) != 0 ? errno : 0;
  std::fclose(f);
  if (read_error != 0) return std::string("cannot open: ") + std::strerror(read_error);
  const Signature signature = signature_of(head, got);
  if (signature == Signature::kNone) {
    return shown == "-" ? "not a supported picture on standard input (PNG, JPEG or BMP)"
                        : "not a supported picture (PNG, JPEG or BMP)";
  }
  if (strict && signature != by_ending(file)) {
    return "the name's ending does not match the picture inside (--strict reads by the ending)";
  }
  if (strict && signature == Signature::kJpeg) {
    const int components = jpeg_components(file);
    if (components == 1 || components == 4) {
      return "a grey or CMYK JPEG, which --strict does not read";
    }
  }
  return "no QR Code decoded";
}

}  // namespace

FileResult decode_item(const InputItem& item, bool strict) {
  FileResult result;
  result.path = item.path;
  if (!item.problem.empty()) {
    result.reason = item.problem;
    return result;
  }
  const std::string& file = item.file.empty() ? item.path : item.file;
  const auto start = std::chrono::steady_clock::now();
  unsigned char* bytes = nullptr;
  QrDecodeDetails details{};
  const int n = strict ? qr_decode_file_details(file.c_str(), &bytes, &details)
                       : qr_decode_file_tolerant_details(file.c_str(), &bytes, &details);
  const auto stop = std::chrono::steady_clock::now();
  result.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  if (n > 0 && bytes != nullptr) {
    result.ok = true;
    result.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    result.details = details;
  } else {
    result.reason = reason_for_failure(item.path, file, strict);
  }
  std::free(bytes);
  return result;
}

void run_in_order(size_t count, int jobs, const std::function<FileResult(size_t)>& work,
                  const std::function<void(FileResult&&)>& emit,
                  const std::function<void(size_t)>& tick) {
  const size_t threads_wanted = std::min<size_t>(count, jobs < 1 ? 1 : static_cast<size_t>(jobs));
  std::vector<std::optional<FileResult>> slots(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  size_t completed = 0;  // guarded by mutex

  auto worker = [&]() {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      FileResult result = work(i);
      {
        std::lock_guard<std::mutex> lock(mutex);
        slots[i] = std::move(result);
        ++completed;
      }
      ready.notify_all();
    }
  };

  std::vector<std::thread> threads;
  // Stops handing out work and waits for the threads however this returns.
  struct JoinAll {
    std::vector<std::thread>& threads;
    std::atomic<size_t>& next;
    size_t count;
    ~JoinAll() {
      next.store(count);
      for (std::thread& thread : threads) thread.join();
    }
  } join_all{threads, next, count};
  if (threads_wanted > 1) {
    for (size_t t = 0; t < threads_wanted; ++t) {
      try {
        threads.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for: the ones running share the work
      }
    }
  }
  if (threads.empty()) {
    for (size_t i = 0; i < count; ++i) {
      emit(work(i));
      tick(i + 1);
    }
    return;
  }

  for (size_t i = 0; i < count; ++i) {
    std::optional<FileResult> result;
    size_t done = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!slots[i]) {
        done = completed;
        lock.unlock();
        tick(done);
        lock.lock();
        ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return slots[i].has_value(); });
      }
      result = std::move(slots[i]);
      slots[i].reset();
      done = completed;
    }
    emit(std::move(*result));
    tick(done);
  }
}

}  // namespace qrscan_cli
