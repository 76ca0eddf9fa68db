#include "bench_measure.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qrbench {
namespace {

// The peak resident size ("high-water mark") set back to the present size.
bool reset_peak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  const size_t length = std::strlen(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
    }
  }
  return -1;
}

// Runs the decode in a forked child. The child shares the parent's pages until
// it writes to them, so what it adds to its resident size is what the decode
// allocates and touches. A first decode of a small picture there loads the
// decoder's code and one-time state, which are not the picture's cost.
Measured measure_in_child(BenchDecoder* decoder, const GreyPicture& warm_up,
                          const GreyPicture& scene, int repeat, int limit_seconds) {
  Measured m;
  int fds[2];
  if (pipe(fds) != 0) return m;
  // Free heap pages the parent keeps resident would be reused by the child
  // without being counted: hand them back first, in both.
  malloc_trim(0);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return m;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    std::string bytes;
    decoder->decode(warm_up, &bytes);
    malloc_trim(0);
    ChildReport r;
    if (!reset_peak()) _exit(3);
    r.base_kib = status_kib("VmHWM");
    bool found = false;
    for (int i = 0; i < repeat; ++i) {
      bytes.clear();
      const auto start = std::chrono::steady_clock::now();
      found = decoder->decode(scene, &bytes);
      const auto stop = std::chrono::steady_clock::now();
      const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
      if (r.ms < 0.0 || ms < r.ms) r.ms = ms;
    }
    r.peak_kib = status_kib("VmHWM");
    r.found = found ? 1 : 0;
    r.length = static_cast<uint32_t>(bytes.size());
    const bool ok =
        write_all(fds[1], &r, sizeof r) && write_all(fds[1], bytes.data(), bytes.size());
    close(fds[1]);
    _exit(ok ? 0 : 4);
  }
  close(fds[1]);
  std::string data;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pipe_end{fds[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&pipe_end, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      m.stopped = true;
      break;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (m.stopped || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      data.size() < sizeof(ChildReport)) {
    return m;
  }
  std::memcpy(&m.report, data.data(), sizeof(ChildReport));
  if (data.size() != sizeof(ChildReport) + m.report.length) return m;
  m.bytes = data.substr(sizeof(ChildReport));
  m.ran = true;
  return m;
}

}  // namespace qrbench
