// Decoding the collected inputs, on one thread or several, handing the
// results on in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "inputs.h"
#include "result.h"

namespace qrscan_cli {

// Most symbols --all looks for in one picture.
inline constexpr int kMaxSymbols = 256;

// Decodes one input (or reports its problem): the reason says why nothing
// was decoded, and milliseconds covers the whole call, file read included.
// The tolerant profile with its further attempts decodes unless strict asks
// for the strict one; with all, every symbol of the picture.
FileResult decode_item(const InputItem& item, bool strict = false, bool all = false);

// Runs work(i) for every i below count on up to jobs threads and calls emit
// with each result on the calling thread, strictly in the order of i, so the
// output never depends on jobs. While it waits, tick(completed) is called on
// the calling thread about ten times a second (for a progress line).
void run_in_order(size_t count, int jobs, const std::function<FileResult(size_t)>& work,
                  const std::function<void(FileResult&&)>& emit,
                  const std::function<void(size_t)>& tick);

}  // namespace qrscan_cli
