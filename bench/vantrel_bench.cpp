// The benchmarks of libvantrel: every figure is a ratio of two costs measured side by side in one
// run, printed with its goal and whether it holds. See BENCHMARKS.md for what each one means.
//
//   vantrel_bench [--quick] [--no-counts] [--benchmark_...]
//   vantrel_bench --count [--only=TEXT]   (under valgrind --tool=callgrind)
//
// The process enters a private mount namespace of its own (as root) and puts /dev/null or the
// stand-in device on /dev/zoev there; the machine's /dev is never touched.

#include <benchmark/benchmark.h>
#include <json/version.h>
#include <limits.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Figures.h"
#include "Measure.h"

namespace {

using vantrel_bench::Format;
using vantrel_bench::Goal;
using vantrel_bench::Plan;
using vantrel_bench::Table;

// Repetitions of every wall-time row, interleaved at random across all rows.
constexpr int kRepetitions = 9;
constexpr int kQuickRepetitions = 3;
constexpr int kLabelWidth = 42;
constexpr int kValueWidth = 11;

std::string formatValue(Format format, double value) {
  if (std::isnan(value)) return "n/a";
  char text[32];
  const double size = std::fabs(value);
  switch (format) {
    case Format::kRatio:
      std::snprintf(text, sizeof(text), size < 100 ? "%.3fx" : "%.0fx", value);
      break;
    case Format::kNanoseconds:
      if (size < 1e3) {
        std::snprintf(text, sizeof(text), "%.0f ns", value);
      } else {
        std::snprintf(text, sizeof(text), "%.2f %s", value / (size < 1e6 ? 1e3 : 1e6),
                      size < 1e6 ? "us" : "ms");
      }
      break;
    case Format::kInstructions:
      if (size < 1e4) std::snprintf(text, sizeof(text), "%.0f", value);
      if (size >= 1e4 && size < 1e7) std::snprintf(text, sizeof(text), "%.1fk", value / 1e3);
      if (size >= 1e7) std::snprintf(text, sizeof(text), "%.2fM", value / 1e6);
      break;
    case Format::kRate:
      std::snprintf(text, sizeof(text), "%.1fk/s", value / 1e3);
      break;
    case Format::kCount:
      std::snprintf(text, sizeof(text), "%.0f", value);
      break;
    case Format::kSignedCount:
      std::snprintf(text, sizeof(text), "%+.0f", value);
      break;
    case Format::kPercent:
      std::snprintf(text, sizeof(text), "%.1f%%", value);
      break;
  }
  return text;
}

Format inputFormat(const Table& table) {
  if (table.threaded) return Format::kRate;
  constexpr Format kFormats[] = {Format::kNanoseconds, Format::kInstructions, Format::kCount};
  return kFormats[static_cast<int>(table.metric)];
}

// "holds", "FALLS SHORT", "not measured", or "" for a row without a goal. Counts are whole
// numbers; ratios are compared as printed, to three decimals.
const char* verdictOf(const Goal& goal, double value) {
  if (goal.kind == Goal::Kind::kNone) return "";
  if (std::isnan(value)) return "not measured";
  const double shown = std::round(value * 1000) / 1000;
  const bool holds = goal.kind == Goal::Kind::kAtMost ? shown <= goal.bound : shown == goal.bound;
  return holds ? "holds" : "FALLS SHORT";
}

// The display reporter: it keeps Google Benchmark's median of each repeated row's counters (the
// only run of a row run once), and once every row has run prints each table with its figures,
// goals and verdicts, then the tally.
class VerdictReporter : public benchmark::BenchmarkReporter {
 public:
  explicit VerdictReporter(const Plan& plan) : plan_(plan) {
    for (const Table& table : plan_.tables) rows_ += table.rows.size();
  }

  // Debian builds Google Benchmark without NDEBUG, and it warns that its timings may be affected.
  // It times nothing here: every figure comes from the bench's own clock reads around each
  // report, or from counting. The warning would only mislead.
  bool ReportContext(const Context& context) override {
    std::ostringstream text;
    PrintBasicContext(&text, context);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Library was built as DEBUG") == std::string::npos) std::puts(line.c_str());
    }
    std::fflush(stdout);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.error_occurred) {
        errors_.push_back(name + ": " + run.error_message);
      } else if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                   : run.repetitions <= 1) {
        figures_[name] = run.counters;
      }
    }
    // A repeated row reports its runs, then their aggregates. A line every tenth of the way.
    if (runs.empty() || runs.front().run_type == Run::RT_Aggregate) return;
    ++done_;
    if (done_ * 10 / rows_ != (done_ - 1) * 10 / rows_) {
      std::fprintf(stderr, "rows: %zu of %zu run\n", done_, rows_);
    }
  }

  void Finalize() override {
    size_t holding = 0;
    size_t unmeasured = 0;
    std::vector<std::string> short_;
    for (const Table& table : plan_.tables) {
      bool ran = false;  // rows left out by --benchmark_filter are not printed
      for (const vantrel_bench::Row& row : table.rows) ran = ran || figures_.count(row.benchmark);
      if (!ran) continue;
      std::printf("\n== %s ==\n%-*s", table.title.c_str(), kLabelWidth, "");
      for (size_t i = 0; i < table.shownInputs; ++i) {
        std::printf(" %*s", kValueWidth, table.inputs[i].c_str());
      }
      for (const auto& column : table.columns) {
        std::printf(" %*s", kValueWidth, column.name.c_str());
      }
      std::printf("%s\n", table.goal.kind == Goal::Kind::kNone ? "" : "        goal  verdict");
      for (const vantrel_bench::Row& row : table.rows) {
        const auto found = figures_.find(row.benchmark);
        if (found == figures_.end()) continue;
        const auto value = [&](const std::string& name) {
          const auto counter = found->second.find(name);
          return counter == found->second.end() ? NAN : counter->second.value;
        };
        std::printf("%-*s", kLabelWidth, row.label.c_str());
        for (size_t i = 0; i < table.shownInputs; ++i) {
          std::printf(" %*s", kValueWidth,
                      formatValue(inputFormat(table), value(table.inputs[i])).c_str());
        }
        double last = NAN;
        for (const auto& column : table.columns) {
          last = value(column.name);
          std::printf(" %*s", kValueWidth, formatValue(column.format, last).c_str());
        }
        const std::string verdict = verdictOf(table.goal, last);
        if (!verdict.empty()) {
          const std::string bound = (table.goal.kind == Goal::Kind::kAtMost ? "<= " : "== ") +
                                    formatValue(table.columns.back().format, table.goal.bound);
          std::printf(" %*s  %s", kValueWidth, bound.c_str(), verdict.c_str());
        }
        std::printf("\n");
        holding += verdict == "holds";
        unmeasured += verdict == "not measured";
        if (verdict == "FALLS SHORT") short_.push_back(table.title + ": " + row.label);
      }
      if (!table.note.empty()) std::printf("(%s)\n", table.note.c_str());
    }
    std::printf("\n== Goals: %zu hold, %zu fall short, %zu not measured ==\n", holding,
                short_.size(), unmeasured);
    for (const std::string& which : short_) std::printf("  falls short: %s\n", which.c_str());
    std::fflush(stdout);
  }

  const std::vector<std::string>& errors() const { return errors_; }

 private:
  const Plan& plan_;
  size_t rows_ = 0;
  size_t done_ = 0;
  std::map<std::string, benchmark::UserCounters> figures_;
  std::vector<std::string> errors_;
};

std::string commandOutput(const char* command) {
  std::string output;
  if (FILE* pipe = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// What Google Benchmark does not say of the machine and the run, added to its context.
void addContext(int repetitions, const vantrel_bench::TimingOptions& timing) {
  benchmark::AddCustomContext(
      "cpu", commandOutput("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1"));
  benchmark::AddCustomContext("memory", commandOutput("sed -n 's/^MemTotal: *//p' /proc/meminfo"));
  benchmark::AddCustomContext("kernel", commandOutput("uname -srm"));
  benchmark::AddCustomContext("jsoncpp", JSONCPP_VERSION_STRING);
  benchmark::AddCustomContext(
      "packages", commandOutput("dpkg-query -W -f='${Package} ${Version}\\n' android-liblog-dev "
                                "libjsoncpp-dev libbenchmark-dev valgrind 2>/dev/null | sort -u | "
                                "paste -s -d, | sed 's/,/, /g'"));
  char text[160];
  std::snprintf(text, sizeof(text),
                "median of %d interleaved repetitions, each at least %.2f s (large events %.2f "
                "s), pinned to one CPU but for the threaded rows",
                repetitions, timing.minSeconds, timing.largeMinSeconds);
  benchmark::AddCustomContext("wall time", text);
}

std::string selfPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

}  // namespace

int main(int argc, char** argv) {
  bool child = false;
  bool counting = true;
  int repetitions = kRepetitions;
  std::string only;
  vantrel_bench::TimingOptions timing;
  std::vector<std::string> flags = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count") {
      child = true;
    } else if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(std::strlen("--only="));
    } else if (arg == "--no-counts") {
      counting = false;
    } else if (arg == "--quick") {
      repetitions = kQuickRepetitions;
      timing = {0.01, 0.05};
    } else if (arg.rfind("--benchmark_", 0) == 0) {
      flags.push_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--no-counts] [--benchmark_...]\n"
                   "       %s --count [--only=TEXT]\n",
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
  const Plan plan = vantrel_bench::makePlan();
  if (child) return vantrel_bench::countingChild(plan, only);

  // A pass that cannot count leaves its figures "not measured", the others still stand, and the
  // run fails at the end; --no-counts leaves the pass out on a machine without valgrind.
  vantrel_bench::Counts counts;
  std::string failure = counting ? vantrel_bench::count(plan, selfPath(), &counts) : "";
  if (!failure.empty()) std::fprintf(stderr, "vantrel_bench: counting: %s\n", failure.c_str());
  const std::string pinned = vantrel_bench::pinToOneCpu();
  if (!pinned.empty()) {
    std::fprintf(stderr, "vantrel_bench: %s\n", pinned.c_str());
    return 1;
  }
  vantrel_bench::registerBenchmarks(plan, counts, timing);
  addContext(repetitions, timing);
  // The bench's defaults first, so that flags given on the command line override them.
  flags.insert(flags.begin() + 1, {"--benchmark_repetitions=" + std::to_string(repetitions),
                                   "--benchmark_enable_random_interleaving=true"});
  std::vector<char*> args;
  args.reserve(flags.size());
  for (std::string& flag : flags) args.push_back(flag.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  VerdictReporter reporter(plan);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const std::string& row : reporter.errors()) {
    std::fprintf(stderr, "vantrel_bench: %s\n", row.c_str());
  }
  // A goal that falls short is a figure like any other; a row that could not run is a failure.
  return reporter.errors().empty() && failure.empty() ? 0 : 1;
}
