#pragma once

// Measuring the plan's keys: wall time with Google Benchmark, instructions with valgrind's
// callgrind (a child of this executable run under valgrind), heap allocations by counting.

#include <string>
#include <vector>

#include "Figures.h"

namespace vantrel_bench {

struct TimingOptions {
  int repetitions = 9;
  double minSeconds = 0.05;
  // For the groups of large events, whose every run takes milliseconds.
  double largeMinSeconds = 0.4;
  // Further flags for Google Benchmark (--benchmark_...).
  std::vector<std::string> benchmarkFlags;
};

// Allocations of one warm report for every allocation key, counted in a child (`self` with
// --allocations-child) into which the allocation hook beside `self` is preloaded: the process
// that times reports runs the allocator untouched. "" or the reason it failed.
std::string measureAllocations(const std::string& self, Results* results);

// The child's side: prints "key<TAB>allocations" for every allocation key.
int runAllocationChild(const Plan& plan);

// The median over interleaved repetitions of each wall-time key's time per report.
std::string measureWallTimes(const Plan& plan, const TimingOptions& options, Results* results);

// Runs `self` with --instructions-child under valgrind's callgrind and reads back the
// instructions per run of each instruction key. "" or the reason it could not.
std::string measureInstructions(const Plan& plan, const std::string& self, Results* results);

// The child's side: runs every instruction key (whose probe name contains `only`) with
// collection switched on around its counted runs, and dumps its counts.
int runInstructionChild(const Plan& plan, const std::string& only);

}  // namespace vantrel_bench
