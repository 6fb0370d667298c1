#pragma once

// How the plan's rows are measured. Every row is a Google Benchmark named after its table and
// label. A wall-time row times its inputs side by side: every iteration runs each of them once,
// timed alone, in an order that rotates, so that whatever else the machine does falls on all of
// them alike. A counted row reports what the callgrind pass counted, instructions and heap
// allocations alike, in a child of this executable run under valgrind. Either way the benchmark's
// counters are the row's inputs and figures, and Google Benchmark repeats, aggregates and records
// them.

#include <map>
#include <memory>
#include <string>

#include "Figures.h"

namespace vantrel_tools {
class CaptureDevice;
}  // namespace vantrel_tools

namespace vantrel_bench {

// The counter beside a row's figures that holds its goal; the benchmark's label names the figure.
inline constexpr char kGoalCounter[] = "goal";

// Enters a private mount namespace for /dev/zoev; "" or why not.
std::string enterBenchNamespace();

// Puts `device` on /dev/zoev for the scope's life and leaves /dev/zoev absent afterwards.
class DeviceScope {
 public:
  explicit DeviceScope(Device device);
  ~DeviceScope();
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

  // "" when the device is in place, else the reason.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  std::unique_ptr<vantrel_tools::CaptureDevice> standIn_;
};

// Sets liblog's logger and minimum priority for the scope's life; restores liblog's defaults.
class LoggingScope {
 public:
  explicit LoggingScope(Logging logging);
  ~LoggingScope();
  LoggingScope(const LoggingScope&) = delete;
  LoggingScope& operator=(const LoggingScope&) = delete;
};

// What the callgrind pass counted, by countKey().
using Counts = std::map<std::string, double>;

// Runs `self` with --count under callgrind and reads back the instructions and heap allocations
// (calls of malloc, calloc and realloc) per report of every probe the plan counts. "" or why it
// could not.
std::string count(const Plan& plan, const std::string& self, Counts* counts);

// The child's side, under callgrind: every counted probe whose name contains `only`, each in a
// process of its own, with collection on around its counted reports only.
int countingChild(const Plan& plan, const std::string& only);

struct TimingOptions {
  double minSeconds = 0.05;
  double largeMinSeconds = 0.4;  // for large events, whose every report takes milliseconds
};

// Pins the calling thread, and so every thread it starts, to the CPU it runs on: a round trip to
// the stand-in then costs the same two switches every time, instead of a wake-up on whichever CPU
// the scheduler picked, which made the stand-in's ratios swing by several percent. The threaded
// rows run on every CPU again. "" or why it could not.
std::string pinToOneCpu();

// Registers every row; `counts` must outlive the run.
void registerBenchmarks(const Plan& plan, const Counts& counts, const TimingOptions& options);

}  // namespace vantrel_bench
