#include "Measure.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "Devices.h"
#include "HeapCounter.h"

namespace vantrel_bench {

namespace {

// Above the largest record line, below glibc's cap on the mmap threshold.
constexpr int kFixedMmapThreshold = 32 << 20;
constexpr int kFixedTrimThreshold = 1 << 30;
// Runs whose instructions are counted; a large event's every run costs the same, and a lot.
constexpr size_t kCountedRuns = 10;
constexpr size_t kLargeCountedRuns = 2;
// Probe processes under callgrind at once.
constexpr size_t kParallelProbes = 4;

std::vector<Key> keysOf(const Plan& plan, Metric metric) {
  std::vector<Key> keys = plan.keys();
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [metric](const Key& key) { return key.metric != metric; }),
             keys.end());
  return keys;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Keeps every repetition's time per report, and shows progress on stderr.
class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(size_t expected) : expected_(expected) {}

  bool ReportContext(const Context& /*context*/) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        errors.push_back(run.run_name.function_name + ": " + run.error_message);
        continue;
      }
      for (const auto& [name, counter] : run.counters) {
        times[run.run_name.function_name + "|" + name].push_back(counter.value);
      }
      ++done_;
    }
    // A line every tenth of the way, so that a log of the run stays short.
    const size_t tenth = done_ * 10 / std::max<size_t>(expected_, 1);
    if (tenth != shown_) {
      shown_ = tenth;
      std::fprintf(stderr, "wall time: %zu of %zu runs\n", done_, expected_);
    }
  }

  std::map<std::string, std::vector<double>> times;
  std::vector<std::string> errors;

 private:
  const size_t expected_;
  size_t done_ = 0;
  size_t shown_ = 0;
};

using Clock = std::chrono::steady_clock;

// What reading the clock around a probe costs by itself, subtracted from every probe's time.
double clockOverhead() {
  constexpr int kSamples = 10001;
  std::vector<double> samples;
  samples.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const auto start = Clock::now();
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  return median(std::move(samples));
}

// The outcome of one callgrind dump: its trigger's name and its total.
bool readDump(const std::string& path, std::string* name, double* total) {
  static constexpr char kTrigger[] = "desc: Trigger: Client Request: ";
  static constexpr char kTotals[] = "totals: ";
  std::ifstream in(path);
  std::string line;
  bool named = false;
  bool counted = false;
  while (std::getline(in, line)) {
    if (line.rfind(kTrigger, 0) == 0) {
      *name = line.substr(sizeof(kTrigger) - 1);
      named = true;
    } else if (line.rfind(kTotals, 0) == 0) {
      *total = std::strtod(line.c_str() + sizeof(kTotals) - 1, nullptr);
      counted = true;
    }
  }
  return named && counted;
}

// One row's wall-time group: every iteration runs each probe once and times it alone.
class GroupBenchmark : public benchmark::internal::Benchmark {
 public:
  GroupBenchmark(const std::string& name, Device device, Logging logging,
                 std::vector<const Probe*> probes, std::vector<std::string> counters,
                 double clockOverhead)
      : Benchmark(name.c_str()),
        device_(device),
        logging_(logging),
        probes_(std::move(probes)),
        counters_(std::move(counters)),
        clockOverhead_(clockOverhead) {}

  void Run(benchmark::State& state) override {
    const DeviceScope device(device_);
    if (!device.error().empty()) {
      state.SkipWithError(device.error().c_str());
      return;
    }
    const LoggingScope logging(logging_);
    for (const Probe* probe : probes_) {
      if (probe->run() < 0) {
        state.SkipWithError("a report failed");
        return;
      }
    }
    std::vector<double> sums(probes_.size(), 0);
    size_t turn = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own idiom
      // Each probe takes each place in the order equally often.
      for (size_t i = 0; i < probes_.size(); ++i) {
        const size_t which = (turn + i) % probes_.size();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(probes_[which]->run());
        sums[which] += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      }
      ++turn;
    }
    const auto iterations = static_cast<double>(state.iterations());
    for (size_t i = 0; i < probes_.size(); ++i) {
      state.counters[counters_[i]] = benchmark::Counter(sums[i] - clockOverhead_ * iterations,
                                                        benchmark::Counter::kAvgIterations);
    }
  }

 private:
  const Device device_;
  const Logging logging_;
  const std::vector<const Probe*> probes_;
  const std::vector<std::string> counters_;
  const double clockOverhead_;
};

// Runs `argv` (found on PATH), with `environment` when it is not empty, and waits for it; collects
// its standard output when `output` is given. "" or what went wrong.
std::string runChild(std::vector<std::string> argv, std::vector<std::string> environment,
                     std::string* output) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  env.reserve(environment.size() + 1);
  for (std::string& variable : environment) env.push_back(variable.data());
  env.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  }
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(),
                                   environment.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (spawned == 0 && output != nullptr) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
      output->append(buffer, static_cast<size_t>(got));
    }
  }
  if (pipeFds[0] >= 0) close(pipeFds[0]);
  if (spawned != 0) return std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return std::string("waitpid: ") + std::strerror(errno);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return argv[0] + " failed";
  return "";
}

}  // namespace

std::string measureAllocations(const std::string& self, Results* results) {
  const std::string directory = self.substr(0, self.rfind('/') + 1);
  std::vector<std::string> environment = {"LD_PRELOAD=" + directory + kHeapHookLibrary};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "LD_PRELOAD=", std::strlen("LD_PRELOAD=")) != 0) {
      environment.emplace_back(*variable);
    }
  }
  std::string output;
  const std::string error = runChild({self, "--allocations-child"}, environment, &output);
  if (!error.empty()) return "the allocation count failed: " + error;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      (*results)[line.substr(0, tab)] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

int runAllocationChild(const Plan& plan) {
  if (!HeapCounter::available()) {
    std::fprintf(stderr, "--allocations-child runs with %s preloaded\n", kHeapHookLibrary);
    return 2;
  }
  for (const Key& key : keysOf(plan, Metric::kAllocations)) {
    const DeviceScope device(key.device);
    if (!device.error().empty()) {
      std::fprintf(stderr, "%s\n", device.error().c_str());
      return 1;
    }
    const LoggingScope logging(key.logging);
    const Probe& probe = plan.probes.at(key.probe);
    // The first run pays for what a process does once (liblog's and jsoncpp's own set-up).
    if (probe.run() < 0) {
      std::fprintf(stderr, "%s: the report failed\n", key.probe.c_str());
      return 1;
    }
    const HeapCounter counter;
    probe.run();
    const size_t allocations = counter.allocations();
    std::printf("%s\t%zu\n", key.id().c_str(), allocations);
  }
  return 0;
}

std::string measureWallTimes(const Plan& plan, const TimingOptions& options, Results* results) {
  // One CPU for the whole pass, the stand-in's server thread included (threads inherit the
  // mask): a report's round trip to the stand-in then costs the same two switches every time,
  // instead of a wake-up on whichever CPU the scheduler picked, which made the stand-in's
  // ratios swing by several percent from run to run.
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof(all), &all) != 0) {
    return std::string("sched_getaffinity: ") + std::strerror(errno);
  }
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu < 0 || sched_setaffinity(0, sizeof(one), &one) != 0) {
    return std::string("cannot pin to one CPU: ") + std::strerror(errno);
  }
  // The children that count instructions after this pass run on every CPU again.
  struct Unpin {
    const cpu_set_t& mask;
    ~Unpin() { sched_setaffinity(0, sizeof(mask), &mask); }
  } unpin{all};
  const double overhead = clockOverhead();
  std::fprintf(stderr, "wall time: pinned to CPU %d; a clock read pair costs %.0f ns\n", cpu,
               overhead);
  const std::vector<WallGroup> groups = plan.wallGroups();
  for (const WallGroup& group : groups) {
    std::vector<const Probe*> probes;
    std::vector<std::string> names;
    bool large = false;
    for (const std::string& name : group.probes) {
      probes.push_back(&plan.probes.at(name));
      large = large || probes.back()->large;
      names.push_back(Key{Metric::kWallNanoseconds, group.device, group.logging, name}.id());
    }
    auto* timed = new GroupBenchmark(group.id, group.device, group.logging, std::move(probes),
                                     std::move(names), overhead);
    timed->MinTime(large ? options.largeMinSeconds : options.minSeconds);
    // Google Benchmark owns what it registers, for the rest of the process.
    benchmark::internal::RegisterBenchmarkInternal(timed);  // NOLINT(*NewDeleteLeaks)
  }
  std::vector<std::string> flags = {
      "vantrel_bench", "--benchmark_repetitions=" + std::to_string(options.repetitions),
      "--benchmark_enable_random_interleaving=true"};
  flags.insert(flags.end(), options.benchmarkFlags.begin(), options.benchmarkFlags.end());
  std::vector<char*> argv;
  argv.reserve(flags.size());
  for (std::string& flag : flags) argv.push_back(flag.data());
  int argc = static_cast<int>(argv.size());
  benchmark::Initialize(&argc, argv.data());
  if (argc > 1) return std::string("unknown flag ") + argv[1];
  Collector collector(groups.size() * static_cast<size_t>(options.repetitions));
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!collector.errors.empty()) return collector.errors.front();
  for (const auto& [name, times] : collector.times) (*results)[name] = median(times);
  return "";
}

std::string measureInstructions(const Plan& plan, const std::string& self, Results* results) {
  char directory[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  const std::string outFile =
      std::string("--callgrind-out-file=") + directory + "/callgrind.out.%p";
  std::vector<std::string> command = {"valgrind",
                                      "--tool=callgrind",
                                      "-q",
                                      "--collect-atstart=no",
                                      "--dump-instr=no",

                                      outFile,
                                      self,
                                      "--instructions-child"};
  std::fprintf(stderr, "instructions: %zu probes under callgrind\n",
               keysOf(plan, Metric::kInstructions).size());
  std::string error = runChild(command, {}, nullptr);
  if (!error.empty() && error.rfind("cannot run", 0) == 0) {
    error += " (scripts/install-deps installs valgrind)";
  }
  DIR* dir = opendir(directory);
  while (dir != nullptr) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string(directory) + "/" + entry->d_name;
    std::string name;
    double total = 0;
    if (readDump(path, &name, &total)) {
      const size_t hash = name.rfind('#');
      if (hash != std::string::npos) {
        const double runs = std::strtod(name.c_str() + hash + 1, nullptr);
        (*results)[name.substr(0, hash)] = total / runs;
      }
    }
    unlink(path.c_str());
  }
  if (dir != nullptr) closedir(dir);
  rmdir(directory);
  return error;
}

int runInstructionChild(const Plan& plan, const std::string& only) {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "--instructions-child runs under valgrind --tool=callgrind\n");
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
    if (waitpid(-1, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      failed = true;
    }
    --running;
  };
  for (const Key& key : keysOf(plan, Metric::kInstructions)) {
    if (key.probe.find(only) == std::string::npos) continue;
    if (running == kParallelProbes) reap();
    // Each probe runs in a process of its own, forked from this one, so that every probe starts
    // from the same heap: malloc's cost depends on what the previous probe left in its bins,
    // and that had moved the count of a large report by as much as 3% either way. Counts do
    // not depend on what else runs, so a few probes run at once.
    const pid_t probeProcess = fork();
    if (probeProcess < 0) {
      std::fprintf(stderr, "fork: %s\n", std::strerror(errno));
      failed = true;
      break;
    }
    if (probeProcess == 0) {
      const Probe& probe = plan.probes.at(key.probe);
      const size_t runs = probe.large ? kLargeCountedRuns : kCountedRuns;
      const LoggingScope logging(key.logging);
      // The first run binds the symbols it calls and fills the caches of the libraries.
      probe.run();
      CALLGRIND_ZERO_STATS;
      CALLGRIND_TOGGLE_COLLECT;
      for (size_t i = 0; i < runs; ++i) benchmark::DoNotOptimize(probe.run());
      CALLGRIND_TOGGLE_COLLECT;
      const std::string name = key.id() + "#" + std::to_string(runs);
      CALLGRIND_DUMP_STATS_AT(name.c_str());
      _exit(0);
    }
    ++running;
  }
  while (running > 0) reap();
  if (failed) {
    std::fprintf(stderr, "a probe failed\n");
    return 1;
  }
  return 0;
}

}  // namespace vantrel_bench
