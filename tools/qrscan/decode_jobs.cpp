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

// Why a file the decoder gave nothing for could not be decoded, as far as the
// reader can tell from outside the library.
std::string reason_for_failure(const std::string& path) {
  if (!has_picture_ending(path)) {
    return "not a picture name (the name must end in .png, .bmp, .jpg or .jpeg)";
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string("cannot open: ") + std::strerror(errno);
  std::fclose(file);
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
  const auto start = std::chrono::steady_clock::now();
  unsigned char* bytes = nullptr;
  QrDecodeDetails details{};
  const int n = strict ? qr_decode_file_details(item.path.c_str(), &bytes, &details)
                     : qr_decode_file_tolerant_details(item.path.c_str(), &bytes, &details);
  const auto stop = std::chrono::steady_clock::now();
  result.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  if (n > 0 && bytes != nullptr) {
    result.ok = true;
    result.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    result.details = details;
  } else {
    result.reason = reason_for_failure(item.path);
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
