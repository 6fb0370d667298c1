// The benchmarks of libvantrel: every figure is a ratio of two costs measured side by side in one
// run, printed with its goal and whether it holds. See BENCHMARKS.md for what each one means.
//
//   vantrel_bench [--quick] [--no-instructions] [--benchmark_...]
//   vantrel_bench --instructions-child [--only=TEXT]   (under valgrind --tool=callgrind)
//   vantrel_bench --allocations-child                  (with libvantrel_bench_heap.so preloaded)
//
// The process enters a private mount namespace of its own (as root) and puts /dev/null or the
// stand-in device on /dev/zoev there; the machine's /dev is never touched.

#include <json/version.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Devices.h"
#include "Figures.h"
#include "Measure.h"

namespace {

using vantrel_bench::Results;

std::string firstLineWith(const char* path, const char* prefix) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

std::string commandOutput(const char* command) {
  std::string output;
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  pclose(pipe);
  return output;
}

void printMachine(const vantrel_bench::TimingOptions& timing) {
  utsname system = {};
  uname(&system);
  const std::string cpu = firstLineWith("/proc/cpuinfo", "model name");
  const std::string memory = firstLineWith("/proc/meminfo", "MemTotal");
  std::ifstream loadFile("/proc/loadavg");
  std::string load;
  std::getline(loadFile, load);
  std::printf("== Machine ==\n");
  std::printf("cpu: %s\n", cpu.empty() ? "?" : cpu.substr(cpu.find(':') + 2).c_str());
  std::printf("cores: %u, %s\n", std::thread::hardware_concurrency(), memory.c_str());
  std::printf("kernel: %s %s %s\n", system.sysname, system.release, system.machine);
  std::printf("load average at start: %s\n", load.c_str());
  std::printf("jsoncpp %s; packages:\n%s", JSONCPP_VERSION_STRING,
              commandOutput("dpkg-query -W -f='  ${Package} ${Version}\\n' android-liblog-dev "
                            "libjsoncpp-dev libbenchmark-dev valgrind 2>/dev/null")
                  .c_str());
  std::printf(
      "wall time: median of %d interleaved repetitions, each at least %.2f s (large events "
      "%.2f s)\n",
      timing.repetitions, timing.minSeconds, timing.largeMinSeconds);
}

std::string selfPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  bool allocationChild = false;
  bool instructions = true;
  std::string only;
  vantrel_bench::TimingOptions timing;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--instructions-child") {
      child = true;
    } else if (arg == "--allocations-child") {
      allocationChild = true;
    } else if (startsWith(arg, "--only=")) {
      only = arg.substr(std::strlen("--only="));
    } else if (arg == "--no-instructions") {
      instructions = false;
    } else if (arg == "--quick") {
      timing.repetitions = 3;
      timing.minSeconds = 0.01;
      timing.largeMinSeconds = 0.05;
    } else if (startsWith(arg, "--benchmark_")) {
      timing.benchmarkFlags.push_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--no-instructions] [--benchmark_...]\n"
                   "       %s --instructions-child [--only=TEXT] | --allocations-child\n",
                   argv[0], argv[0]);
      return 2;
    }
  }

  // Before any thread exists: the stand-in device serves on threads of its own.
  const std::string error = vantrel_bench::enterBenchNamespace();
  if (!error.empty()) {
    std::fprintf(stderr, "vantrel_bench: cannot enter a private mount namespace: %s\n",
                 error.c_str());
    return 1;
  }
  const vantrel_bench::Plan plan = vantrel_bench::makePlan();
  if (child) return vantrel_bench::runInstructionChild(plan, only);
  if (allocationChild) return vantrel_bench::runAllocationChild(plan);

  printMachine(timing);
  std::fflush(stdout);
  Results results;
  const std::string self = selfPath();
  const auto phase = [](const char* name, const std::function<std::string()>& measure) {
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = measure();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s: %s in %.0f s\n", name, failure.empty() ? "done" : "FAILED",
                 took.count());
    if (!failure.empty()) std::fprintf(stderr, "vantrel_bench: %s: %s\n", name, failure.c_str());
    return failure.empty();
  };
  if (!phase("allocations", [&] { return vantrel_bench::measureAllocations(self, &results); }) ||
      !phase("wall time",
             [&] { return vantrel_bench::measureWallTimes(plan, timing, &results); })) {
    return 1;
  }
  // Without valgrind the instruction figures say "not measured"; the others still stand.
  if (instructions) {
    phase("instructions", [&] { return vantrel_bench::measureInstructions(plan, self, &results); });
  }
  vantrel_bench::printFigures(plan, results);
  return 0;
}
