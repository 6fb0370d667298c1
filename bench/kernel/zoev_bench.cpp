// The driver's figure: open, write and close of a typical record line on /dev/zoev against the
// same on /dev/null, as the library does for every report, measured side by side in one run;
// then the same from 8 writer threads at once. Run as root inside a guest with the module
// loaded (scripts/vm-run -- build/bench/kernel/zoev_bench); prints each ratio with its goal and
// whether it holds, and fails only when it cannot measure.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A record line as the library renders one: an id, the time and a small parameter list.
constexpr char kLine[] =
    "EventId 901001 -t 1700000000 -paraList "
    "{\"zone\":\"cpu0\",\"temperature\":41.5,\"throttled\":false,\"governor\":\"schedutil\"}\n";
constexpr int kRounds = 15;
constexpr int kOpsPerRound = 2000;
constexpr int kThreads = 8;
// The goals: the driver's write costs at most half again /dev/null's, and 8 writers at once do
// not widen that gap, which they would if writers queued behind each other's copies.
constexpr double kGoal = 1.5;

using Clock = std::chrono::steady_clock;

// Open, write, close, `ops` times; false when any of them fails.
bool report(const char* path, int ops) {
  for (int i = 0; i < ops; ++i) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = write(fd, kLine, sizeof(kLine) - 1);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof(kLine) - 1)) return false;
  }
  return true;
}

// Seconds for `threads` threads to report kOpsPerRound times each, all started at once; a
// negative value, said on standard error, when a report failed.
double timeRound(const char* path, int threads) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> failed{false};
  std::atomic<int> error{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      ++ready;
      while (!go) std::this_thread::yield();
      if (!report(path, kOpsPerRound)) {
        error = errno;  // the failing thread's own
        failed = true;
      }
    });
  }
  while (ready < threads) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go = true;
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!failed) return seconds;
  fprintf(stderr, "zoev_bench: a report to %s failed: %s\n", path, strerror(error));
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figure {
  double ratio;
  double zoev_us;  // per report and thread
  double null_us;
};

// Rounds on both devices, the order alternating, and the median of each round's ratio.
bool measure(int threads, Figure* out) {
  std::vector<double> ratios;
  std::vector<double> zoev;
  std::vector<double> null;
  for (int r = 0; r < kRounds; ++r) {
    double z = 0;
    double n = 0;
    if (r % 2 == 0) {
      z = timeRound("/dev/zoev", threads);
      n = timeRound("/dev/null", threads);
    } else {
      n = timeRound("/dev/null", threads);
      z = timeRound("/dev/zoev", threads);
    }
    if (z < 0 || n < 0) return false;
    ratios.push_back(z / n);
    zoev.push_back(z);
    null.push_back(n);
  }
  const double per_op = 1e6 / kOpsPerRound;
  *out = {median(ratios), median(zoev) * per_op, median(null) * per_op};
  return true;
}

}  // namespace

int main() {
  if (!report("/dev/zoev", 1) || !report("/dev/null", 1)) {
    fprintf(stderr, "zoev_bench: cannot report to /dev/zoev or /dev/null: %s\n", strerror(errno));
    return 1;
  }
  printf("zoev_bench: open, write, close of a %zu-byte record line, /dev/zoev against /dev/null\n",
         sizeof(kLine) - 1);
  printf(
      "  (the median of %d rounds of %d reports a thread; ratios only: under emulation the\n"
      "  times themselves mean little)\n",
      kRounds, kOpsPerRound);
  int short_of = 0;
  for (int threads : {1, kThreads}) {
    Figure f{};
    if (!measure(threads, &f)) return 1;
    const bool holds = f.ratio <= kGoal;
    short_of += holds ? 0 : 1;
    printf("  %d writer%s  %.2fx  (goal <= %.2fx: %s)   %.1f us against %.1f us a report\n",
           threads, threads == 1 ? " " : "s", f.ratio, kGoal, holds ? "holds" : "FALLS SHORT",
           f.zoev_us, f.null_us);
  }
  printf("zoev_bench: %d of 2 goals hold\n", 2 - short_of);
  return 0;
}
