#pragma once

// The figures `make bench` prints: tables of rows, each row a few reports measured side by side
// in one run (the library, its mandated minimum, the device floor, ...) and the figures computed
// from them, the last of which may carry a goal. Every row is one Google Benchmark; its inputs
// and figures are that benchmark's counters.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantrel_bench {

// /dev/null, the physical floor of a device write; or the stand-in device, a FUSE round trip to a
// server thread that takes every open, write and release as a driver would.
enum class Device { kNull, kStandIn };
// liblog as a service finds it (DEBUG is below the default level), or every message enabled and
// formatted but handed to a logger that drops it.
enum class Logging { kDefault, kDiscarded };
enum class Metric { kWallNanoseconds, kInstructions, kAllocations };
enum class Format { kRatio, kNanoseconds, kInstructions, kCount, kSignedCount, kPercent, kRate };

const char* deviceName(Device device);
const char* loggingName(Logging logging);

// One thing to run again and again: a report, or one step of the cost model.
struct Probe {
  std::string name;
  std::function<int()> run;  // a negative result is a failed report
  bool large = false;        // timed longer and counted over fewer runs
};

// A probe as a row measures it. Wall times take their table's logging; counts may mix them.
struct Input {
  const Probe* probe = nullptr;
  Logging logging = Logging::kDefault;
};

struct Goal {
  enum class Kind { kNone, kAtMost, kExactly };
  Kind kind = Kind::kNone;
  double bound = 0;
};

// A figure computed from a row's input values and its parameter.
struct Column {
  std::string name;
  Format format = Format::kRatio;
  std::function<double(const std::vector<double>& inputs, double parameter)> value;
};

struct Row {
  std::string label;
  std::vector<Input> inputs;
  double parameter = 0;        // the row's own constant: a member count, a thread count
  std::string benchmark = {};  // its benchmark's name: the table's id and the label
};

struct Table {
  std::string id;
  std::string title;
  Metric metric = Metric::kWallNanoseconds;
  Device device = Device::kNull;
  Logging logging = Logging::kDefault;
  // Names of the inputs; those past `shownInputs` are measured but not printed.
  std::vector<std::string> inputs;
  size_t shownInputs = 0;
  std::vector<Column> columns;
  Goal goal;              // on the last column
  bool threaded = false;  // rows report from `parameter` threads at once; inputs are rates
  std::string note = {};
  std::vector<Row> rows;
};

// Maps and deques keep the addresses of what they hold as they grow.
struct Plan {
  std::map<std::string, Probe> probes;
  std::deque<Table> tables;
};

// Every figure of the run.
Plan makePlan();

}  // namespace vantrel_bench
