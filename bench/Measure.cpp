#include "Measure.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "Devices.h"
#include "HeapCounter.h"

extern char** environ;

namespace vantrel_bench {

namespace {

// Above the largest record line, below glibc's cap on the mmap threshold.
constexpr int kFixedMmapThreshold = 32 << 20;
constexpr int kFixedTrimThreshold = 1 << 30;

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
      times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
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

}  // namespace

std::string measureAllocations(const Plan& plan, Results* results) {
  for (const Key& key : keysOf(plan, Metric::kAllocations)) {
    const DeviceScope device(key.device);
    if (!device.error().empty()) return device.error();
    const LoggingScope logging(key.logging);
    const Probe& probe = plan.probes.at(key.probe);
    // The first run pays for what a process does once (liblog's and jsoncpp's own set-up).
    if (probe.run() < 0) return key.probe + ": the report failed";
    const HeapCounter counter;
    probe.run();
    (*results)[key.id()] = static_cast<double>(counter.allocations());
  }
  return "";
}

std::string measureWallTimes(const Plan& plan, const TimingOptions& options, Results* results) {
  const std::vector<Key> keys = keysOf(plan, Metric::kWallNanoseconds);
  for (const Key& key : keys) {
    const Probe* probe = &plan.probes.at(key.probe);
    benchmark::RegisterBenchmark(key.id().c_str(), [probe, key](benchmark::State& state) {
      const DeviceScope device(key.device);
      if (!device.error().empty()) {
        state.SkipWithError(device.error().c_str());
        return;
      }
      const LoggingScope logging(key.logging);
      if (probe->run() < 0) {
        state.SkipWithError("the report failed");
        return;
      }
      for (auto _ : state) benchmark::DoNotOptimize(probe->run());
    })->Unit(benchmark::kNanosecond);
  }
  std::vector<std::string> flags = {
      "vantrel_bench", "--benchmark_repetitions=" + std::to_string(options.repetitions),
      "--benchmark_min_time=" + std::to_string(options.minSeconds),
      "--benchmark_enable_random_interleaving=true"};
  flags.insert(flags.end(), options.benchmarkFlags.begin(), options.benchmarkFlags.end());
  std::vector<char*> argv;
  for (std::string& flag : flags) argv.push_back(flag.data());
  int argc = static_cast<int>(argv.size());
  benchmark::Initialize(&argc, argv.data());
  if (argc > 1) return std::string("unknown flag ") + argv[1];
  Collector collector(keys.size() * static_cast<size_t>(options.repetitions));
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (!collector.errors.empty()) return collector.errors.front();
  for (const auto& [name, times] : collector.times) (*results)[name] = median(times);
  return "";
}

std::string measureInstructions(const Plan& plan, const std::string& self, Results* results) {
  char directory[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  const std::string outFile = std::string("--callgrind-out-file=") + directory + "/callgrind.out";
  std::vector<std::string> command = {"valgrind",
                                      "--tool=callgrind",
                                      "-q",
                                      "--collect-atstart=no",
                                      "--dump-instr=no",
                                      "--dump-line=no",
                                      outFile,
                                      self,
                                      "--instructions-child"};
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fprintf(stderr, "instructions: %zu probes under callgrind\n",
               keysOf(plan, Metric::kInstructions).size());
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "valgrind", nullptr, nullptr, argv.data(), environ);
  std::string error;
  if (spawned != 0) {
    error = std::string("cannot run valgrind (scripts/install-deps installs it): ") +
            std::strerror(spawned);
  } else {
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "the callgrind run failed";
  }
  DIR* dir = opendir(directory);
  while (dir != nullptr) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string(directory) + "/" + entry->d_name;
    std::string name;
    double total = 0;
    const size_t mark = name.npos;
    if (readDump(path, &name, &total)) {
      const size_t hash = name.rfind('#');
      if (hash != mark) {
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
  // glibc adapts its mmap threshold to what was freed last and trims the heap top as it likes, so
  // a large report's count would depend on which probe ran before it. Fixed thresholds leave
  // every probe the same heap behaviour; both sides of a ratio run under them.
  mallopt(M_MMAP_THRESHOLD, kFixedMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kFixedTrimThreshold);
  const DeviceScope device(Device::kNull);
  if (!device.error().empty()) {
    std::fprintf(stderr, "%s\n", device.error().c_str());
    return 1;
  }
  for (const Key& key : keysOf(plan, Metric::kInstructions)) {
    if (key.probe.find(only) == std::string::npos) continue;
    const Probe& probe = plan.probes.at(key.probe);
    const LoggingScope logging(key.logging);
    probe.run();
    probe.run();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (size_t i = 0; i < probe.countedRuns; ++i) benchmark::DoNotOptimize(probe.run());
    CALLGRIND_TOGGLE_COLLECT;
    const std::string name = key.id() + "#" + std::to_string(probe.countedRuns);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
  }
  return 0;
}

}  // namespace vantrel_bench
