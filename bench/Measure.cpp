#include "Measure.h"

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/DeviceNamespace.h"

namespace vantrel_bench {

namespace {

using Clock = std::chrono::steady_clock;

// Reports whose instructions and allocations are counted; a large event's every report costs the
// same, and a lot.
constexpr int kCountedRuns = 10;
constexpr int kLargeCountedRuns = 2;
// Probe processes under callgrind at once: counts do not depend on what else runs.
constexpr size_t kParallelProbes = 4;
// Above the largest record line, below glibc's cap on the mmap threshold.
constexpr int kFixedMmapThreshold = 32 << 20;
constexpr int kFixedTrimThreshold = 1 << 30;

// Every CPU the process may run on, before pinToOneCpu(): the threaded rows run on all of them.
cpu_set_t gAllCpus;

void discard(const __android_logger_data* /*data*/, const char* /*message*/) {}

std::string countKey(Metric metric, const Input& input) {
  return std::string(metric == Metric::kInstructions ? "instructions|" : "allocations|") +
         loggingName(input.logging) + "|" + input.probe->name;
}

// Every input the plan counts, instructions or allocations, each once.
std::vector<Input> countedInputs(const Plan& plan) {
  std::vector<Input> inputs;
  std::set<std::string> seen;
  for (const Table& table : plan.tables) {
    if (table.metric == Metric::kWallNanoseconds) continue;
    for (const Row& row : table.rows) {
      for (const Input& input : row.inputs) {
        if (seen.insert(countKey(Metric::kInstructions, input)).second) inputs.push_back(input);
      }
    }
  }
  return inputs;
}

// One callgrind dump: its trigger's name, its instructions and its calls of the allocator.
struct Dump {
  std::string name;
  double instructions = NAN;
  double allocations = 0;
};

Dump readDump(const std::string& path) {
  static constexpr char kTrigger[] = "desc: Trigger: Client Request: ";
  static constexpr char kTotals[] = "totals: ";
  Dump dump;
  std::ifstream in(path);
  // callgrind names a function once, "cfn=(7) malloc", and then by its number alone.
  std::map<std::string, std::string> names;
  bool allocator = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kTrigger, 0) == 0) {
      dump.name = line.substr(sizeof(kTrigger) - 1);
    } else if (line.rfind(kTotals, 0) == 0) {
      dump.instructions = std::strtod(line.c_str() + sizeof(kTotals) - 1, nullptr);
    } else if (line.rfind("fn=(", 0) == 0 || line.rfind("cfn=(", 0) == 0) {
      const size_t open = line.find('(');
      const size_t close = line.find(')');
      const std::string number = line.substr(open, close - open);
      if (close + 2 <= line.size()) names[number] = line.substr(close + 2);
      const std::string& name = names[number];
      allocator = line[0] == 'c' && (name == "malloc" || name == "calloc" || name == "realloc");
    } else if (allocator && line.rfind("calls=", 0) == 0) {
      dump.allocations += std::strtod(line.c_str() + std::strlen("calls="), nullptr);
      allocator = false;
    }
  }
  return dump;
}

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// What reading the clock around a report costs by itself, taken off every report's time.
double clockOverhead() {
  constexpr int kSamples = 10001;
  std::vector<double> samples;
  samples.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) samples.push_back(nanosecondsSince(Clock::now()));
  std::nth_element(samples.begin(), samples.begin() + kSamples / 2, samples.end());
  return samples[kSamples / 2];
}

void setFigures(benchmark::State& state, const Table& table, const Row& row,
                const std::vector<double>& values) {
  for (size_t i = 0; i < values.size(); ++i) state.counters[table.inputs[i]] = values[i];
  for (const Column& column : table.columns) {
    state.counters[column.name] = column.value(values, row.parameter);
  }
  if (table.goal.kind != Goal::Kind::kNone) {
    state.counters[kGoalCounter] = table.goal.bound;
    state.SetLabel(table.columns.back().name);
  }
}

// Runs every input once, so that the timed runs find their symbols bound and their device in
// place. False, with the run marked failed, when a report fails.
bool warmUp(benchmark::State& state, const Row& row) {
  for (const Input& input : row.inputs) {
    if (input.probe->run() < 0) {
      state.SkipWithError((input.probe->name + ": the report failed").c_str());
      return false;
    }
  }
  return true;
}

// Runs each input once per iteration in a rotating order, adding up its time and runs.
void timeInTurn(benchmark::State& state, const Row& row, std::vector<double>& sums,
                std::vector<double>& runs) {
  const size_t count = row.inputs.size();
  sums.assign(count, 0);
  runs.assign(count, 0);
  size_t turn = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own idiom
    for (size_t i = 0; i < count; ++i) {
      const size_t which = (turn + i) % count;
      const auto start = Clock::now();
      benchmark::DoNotOptimize(row.inputs[which].probe->run());
      sums[which] += nanosecondsSince(start);
      ++runs[which];
    }
    ++turn;
  }
}

void timeRow(benchmark::State& state, const Table& table, const Row& row, double overhead) {
  const DeviceScope device(table.device);
  if (!device.error().empty()) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  const LoggingScope logging(table.logging);
  if (!warmUp(state, row)) return;
  std::vector<double> sums;
  std::vector<double> runs;
  timeInTurn(state, row, sums, runs);
  std::vector<double> values;
  for (size_t i = 0; i < sums.size(); ++i) values.push_back(sums[i] / runs[i] - overhead);
  setFigures(state, table, row, values);
}

// What the threads of one run of a threaded row add up once their timed loops are done.
struct ThreadTotals {
  std::mutex mutex;
  std::condition_variable added;
  std::vector<double> sums;
  std::vector<double> runs;
  int threads = 0;
};

// Every thread reports the row's inputs in turn. An input's rate is its reports over all threads
// per second that each thread spent in it. Thread 0, this process's main thread, puts the device
// in place before the timed loop, whose start waits for every thread, and computes the figures
// from every thread's totals after it.
void timeThreads(benchmark::State& state, const Table& table, const Row& row, double overhead,
                 ThreadTotals& totals) {
  cpu_set_t pinned;
  sched_getaffinity(0, sizeof(pinned), &pinned);
  sched_setaffinity(0, sizeof(gAllCpus), &gAllCpus);
  std::optional<DeviceScope> device;
  std::optional<LoggingScope> logging;
  if (state.thread_index() == 0) {
    totals.sums.assign(row.inputs.size(), 0);
    totals.runs.assign(row.inputs.size(), 0);
    totals.threads = 0;
    device.emplace(table.device);
    logging.emplace(table.logging);
    if (!device->error().empty()) {
      state.SkipWithError(device->error().c_str());
    } else {
      warmUp(state, row);
    }
  }
  // Every thread enters the loop, which runs no iteration once thread 0 failed.
  std::vector<double> sums;
  std::vector<double> runs;
  timeInTurn(state, row, sums, runs);
  std::unique_lock<std::mutex> lock(totals.mutex);
  for (size_t i = 0; i < sums.size(); ++i) {
    totals.sums[i] += sums[i] - overhead * runs[i];
    totals.runs[i] += runs[i];
  }
  ++totals.threads;
  totals.added.notify_all();
  if (state.thread_index() == 0) {
    totals.added.wait(lock, [&] { return totals.threads == state.threads(); });
    std::vector<double> rates;
    for (size_t i = 0; i < sums.size(); ++i) {
      rates.push_back(totals.runs[i] * 1e9 * state.threads() / std::max(totals.sums[i], 1.0));
    }
    if (!state.error_occurred()) setFigures(state, table, row, rates);
  }
  lock.unlock();
  sched_setaffinity(0, sizeof(pinned), &pinned);
}

void countRow(benchmark::State& state, const Table& table, const Row& row, const Counts& counts) {
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own idiom
  }
  std::vector<double> values;
  for (const Input& input : row.inputs) {
    const auto found = counts.find(countKey(table.metric, input));
    values.push_back(found == counts.end() ? NAN : found->second);
  }
  setFigures(state, table, row, values);
}

// A row's benchmark, which runs `body`.
class RowBenchmark : public benchmark::internal::Benchmark {
 public:
  RowBenchmark(const std::string& name, std::function<void(benchmark::State&)> body)
      : Benchmark(name.c_str()), body_(std::move(body)) {}

  void Run(benchmark::State& state) override { body_(state); }

 private:
  const std::function<void(benchmark::State&)> body_;
};

}  // namespace

std::string enterBenchNamespace() {
  return vantrel_tools::enterDeviceNamespace();
}

DeviceScope::DeviceScope(Device device) {
  if (device == Device::kNull) {
    error_ = vantrel_tools::bindEventDevice("null");
    return;
  }
  vantrel_tools::removeEventDevice();
  // As a long-running stand-in serves: no history, so nothing grows with the reports.
  vantrel_tools::DeviceOptions options;
  options.recordOps = false;
  standIn_ = vantrel_tools::CaptureDevice::serve(vantrel_tools::kEventDevicePath,
                                                 std::move(options), &error_);
}

DeviceScope::~DeviceScope() {
  standIn_.reset();
  vantrel_tools::removeEventDevice();
}

LoggingScope::LoggingScope(Logging logging) {
  if (logging == Logging::kDiscarded) {
    __android_log_set_logger(discard);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  }
}

LoggingScope::~LoggingScope() {
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
}

std::string count(const Plan& plan, const std::string& self, Counts* counts) {
  char directory[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  std::fprintf(stderr, "counting: %zu probes under callgrind\n", countedInputs(plan).size());
  std::string out = std::string("--callgrind-out-file=") + directory + "/cg.%p";
  std::string program = self;
  char valgrind[] = "valgrind";
  char tool[] = "--tool=callgrind";
  char quiet[] = "-q";
  char collect[] = "--collect-atstart=no";
  char child[] = "--count";
  char* argv[] = {valgrind, tool, quiet, collect, out.data(), program.data(), child, nullptr};
  pid_t pid = 0;
  std::string error;
  int status = 0;
  if (const int spawned = posix_spawnp(&pid, valgrind, nullptr, nullptr, argv, environ)) {
    error = std::string("cannot run valgrind: ") + std::strerror(spawned) +
            " (scripts/install-deps installs it)";
  } else if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the counting child failed";
  }
  DIR* dir = opendir(directory);
  for (const dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string(directory) + "/" + entry->d_name;
    const Dump dump = readDump(path);
    const size_t hash = dump.name.rfind('#');
    if (hash != std::string::npos) {
      const double runs = std::strtod(dump.name.c_str() + hash + 1, nullptr);
      (*counts)["instructions|" + dump.name.substr(0, hash)] = dump.instructions / runs;
      (*counts)["allocations|" + dump.name.substr(0, hash)] = dump.allocations / runs;
    }
    unlink(path.c_str());
  }
  if (dir != nullptr) closedir(dir);
  rmdir(directory);
  return error;
}

int countingChild(const Plan& plan, const std::string& only) {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "--count runs under valgrind --tool=callgrind\n");
    return 2;
  }
  // glibc adapts its mmap threshold to what was freed last and trims the heap top as it likes;
  // fixed thresholds keep large lines on the heap like everything else.
  mallopt(M_MMAP_THRESHOLD, kFixedMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kFixedTrimThreshold);
  const DeviceScope device(Device::kNull);
  if (!device.error().empty()) {
    std::fprintf(stderr, "%s\n", device.error().c_str());
    return 1;
  }
  size_t running = 0;
  bool failed = false;
  const auto reap = [&] {
    int status = 0;
    failed |= waitpid(-1, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    --running;
  };
  for (const Input& input : countedInputs(plan)) {
    if (input.probe->name.find(only) == std::string::npos) continue;
    if (running == kParallelProbes) reap();
    // Each probe runs in a process of its own, forked from this one, so that every probe starts
    // from the same heap: malloc's cost depends on what the previous probe left in its bins,
    // which had moved a large report's count by as much as 3% either way.
    const pid_t probe = fork();
    if (probe < 0) {
      std::perror("fork");
      failed = true;
      break;
    }
    if (probe == 0) {
      const int runs = input.probe->large ? kLargeCountedRuns : kCountedRuns;
      const std::string name = std::string(loggingName(input.logging)) + "|" + input.probe->name +
                               "#" + std::to_string(runs);
      const LoggingScope logging(input.logging);
      // The first report binds the symbols it calls and fills the libraries' caches. It runs
      // collected and is dumped on its own: callgrind counts calls even while it collects no
      // costs, and only a dump zeroes a call's count, so the counted reports' dump holds their
      // calls alone, those this process made before (and inherited) going into the first.
      CALLGRIND_TOGGLE_COLLECT;
      if (input.probe->run() < 0) _exit(1);
      CALLGRIND_DUMP_STATS_AT("warm-up");
      for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(input.probe->run());
      CALLGRIND_TOGGLE_COLLECT;
      CALLGRIND_DUMP_STATS_AT(name.c_str());
      _exit(0);
    }
    ++running;
  }
  while (running > 0) reap();
  if (failed) std::fprintf(stderr, "a probe failed\n");
  return failed ? 1 : 0;
}

std::string pinToOneCpu() {
  cpu_set_t one;
  CPU_ZERO(&one);
  const int cpu = sched_getcpu();
  if (sched_getaffinity(0, sizeof(gAllCpus), &gAllCpus) != 0 || cpu < 0) {
    return std::string("cannot tell the CPU: ") + std::strerror(errno);
  }
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof(one), &one) != 0) {
    return std::string("cannot pin to one CPU: ") + std::strerror(errno);
  }
  return "";
}

void registerBenchmarks(const Plan& plan, const Counts& counts, const TimingOptions& options) {
  const double overhead = clockOverhead();
  for (const Table& table : plan.tables) {
    for (const Row& row : table.rows) {
      std::function<void(benchmark::State&)> body;
      if (table.metric != Metric::kWallNanoseconds) {
        body = [&table, &row, &counts](benchmark::State& state) {
          countRow(state, table, row, counts);
        };
      } else if (table.threaded) {
        body = [&table, &row, overhead, totals = std::make_shared<ThreadTotals>()](
                   benchmark::State& state) { timeThreads(state, table, row, overhead, *totals); };
      } else {
        body = [&table, &row, overhead](benchmark::State& state) {
          timeRow(state, table, row, overhead);
        };
      }
      auto* registered = new RowBenchmark(row.benchmark, std::move(body));
      // Google Benchmark owns what it registers, for the rest of the process.
      benchmark::internal::RegisterBenchmarkInternal(registered);  // NOLINT(*NewDeleteLeaks)
      if (table.metric != Metric::kWallNanoseconds) {
        registered->Iterations(1)->Repetitions(1);
        continue;
      }
      const bool large = std::any_of(row.inputs.begin(), row.inputs.end(),
                                     [](const Input& input) { return input.probe->large; });
      registered->UseRealTime()->MinTime(large ? options.largeMinSeconds : options.minSeconds);
      if (table.threaded) registered->Threads(static_cast<int>(row.parameter));
    }
  }
}

}  // namespace vantrel_bench
