// The driver's figures, each a ratio measured side by side in one run: the library's open,
// write and close of a record on /dev/zoev against the same on /dev/null, for 100- and
// 1000-byte records; one writer's write to a descriptor it keeps open against /dev/null's; and
// the records per second of 4 writers keeping their descriptors open against one's, which
// holds only while writers do not wait for each other's copies. Run as root inside a guest of
// 4 CPUs with the module loaded (make bench-kernel); prints each ratio with its goal and
// whether it holds, and fails only when it cannot measure.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 9;
constexpr int kOpsPerRound = 2000;
// A kept-open write costs a few microseconds even emulated: rounds of 2000 of them last a few
// milliseconds, which one preemption of a guest CPU by the host skews; these last about as
// long as the rounds of open, write and close.
constexpr int kKeptOpenOpsPerRound = 10000;
constexpr int kScalingWriters = 4;
constexpr int kManyWriters = 8;
// The goals.
constexpr double kReportGoalSmall = 1.2;  // open, write, close of 100 bytes / /dev/null's
constexpr double kReportGoalLarge = 1.3;  // of 1000 bytes
constexpr double kKeptOpenGoal = 2.0;     // a write to a kept descriptor / /dev/null's
constexpr double kScalingGoal = 2.5;      // 4 writers' records per second / one's, at least
constexpr double kManyGoal = 1.5;         // 8 writers' open, write, close / /dev/null's

using Clock = std::chrono::steady_clock;

// A record of `size` bytes as the library renders one: an id, the time, a parameter list.
std::string recordLine(size_t size) {
  std::string line = "EventId 901001 -t 1700000000 -paraList {\"zone\":\"";
  line.resize(size - 3, 'c');
  return line + "\"}\n";
}

// `ops` writes of `line`, each with an open and close of its own or all to one descriptor;
// false when any of them fails.
bool writeAll(const char* path, const std::string& line, int ops, bool keepOpen) {
  int kept = keepOpen ? open(path, O_WRONLY | O_CLOEXEC) : -1;
  if (keepOpen && kept < 0) return false;
  bool ok = true;
  for (int i = 0; i < ops && ok; ++i) {
    const int fd = keepOpen ? kept : open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!keepOpen) close(fd);
  }
  if (keepOpen) close(kept);
  return ok;
}

int opsPerRound(bool keepOpen) {
  return keepOpen ? kKeptOpenOpsPerRound : kOpsPerRound;
}

// Seconds for `threads` threads to write opsPerRound() times each, all started at once; a
// negative value, said on standard error, when a write failed.
double timeRound(const char* path, const std::string& line, int threads, bool keepOpen) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<bool> failed{false};
  std::atomic<int> error{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      ++ready;
      while (!go) std::this_thread::yield();
      if (!writeAll(path, line, opsPerRound(keepOpen), keepOpen)) {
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
  fprintf(stderr, "zoev_bench: a write to %s failed: %s\n", path, strerror(error));
  return -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One side of a comparison: a device, a record size, writers and how they open.
struct Side {
  const char* path;
  size_t size;
  int threads;
  bool keepOpen;
};

struct Figure {
  double ratio;  // time of a over b per record, as each side's rounds ran alternately
  double a_us;   // per record and thread
  double b_us;
};

// Rounds of both sides, the order alternating, and the median of each round's ratio of time
// per record (a over b).
bool compare(const Side& a, const Side& b, Figure* out) {
  const std::string line_a = recordLine(a.size);
  const std::string line_b = recordLine(b.size);
  std::vector<double> ratios;
  std::vector<double> ta;
  std::vector<double> tb;
  for (int r = 0; r < kRounds; ++r) {
    double x = 0;
    double y = 0;
    if (r % 2 == 0) {
      x = timeRound(a.path, line_a, a.threads, a.keepOpen);
      y = timeRound(b.path, line_b, b.threads, b.keepOpen);
    } else {
      y = timeRound(b.path, line_b, b.threads, b.keepOpen);
      x = timeRound(a.path, line_a, a.threads, a.keepOpen);
    }
    if (x < 0 || y < 0) return false;
    // Per record: a round of n threads stores n times the records.
    ratios.push_back((x / a.threads) / (y / b.threads));
    ta.push_back(x);
    tb.push_back(y);
  }
  *out = {median(ratios), median(ta) * 1e6 / opsPerRound(a.keepOpen),
          median(tb) * 1e6 / opsPerRound(b.keepOpen)};
  return true;
}

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The clock the driver stamps with is the guest's clock source. An emulated HPET costs a trap
// into QEMU on every read, which no machine of today pays: the TSC is what real hardware reads,
// in a few nanoseconds, so the bench reads it too when the guest's kernel offers it (make
// bench-kernel boots it with tsc=reliable, since QEMU's emulated TSC fails the kernel's checks).
std::string useTsc() {
  constexpr char kDir[] = "/sys/devices/system/clocksource/clocksource0/";
  const std::string was = firstLine((std::string(kDir) + "current_clocksource").c_str());
  const std::string available = firstLine((std::string(kDir) + "available_clocksource").c_str());
  if (was != "tsc" && (" " + available + " ").find(" tsc ") != std::string::npos) {
    std::ofstream(std::string(kDir) + "current_clocksource") << "tsc\n";
  }
  const std::string now = firstLine((std::string(kDir) + "current_clocksource").c_str());
  return now + (now == was ? "" : " (was " + was + ")") + "; available: " + available;
}

// The kernel copies user memory with `rep movsb` when the CPU claims ERMS or FSRM: a fast
// instruction on hardware, a loop of one byte a step under TCG, which /dev/null never pays.
// make bench-kernel boots a CPU without them, so the copy moves eight bytes a step (`rep
// movsq`); say which the guest has.
std::string stringCopyFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::string said;
    for (const char* flag : {"erms", "fsrm"}) {
      const bool has = (line + " ").find(std::string(" ") + flag + " ") != std::string::npos;
      said += std::string(said.empty() ? "" : ", ") + flag + (has ? " yes" : " no");
    }
    return said;
  }
  return "unknown";
}

struct Goal {
  const char* name;
  Side a;
  Side b;
  double goal;
  bool atLeast;  // the ratio b over a, a speed-up, must reach the goal
};

}  // namespace

int main() {
  if (!writeAll("/dev/zoev", recordLine(100), 1, false) ||
      !writeAll("/dev/null", recordLine(100), 1, false)) {
    fprintf(stderr, "zoev_bench: cannot write to /dev/zoev or /dev/null: %s\n", strerror(errno));
    return 1;
  }
  printf("zoev_bench: the driver against /dev/null and against itself, %u CPUs\n",
         std::thread::hardware_concurrency());
  printf("  clock source: %s\n", useTsc().c_str());
  printf("  CPU string copy flags: %s\n", stringCopyFlags().c_str());
  printf(
      "  (the median of %d rounds of %d records a thread, %d kept open; ratios only: under\n"
      "  emulation the times themselves mean little)\n",
      kRounds, kOpsPerRound, kKeptOpenOpsPerRound);
  const Goal goals[] = {
      {"open, write, close, 100 B / /dev/null",
       {"/dev/zoev", 100, 1, false},
       {"/dev/null", 100, 1, false},
       kReportGoalSmall,
       false},
      {"open, write, close, 1000 B / /dev/null",
       {"/dev/zoev", 1000, 1, false},
       {"/dev/null", 1000, 1, false},
       kReportGoalLarge,
       false},
      {"kept open, 100 B / /dev/null",
       {"/dev/zoev", 100, 1, true},
       {"/dev/null", 100, 1, true},
       kKeptOpenGoal,
       false},
      {"kept open, 1000 B / /dev/null",
       {"/dev/zoev", 1000, 1, true},
       {"/dev/null", 1000, 1, true},
       kKeptOpenGoal,
       false},
      {"kept open, 100 B, records/s of 4 writers / 1",
       {"/dev/zoev", 100, 1, true},
       {"/dev/zoev", 100, kScalingWriters, true},
       kScalingGoal,
       true},
      {"kept open, 1000 B, records/s of 4 writers / 1",
       {"/dev/zoev", 1000, 1, true},
       {"/dev/zoev", 1000, kScalingWriters, true},
       kScalingGoal,
       true},
      {"kept open, 100 B, /dev/null's records/s of 4 writers / 1",
       {"/dev/null", 100, 1, true},
       {"/dev/null", 100, kScalingWriters, true},
       0,
       true},
      {"8 writers' open, write, close, 115 B / /dev/null",
       {"/dev/zoev", 115, kManyWriters, false},
       {"/dev/null", 115, kManyWriters, false},
       kManyGoal,
       false},
  };
  int goals_set = 0;
  int short_of = 0;
  for (const Goal& g : goals) {
    Figure f{};
    if (!compare(g.a, g.b, &f)) return 1;
    // Time per record of a over b: for a speed-up, b's records per second over a's.
    const double shown = f.ratio;
    printf("  %-56s %5.2fx", g.name, shown);
    if (g.goal > 0) {
      const bool holds = g.atLeast ? shown >= g.goal : shown <= g.goal;
      ++goals_set;
      short_of += holds ? 0 : 1;
      printf("  (goal %s %.1fx: %s)", g.atLeast ? ">=" : "<=", g.goal,
             holds ? "holds" : "FALLS SHORT");
    } else {
      printf("  (no goal: the floor)");
    }
    printf("   %.1f us against %.1f us a round's record\n", f.a_us, f.b_us);
  }
  printf("zoev_bench: %d of %d goals hold\n", goals_set - short_of, goals_set);
  return 0;
}
