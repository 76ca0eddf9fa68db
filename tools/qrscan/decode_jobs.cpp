/*
 * Decodes one input item into a FileResult, and runs many such jobs in parallel while handing the
 * results over in input order. Workers take indexes from a shared atomic counter and store each
 * result in the slot of its index; the calling thread waits for the slots one after another and
 * passes them to emit. So work may run on several threads at once, while emit and tick run only on
 * the caller's thread. With one job, or when no thread can be started, the caller does all the
 * work itself.
 */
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

// The library's reason, with the system's word on a file that does not open.
std::string reason_of(QrStatus status, const std::string& file) {
  std::string reason = qr_status_text(status);
  if (status == QR_STATUS_CANNOT_OPEN) {
    // Opened again only so that errno says why; if the file opens this time, the plain status text
    // is returned.
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return reason + ": " + std::strerror(errno);
    std::fclose(f);
  }
  return reason;
}

}  // namespace

FileResult decode_item(const InputItem& item, bool strict, bool all) {
  FileResult result;
  result.path = item.path;
  result.all = all;
  if (!item.problem.empty()) {
    result.status = QR_STATUS_CANNOT_OPEN;
    result.reason = item.problem;
    return result;
  }
  const std::string& file = item.file.empty() ? item.path : item.file;
  QrOptions options = qr_options_default();
  if (strict) {
    // As the dialog decodes: no further attempts.
    options.profile = QR_PROFILE_STRICT;
    options.try_invert = 0;
    options.try_mirror = 0;
    options.try_downscale = 0;
  }
  options.max_symbols = all ? kMaxSymbols : 1;
  const auto start = std::chrono::steady_clock::now();
  QrResult* results = nullptr;
  int count = 0;
  const QrStatus status = qr_decode_all_file(file.c_str(), &options, &results, &count);
  const auto stop = std::chrono::steady_clock::now();
  result.milliseconds = std::chrono::duration<double, std::milli>(stop - start).count();
  result.status = status;
  if (status == QR_STATUS_OK && count > 0) {
    result.ok = true;
    for (int i = 0; i < count; ++i) {
      SymbolResult symbol;
      symbol.bytes.assign(reinterpret_cast<const char*>(results[i].bytes),
                          static_cast<size_t>(results[i].length));
      symbol.details = results[i].details;
      result.symbols.push_back(std::move(symbol));
    }
    result.bytes = result.symbols.front().bytes;
    result.details = result.symbols.front().details;
  } else {
    result.reason = reason_of(status, file);
  }
  qr_results_free(results, count);
  return result;
}

void run_in_order(size_t count, int jobs, const std::function<FileResult(size_t)>& work,
                  const std::function<void(FileResult&&)>& emit,
                  const std::function<void(size_t)>& tick) {
  // No more threads than items: 3 items with 8 jobs give 3. A jobs value below 1 counts as 1.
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
      // This also runs when emit or tick throws. Each worker finishes its current item, then draws
      // an index past the end and returns. join_all is declared after the slots, mutex and
      // condition variable, so the threads are joined before those are destroyed.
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
        // tick runs without the lock, so it does not hold up workers that are storing results.
        lock.unlock();
        tick(done);
        lock.lock();
        // Gives up after 100 ms so that tick is called again while a slow picture is being
        // decoded; other slots filling up do not end the wait.
        ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return slots[i].has_value(); });
      }
      result = std::move(slots[i]);
      // An optional that was moved from still holds a value, so it is emptied explicitly.
      slots[i].reset();
      done = completed;
    }
    emit(std::move(*result));
    // done can be larger than i + 1, since later items may finish before earlier ones.
    tick(done);
  }
}

}  // namespace qrscan_cli
