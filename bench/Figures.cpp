#include "Figures.h"

#include <json/value.h>
#include <vantrel/Vantrel.h>
#include <vantrel/ZoEvent.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "Generated.h"
#include "Minimum.h"

namespace vantrel_bench {

namespace {

constexpr double kWallGoal = 1.10;         // a library report against its minimum, wall time
constexpr double kInstructionGoal = 1.02;  // the same in instructions
constexpr double kAllocationGoal = 2;      // allocations a report may add to its minimum's
constexpr double kGrowthGoal = 1.5;        // per-member cost at 257 members against at 16
constexpr double kFormattedGoal = 1.10;    // the formatted send against the same setters
constexpr double kGeneratedGoal = 1.02;    // a generated function against its setter calls
// Events whose record line exceeds this are large (see Probe).
constexpr size_t kLargeLineBytes = 4096;

constexpr Entry kEntries[] = {Entry::kSendEventVantrel, Entry::kVantrelSendEvent, Entry::kSetters,
                              Entry::kFormatted};
constexpr Entry kScalingEntries[] = {Entry::kVantrelSendEvent, Entry::kSetters, Entry::kFormatted};
constexpr Logging kLoggings[] = {Logging::kDefault, Logging::kDiscarded};
constexpr Device kDevices[] = {Device::kNull, Device::kStandIn};

// The large event of an entry point: the format language has no vectors.
const Shape& largeOf(Entry entry) {
  return entry == Entry::kFormatted ? largeScalarShape() : largeShape();
}

bool isLarge(const Shape& shape) {
  return shape.json.size() > kLargeLineBytes;
}

double ratio(double numerator, double denominator) {
  return denominator > 0 ? numerator / denominator : NAN;
}

double perMember(double atCount, double empty, double count) {
  return (atCount - empty) / count;
}

Column ratioColumn(std::string header, size_t numerator, size_t denominator) {
  return {std::move(header), Format::kRatio,
          [numerator, denominator](const std::vector<double>& in, double /*parameter*/) {
            return ratio(in[numerator], in[denominator]);
          }};
}

Format formatOf(Metric metric) {
  switch (metric) {
    case Metric::kWallNanoseconds:
      return Format::kNanoseconds;
    case Metric::kInstructions:
      return Format::kInstructions;
    case Metric::kAllocations:
      return Format::kCount;
  }
  return Format::kCount;
}

const char* metricTitle(Metric metric) {
  switch (metric) {
    case Metric::kWallNanoseconds:
      return "Wall time per report";
    case Metric::kInstructions:
      return "Instructions per report (callgrind)";
    case Metric::kAllocations:
      return "Heap allocations per report";
  }
  return "";
}

double reportGoal(Metric metric) {
  return metric == Metric::kInstructions ? kInstructionGoal : kWallGoal;
}

std::string title(const std::string& what, Device device, Logging logging) {
  return what + " - " + deviceTitle(device) + ", " + loggingTitle(logging);
}

class Builder {
 public:
  explicit Builder(Plan& plan) : plan_(plan) {}

  Key subject(Metric metric, Device device, Logging logging, Entry entry, Side side,
              const Shape& shape) {
    const Subject subject{entry, side, &shape};
    std::string name = subjectName(subject);
    if (plan_.probes.count(name) == 0) {
      plan_.probes[name] = {name, reportOf(subject), isLarge(shape)};
    }
    return {metric, device, logging, std::move(name)};
  }

  Key probe(Metric metric, Logging logging, const std::string& name, std::function<int()> run,
            bool large) {
    if (plan_.probes.count(name) == 0) plan_.probes[name] = {name, std::move(run), large};
    return {metric, Device::kNull, logging, name};
  }

  void add(Table table) { plan_.tables.push_back(std::move(table)); }

 private:
  Plan& plan_;
};

// Floor, minimum and library of every entry point and event: the main figure.
void addEntryTable(Builder& build, Metric metric, Device device, Logging logging,
                   bool largeEvents) {
  Table table;
  table.title = title(metricTitle(metric), device, logging);
  table.inputHeaders = {"floor", "minimum", "library"};
  table.inputFormat = formatOf(metric);
  // callgrind counts no kernel instructions, so the floor's count is only its system calls'
  // user-space side, and a ratio to it says nothing.
  table.columns = {ratioColumn("lib/min", 2, 1)};
  if (metric == Metric::kWallNanoseconds) {
    table.columns.insert(table.columns.begin(), ratioColumn("min/floor", 1, 0));
  }
  for (const Entry entry : kEntries) {
    std::vector<const Shape*> shapes = {&typicalShape()};
    if (largeEvents) shapes = {&emptyShape(), &typicalShape(), &largeOf(entry)};
    for (const Shape* shape : shapes) {
      table.rows.push_back({std::string(entryName(entry)) + " " + shape->name,
                            {build.subject(metric, device, logging, entry, Side::kFloor, *shape),
                             build.subject(metric, device, logging, entry, Side::kMinimum, *shape),
                             build.subject(metric, device, logging, entry, Side::kLibrary, *shape)},
                            {Goal::Kind::kAtMost, reportGoal(metric)}});
    }
  }
  build.add(std::move(table));
}

void addAllocationTable(Builder& build) {
  const Metric metric = Metric::kAllocations;
  const Logging logging = Logging::kDefault;
  Table table;
  table.title = title(metricTitle(metric), Device::kNull, logging);
  table.inputHeaders = {"minimum", "library"};
  table.inputFormat = Format::kCount;
  table.columns = {{"lib-min", Format::kSignedCount,
                    [](const std::vector<double>& in, double) { return in[1] - in[0]; }}};
  for (const Entry entry : kEntries) {
    for (const Shape* shape : {&emptyShape(), &typicalShape(), &largeOf(entry)}) {
      table.rows.push_back(
          {std::string(entryName(entry)) + " " + shape->name,
           {build.subject(metric, Device::kNull, logging, entry, Side::kMinimum, *shape),
            build.subject(metric, Device::kNull, logging, entry, Side::kLibrary, *shape)},
           {Goal::Kind::kAtMost, kAllocationGoal}});
    }
  }
  build.add(std::move(table));
}

// flatten() against flattenJson() of one event: what building the line itself allocates.
void addLineTable(Builder& build) {
  const Metric metric = Metric::kAllocations;
  Table table;
  table.title = "Allocations of the record line itself: flatten() less flattenJson()";
  table.inputHeaders = {"flattenJson", "flatten"};
  table.inputFormat = Format::kCount;
  table.columns = {{"line", Format::kCount,
                    [](const std::vector<double>& in, double) { return in[1] - in[0]; }}};
  for (const Shape* shape : {&emptyShape(), &typicalShape(), &largeShape(), &largeScalarShape()}) {
    auto event = std::make_shared<android::ZoEvent>(shape->eventId);
    fillEvent(*event, *shape);
    table.rows.push_back(
        {shape->name,
         {build.probe(
              metric, Logging::kDefault, "flattenJson/" + shape->name,
              [event] { return static_cast<int>(event->flattenJson().size()); }, false),
          build.probe(
              metric, Logging::kDefault, "flatten/" + shape->name,
              [event] { return static_cast<int>(event->flatten().size()); }, false)},
         {Goal::Kind::kExactly, 1}});
  }
  build.add(std::move(table));
}

void addFormattedTable(Builder& build, Metric metric, Logging logging) {
  Table table;
  table.title = title(std::string("Formatted send against the same members set through the "
                                  "setters, ") +
                          metricTitle(metric),
                      Device::kNull, logging);
  table.inputHeaders = {"setters", "formatted"};
  table.inputFormat = formatOf(metric);
  table.columns = {ratioColumn("F/setters", 1, 0)};
  for (const Shape* shape : {&emptyShape(), &typicalShape(), &largeScalarShape()}) {
    table.rows.push_back(
        {shape->name,
         {build.subject(metric, Device::kNull, logging, Entry::kSetters, Side::kLibrary, *shape),
          build.subject(metric, Device::kNull, logging, Entry::kFormatted, Side::kLibrary, *shape)},
         {Goal::Kind::kAtMost, kFormattedGoal}});
  }
  build.add(std::move(table));
}

// A function vantrel-gen generated against the same setter calls written by hand.
void addGeneratedTable(Builder& build) {
  const Metric metric = Metric::kInstructions;
  const Logging logging = Logging::kDefault;
  Table table;
  table.title = title(std::string("Generated report functions against the same setter calls by "
                                  "hand, ") +
                          metricTitle(metric),
                      Device::kNull, logging);
  table.inputHeaders = {"by hand", "generated"};
  table.inputFormat = formatOf(metric);
  table.columns = {ratioColumn("gen/hand", 1, 0)};
  for (const GeneratedPair& pair : generatedPairs()) {
    table.rows.push_back(
        {pair.name,
         {build.probe(metric, logging, "hand/" + pair.name, pair.handWritten, false),
          build.probe(metric, logging, "generated/" + pair.name, pair.generated, false)},
         {Goal::Kind::kAtMost, kGeneratedGoal}});
  }
  table.note = "the events of examples/events/thermal.toml, with the same values passed alike";
  build.add(std::move(table));
}

void addMemberTables(Builder& build, Metric metric) {
  const Logging logging = Logging::kDefault;
  const Format format = formatOf(metric);
  Table table;
  table.title =
      title(std::string(metricTitle(metric)) + " against the member count", Device::kNull, logging);
  table.inputHeaders = {"minimum", "library"};
  table.inputFormat = format;
  table.columns = {
      {"min/member", format,
       [](const std::vector<double>& in, double n) { return perMember(in[0], in[2], n); }},
      {"lib/member", format,
       [](const std::vector<double>& in, double n) { return perMember(in[1], in[3], n); }},
      ratioColumn("lib/min", 1, 0)};
  table.note = "per member: (the report of n members - the empty report) / n";

  Table growth;
  growth.title = std::string("Linear growth: per-member cost at 257 members against at 16, ") +
                 metricTitle(metric);
  growth.inputFormat = format;
  const auto at = [](size_t empty, size_t value, double n) {
    return [empty, value, n](const std::vector<double>& in, double) {
      return perMember(in[value], in[empty], n);
    };
  };
  const auto growthOf = [](size_t empty, size_t at16, size_t at257) {
    return [empty, at16, at257](const std::vector<double>& in, double) {
      return ratio(perMember(in[at257], in[empty], 257), perMember(in[at16], in[empty], 16));
    };
  };
  growth.columns = {{"min@16", format, at(0, 1, 16)},
                    {"min@257", format, at(0, 2, 257)},
                    {"min 257/16", Format::kRatio, growthOf(0, 1, 2)},
                    {"lib@16", format, at(3, 4, 16)},
                    {"lib@257", format, at(3, 5, 257)},
                    {"lib 257/16", Format::kRatio, growthOf(3, 4, 5)}};

  for (const Entry entry : kScalingEntries) {
    const Key minimumEmpty =
        build.subject(metric, Device::kNull, logging, entry, Side::kMinimum, emptyShape());
    const Key libraryEmpty =
        build.subject(metric, Device::kNull, logging, entry, Side::kLibrary, emptyShape());
    std::map<size_t, std::pair<Key, Key>> byCount;
    for (const size_t count : kMemberCounts) {
      const Shape& shape = membersShape(count);
      const Key minimum =
          build.subject(metric, Device::kNull, logging, entry, Side::kMinimum, shape);
      const Key library =
          build.subject(metric, Device::kNull, logging, entry, Side::kLibrary, shape);
      byCount[count] = {minimum, library};
      table.rows.push_back({std::string(entryName(entry)) + " " + shape.name,
                            {minimum, library, minimumEmpty, libraryEmpty},
                            {Goal::Kind::kAtMost, reportGoal(metric)},
                            static_cast<double>(count)});
    }
    growth.rows.push_back({entryName(entry),
                           {minimumEmpty, byCount[16].first, byCount[257].first, libraryEmpty,
                            byCount[16].second, byCount[257].second},
                           {Goal::Kind::kAtMost, kGrowthGoal}});
  }
  build.add(std::move(table));
  build.add(std::move(growth));
}

void addStringTable(Builder& build, Metric metric) {
  const Logging logging = Logging::kDefault;
  Table table;
  table.title = title(std::string(metricTitle(metric)) + " against the string length",
                      Device::kNull, logging);
  table.inputHeaders = {"minimum", "library"};
  table.inputFormat = formatOf(metric);
  table.columns = {ratioColumn("lib/16 bytes", 1, 2), ratioColumn("lib/min", 1, 0)};
  table.note = "one string member; the setters and the formatted send cut it to 128 bytes";
  for (const Entry entry : kScalingEntries) {
    const Key shortest = build.subject(metric, Device::kNull, logging, entry, Side::kLibrary,
                                       stringShape(kStringLengths[0]));
    for (const size_t length : kStringLengths) {
      const Shape& shape = stringShape(length);
      table.rows.push_back(
          {std::string(entryName(entry)) + " " + shape.name,
           {build.subject(metric, Device::kNull, logging, entry, Side::kMinimum, shape),
            build.subject(metric, Device::kNull, logging, entry, Side::kLibrary, shape), shortest},
           {Goal::Kind::kAtMost, reportGoal(metric)}});
    }
  }
  build.add(std::move(table));
}

// The instructions of each mandated step of one report, against the whole minimum of its road.
void addCostModel(Builder& build, const Shape& shape) {
  const Metric metric = Metric::kInstructions;
  Table table;
  table.title = "Cost model: the mandated steps of one " + shape.name +
                " report, in instructions (callgrind), " + deviceTitle(Device::kNull);
  table.inputHeaders = {"default log", "discarded"};
  table.inputFormat = Format::kInstructions;
  table.columns = {
      {"share", Format::kPercent,
       [](const std::vector<double>& in, double) { return 100 * ratio(in[0], in[2]); }},
      {"share", Format::kPercent,
       [](const std::vector<double>& in, double) { return 100 * ratio(in[1], in[3]); }}};
  table.note =
      "share: of the whole minimum of the road; callgrind counts no kernel instructions, so "
      "open, write and close show only their user-space side";

  const bool large = isLarge(shape);
  auto document = std::make_shared<Json::Value>();
  fillDocument(*document, shape);
  auto list = std::make_shared<std::string>(compactJson(*document));
  auto line = std::make_shared<std::string>(step::buildLine(shape.eventId, 0, *list));
  const std::string& json = shape.json;
  const std::string suffix = "/" + shape.name;
  struct Step {
    std::string label;
    std::string name;
    std::function<int()> run;
  };
  const std::vector<Step> jsonSteps = {
      {"clock read", "step/clock", [] { return static_cast<int>(step::readClock() & 1); }},
      {"CharReaderBuilder + newCharReader", "step/reader",
       [] {
         step::newReader();
         return 0;
       }},
      {"  ... + parse + object check", "step/parse" + suffix,
       [&json] {
         Json::Value root;
         return static_cast<int>(step::parse(json, &root));
       }},
      {"StreamWriterBuilder + 2 settings", "step/writer",
       [] {
         step::newWriter();
         return 0;
       }},
      {"  ... + writeString", "step/render" + suffix,
       [document] { return static_cast<int>(compactJson(*document).size()); }},
      {"the line, built once", "step/line" + suffix,
       [list, &shape] {
         return static_cast<int>(step::buildLine(shape.eventId, 0, *list).size());
       }},
      {"the 4 log calls", "step/log" + suffix,
       [line] {
         int event = 0;
         step::logLifecycle(&event, line.get());
         step::logReport(*line);
         return 0;
       }},
      {"open + write + close", "step/device" + suffix,
       [line] { return step::openWriteClose(*line); }},
  };
  const std::vector<Step> setterSteps = {
      {"member assignments and appends", "step/assign" + suffix,
       [&shape] {
         Json::Value root;
         fillDocument(root, shape);
         return static_cast<int>(root.size());
       }},
  };
  const auto both = [&](const std::function<Key(Logging)>& keyOf) {
    std::vector<Key> keys;
    for (const Logging logging : kLoggings) keys.push_back(keyOf(logging));
    return keys;
  };
  const auto subjects = [&](Entry entry, Side side) {
    return both([&](Logging logging) {
      return build.subject(metric, Device::kNull, logging, entry, side, shape);
    });
  };
  const auto addRoad = [&](const std::string& road, Entry entry, const std::vector<Step>& steps) {
    const std::vector<Key> totals = subjects(entry, Side::kMinimum);
    const auto row = [&](const std::string& label, std::vector<Key> inputs) {
      inputs.insert(inputs.end(), totals.begin(), totals.end());
      table.rows.push_back({road + ": " + label, std::move(inputs), {}});
    };
    for (const Step& step : steps) {
      row(step.label, both([&](Logging logging) {
            return build.probe(metric, logging, step.name, step.run, large);
          }));
    }
    row("the whole minimum", totals);
    row(std::string("the library, ") + entryName(entry), subjects(entry, Side::kLibrary));
  };
  addRoad("json", Entry::kVantrelSendEvent, jsonSteps);
  addRoad("setters", Entry::kSetters, setterSteps);
  build.add(std::move(table));
}

// Formatting.

std::string formatValue(Format format, double value) {
  if (std::isnan(value)) return "n/a";
  char text[32];
  switch (format) {
    case Format::kRatio:
      std::snprintf(text, sizeof(text), std::fabs(value) < 100 ? "%.3fx" : "%.0fx", value);
      break;
    case Format::kNanoseconds:
      if (std::fabs(value) < 1e3) {
        std::snprintf(text, sizeof(text), "%.0f ns", value);
      } else if (std::fabs(value) < 1e6) {
        std::snprintf(text, sizeof(text), "%.2f us", value / 1e3);
      } else {
        std::snprintf(text, sizeof(text), "%.2f ms", value / 1e6);
      }
      break;
    case Format::kInstructions:
      if (std::fabs(value) < 1e4) {
        std::snprintf(text, sizeof(text), "%.0f", value);
      } else if (std::fabs(value) < 1e7) {
        std::snprintf(text, sizeof(text), "%.1fk", value / 1e3);
      } else {
        std::snprintf(text, sizeof(text), "%.2fM", value / 1e6);
      }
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

std::string formatGoal(const Goal& goal, Format format) {
  if (goal.kind == Goal::Kind::kNone) return "";
  const std::string bound = formatValue(format, goal.bound);
  return (goal.kind == Goal::Kind::kAtMost ? "<= " : "== ") + bound;
}

enum class Verdict { kNone, kHolds, kFallsShort, kUnmeasured };

Verdict verdictOf(const Goal& goal, double value) {
  if (goal.kind == Goal::Kind::kNone) return Verdict::kNone;
  if (std::isnan(value)) return Verdict::kUnmeasured;
  // Counts are whole numbers; ratios are compared as printed, to three decimals.
  const double shown = std::round(value * 1000) / 1000;
  const bool holds = goal.kind == Goal::Kind::kAtMost ? shown <= goal.bound : shown == goal.bound;
  return holds ? Verdict::kHolds : Verdict::kFallsShort;
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kHolds:
      return "holds";
    case Verdict::kFallsShort:
      return "FALLS SHORT";
    case Verdict::kUnmeasured:
      return "not measured";
    case Verdict::kNone:
      break;
  }
  return "";
}

constexpr int kLabelWidth = 42;
constexpr int kValueWidth = 11;

}  // namespace

std::string Key::id() const {
  static const char* const kMetrics[] = {"wall", "instructions", "allocations"};
  return std::string(kMetrics[static_cast<int>(metric)]) + "|" + deviceName(device) + "|" +
         loggingName(logging) + "|" + probe;
}

std::string resultId(const Row& row, const Key& key) {
  return key.metric == Metric::kWallNanoseconds ? row.id + "|" + key.id() : key.id();
}

std::vector<WallGroup> Plan::wallGroups() const {
  std::vector<WallGroup> groups;
  for (const Table& table : tables) {
    for (const Row& row : table.rows) {
      WallGroup group{row.id, Device::kNull, Logging::kDefault, {}};
      for (const Key& key : row.inputs) {
        if (key.metric != Metric::kWallNanoseconds) continue;
        group.device = key.device;
        group.logging = key.logging;
        group.probes.push_back(key.probe);
      }
      if (!group.probes.empty()) groups.push_back(std::move(group));
    }
  }
  return groups;
}

std::vector<Key> Plan::keys() const {
  std::vector<Key> all;
  std::set<std::string> seen;
  for (const Table& table : tables) {
    for (const Row& row : table.rows) {
      for (const Key& key : row.inputs) {
        if (seen.insert(key.id()).second) all.push_back(key);
      }
    }
  }
  return all;
}

Plan makePlan() {
  Plan plan;
  Builder build(plan);
  for (const Device device : kDevices) {
    for (const Logging logging : kLoggings) {
      addEntryTable(build, Metric::kWallNanoseconds, device, logging, device == Device::kNull);
    }
  }
  for (const Logging logging : kLoggings) {
    addEntryTable(build, Metric::kInstructions, Device::kNull, logging, true);
  }
  addAllocationTable(build);
  addLineTable(build);
  for (const Metric metric : {Metric::kWallNanoseconds, Metric::kInstructions}) {
    for (const Logging logging : kLoggings) addFormattedTable(build, metric, logging);
  }
  for (const Metric metric : {Metric::kWallNanoseconds, Metric::kInstructions}) {
    addMemberTables(build, metric);
    addStringTable(build, metric);
  }
  addCostModel(build, typicalShape());
  addCostModel(build, largeShape());
  addGeneratedTable(build);
  for (size_t t = 0; t < plan.tables.size(); ++t) {
    for (Row& row : plan.tables[t].rows) row.id = std::to_string(t) + "/" + row.label;
  }
  return plan;
}

size_t printFigures(const Plan& plan, const Results& results) {
  size_t holding = 0;
  size_t unmeasured = 0;
  std::vector<std::string> short_;
  for (const Table& table : plan.tables) {
    std::printf("\n== %s ==\n", table.title.c_str());
    std::printf("%-*s", kLabelWidth, "");
    for (const std::string& header : table.inputHeaders) {
      std::printf(" %*s", kValueWidth, header.c_str());
    }
    for (const Column& column : table.columns) {
      std::printf(" %*s", kValueWidth, column.header.c_str());
    }
    const bool hasGoals = !table.rows.empty() && table.rows[0].goal.kind != Goal::Kind::kNone;
    if (hasGoals) std::printf(" %*s  %s", kValueWidth, "goal", "verdict");
    std::printf("\n");
    for (const Row& row : table.rows) {
      std::vector<double> in;
      for (const Key& key : row.inputs) {
        const auto found = results.find(resultId(row, key));
        in.push_back(found == results.end() ? NAN : found->second);
      }
      std::printf("%-*s", kLabelWidth, row.label.c_str());
      for (size_t i = 0; i < table.inputHeaders.size(); ++i) {
        std::printf(" %*s", kValueWidth, formatValue(table.inputFormat, in[i]).c_str());
      }
      double last = NAN;
      for (const Column& column : table.columns) {
        last = column.value(in, row.parameter);
        std::printf(" %*s", kValueWidth, formatValue(column.format, last).c_str());
      }
      const Verdict verdict = verdictOf(row.goal, last);
      if (verdict != Verdict::kNone) {
        std::printf(" %*s  %s", kValueWidth,
                    formatGoal(row.goal, table.columns.back().format).c_str(),
                    verdictText(verdict));
      }
      std::printf("\n");
      if (verdict == Verdict::kHolds) ++holding;
      if (verdict == Verdict::kUnmeasured) ++unmeasured;
      if (verdict == Verdict::kFallsShort) short_.push_back(table.title + ": " + row.label);
    }
    if (!table.note.empty()) std::printf("(%s)\n", table.note.c_str());
  }
  std::printf("\n== Goals: %zu hold, %zu fall short, %zu not measured ==\n", holding, short_.size(),
              unmeasured);
  for (const std::string& which : short_) std::printf("  falls short: %s\n", which.c_str());
  return short_.size();
}

}  // namespace vantrel_bench
