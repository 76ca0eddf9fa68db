/*
 * These tests run run_in_order with small fake jobs in place of real decoding. It takes a count, a
 * thread limit and three callbacks: work for an index, emit for a result, and progress. The first
 * group records what the callbacks see, then checks order, calling thread and thread limit. The
 * second makes emit throw and checks that the exception reaches the caller before all the work is
 * done.
 */
#include "decode_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qrscan_cli::FileResult;
using qrscan_cli::run_in_order;

struct OrderCase {
  size_t count;
  int jobs;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.count << " items on " << c.jobs << " threads";
}

class RunInOrder : public ::testing::TestWithParam<OrderCase> {};

// Later items finish first, so any emission in completion order shows.
TEST_P(RunInOrder, EmitsInInputOrderWhateverFinishesFirst) {
  // Plain copies: the lambdas below capture them.
  const size_t count = GetParam().count;
  const int jobs = GetParam().jobs;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::vector<std::string> emitted;
  std::vector<size_t> ticks;
  const std::thread::id caller = std::this_thread::get_id();
  bool emitted_elsewhere = false;
  run_in_order(
      count, jobs,
      [&](size_t i) {
        const int now = ++running;
        // Raises the recorded peak to now. A failed exchange reloads seen, so the loop ends once
        // another thread has stored a peak at least as high.
        int seen = most_running.load();
        while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
        }
        // With 40 items, item 0 sleeps 5 * 300 = 1500 microseconds and item 5 sleeps none, so item
        // 5 can finish first.
        std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 7 * 300));
        --running;
        FileResult r;
        r.path = std::to_string(i);
        return r;
      },
      [&](FileResult&& r) {
        // This flag and the emitted vector have no lock, which relies on emission staying on the
        // calling thread.
        emitted_elsewhere |= std::this_thread::get_id() != caller;
        emitted.push_back(r.path);
      },
      [&](size_t done) { ticks.push_back(done); });
  // Must be fatal, since the loop below indexes emitted up to count.
  ASSERT_EQ(emitted.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(emitted[i], std::to_string(i));
  EXPECT_FALSE(emitted_elsewhere);
  EXPECT_LE(most_running.load(), jobs);
  for (size_t t : ticks) EXPECT_LE(t, count);
  if (count > 0) {
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back(), count);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RunInOrder,
                         ::testing::Values(OrderCase{0, 4}, OrderCase{1, 8}, OrderCase{5, 1},
                                           OrderCase{40, 4}, OrderCase{3, 16}, OrderCase{100, 8}));

TEST(RunInOrderFailure, AnEmitThatThrowsStopsTheRunCleanly) {
  std::atomic<size_t> worked{0};
  EXPECT_THROW(run_in_order(
                   1000, 4,
                   [&](size_t) {
                     ++worked;
                     // At 1 ms each, 1000 items on 4 threads need at least 250 ms, which leaves
                     // time for the first throwing emit to stop the run.
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     return FileResult{};
                   },
                   [](FileResult&&) { throw std::runtime_error("disk full"); }, [](size_t) {}),
               std::runtime_error);
  // The threads were joined (else the process would have ended) and stopped early.
  EXPECT_LT(worked.load(), 1000u);
}

}  // namespace
