#pragma once

// The figures `make bench` prints: tables of ratios measured side by side in one run, each row
// with its goal and whether it holds. Building the plan names every measurement the tables need
// (probes: one report or one step, under a device, a logging mode and a metric); the run measures
// each once; printing reads them back.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Devices.h"
#include "Subjects.h"

namespace vantrel_bench {

enum class Metric { kWallNanoseconds, kInstructions, kAllocations };

// One thing to run repeatedly: a report or a step of the cost model.
struct Probe {
  std::string name;
  std::function<int()> run;
  // A large event: counted over fewer runs (every run costs the same instructions) and timed
  // over more (one run takes milliseconds, so a short repetition holds too few of them).
  bool large = false;
};

struct Key {
  Metric metric = Metric::kWallNanoseconds;
  Device device = Device::kNull;
  Logging logging = Logging::kDefault;
  std::string probe;

  std::string id() const;
};

struct Goal {
  enum class Kind { kNone, kAtMost, kExactly };
  Kind kind = Kind::kNone;
  double bound = 0;
};

enum class Format { kRatio, kNanoseconds, kInstructions, kCount, kSignedCount, kPercent };

// A figure computed from a row's inputs and its parameter.
struct Column {
  std::string header;
  Format format = Format::kRatio;
  std::function<double(const std::vector<double>& inputs, double parameter)> value;
};

struct Row {
  std::string label;
  std::vector<Key> inputs;
  Goal goal;             // applies to the table's last column
  double parameter = 0;  // a row's own constant, such as its member count
  std::string id = {};   // unique in the plan
};

struct Table {
  std::string title;
  // Headers of the inputs shown as columns; a row may have further, hidden inputs.
  std::vector<std::string> inputHeaders;
  Format inputFormat = Format::kNanoseconds;
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::string note;
};

// The wall-time inputs of one row, timed together: every iteration runs each of them once, in
// an order that rotates, so that whatever else the machine does falls on all of them alike.
struct WallGroup {
  std::string id;  // the row's
  Device device = Device::kNull;
  Logging logging = Logging::kDefault;
  std::vector<std::string> probes;
};

struct Plan {
  std::map<std::string, Probe> probes;
  std::vector<Table> tables;

  // The keys of every table, each once.
  std::vector<Key> keys() const;
  // One group for every row with wall-time inputs.
  std::vector<WallGroup> wallGroups() const;
};

// Where a row's own timing of `key` is kept: wall times are measured per row, other metrics
// once per key.
std::string resultId(const Row& row, const Key& key);

// Every figure of the run.
Plan makePlan();

using Results = std::map<std::string, double>;

// Prints every table with its verdicts, then the tally; returns how many goals fall short.
size_t printFigures(const Plan& plan, const Results& results);

}  // namespace vantrel_bench
