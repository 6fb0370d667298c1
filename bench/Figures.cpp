/*
 * Builds the plan of benchmark tables and measures nothing itself. makePlan calls one add function
 * per figure; each asks the Builder for probes by name, opens a table and adds rows that point at
 * those probes, so one probe can serve rows of several tables. The figures are closures in the
 * columns that pick a row's inputs by position, which ties three things together: a table's input
 * names, the order of probes in its rows and the indices in its columns. A goal applies to the
 * last column, so the order of columns matters too. Benchmark names are filled in at the end, once
 * all rows exist.
 */
#include "Figures.h"

#include <json/value.h>
#include <vantrel/Vantrel.h>
#include <vantrel/ZoEvent.h>
#include <vantrel/send_event.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "Events.h"
#include "Formatted.h"
#include "Generated.h"
#include "Minimum.h"
#include "Reader.h"

namespace vantrel_bench {

namespace {

constexpr double kWallGoal = 1.10;              // a library report against its minimum, wall time
constexpr double kInstructionGoal = 1.02;       // the same in instructions
constexpr double kEventInstructionGoal = 1.01;  // and of the empty, typical and large events
constexpr double kAllocationGoal = 2;           // allocations a report may add to its minimum's
constexpr double kGrowthGoal = 1.5;             // per-member cost at 257 members against at 16
constexpr double kFormattedGoal = 1.10;         // the formatted send against the same setters
constexpr double kGeneratedGoal = 1.02;         // a generated function against its setter calls
constexpr double kReaderGoal = 0.10;            // vantrel-read per record against a report

// The enumerator values index the name list in entryName, so a new entry or a change of order has
// to be made in both places.
enum class Entry { kSendEventVantrel, kVantrelSendEvent, kSetters, kFormatted };
// The order matches the list of side names in Builder::report, which is indexed by these values.
enum class Side { kFloor, kMinimum, kLibrary };

constexpr Entry kEntries[] = {Entry::kSendEventVantrel, Entry::kVantrelSendEvent, Entry::kSetters,
                              Entry::kFormatted};
// The entries of the tables that vary the member count or the string length; sendEventVantrel is
// left out of those.
constexpr Entry kScalingEntries[] = {Entry::kVantrelSendEvent, Entry::kSetters, Entry::kFormatted};
constexpr Logging kLoggings[] = {Logging::kDefault, Logging::kDiscarded};

// These names end up in probe names and row labels, so two entries with one name would share a
// probe and one would be measured as the other.
const char* entryName(Entry entry) {
  constexpr const char* kNames[] = {"sendEventVantrel", "Vantrel::sendEvent", "setters+report",
                                    "sendEventVantrelF"};
  return kNames[static_cast<int>(entry)];
}

// Indexed by the value of the metric, so the titles keep the order of Metric in Figures.h.
const char* metricTitle(Metric metric) {
  constexpr const char* kTitles[] = {"Wall time per report", "Instructions per report (callgrind)",
                                     "Heap allocations per report"};
  return kTitles[static_cast<int>(metric)];
}

// The tail of a table title that states the conditions of the measurement.
std::string where(Device device, Logging logging) {
  return std::string(device == Device::kNull ? "/dev/zoev on /dev/null"
                                             : "/dev/zoev served by the stand-in") +
         (logging == Logging::kDefault ? ", liblog at its default level"
                                       : ", every message formatted, then discarded");
}

// The large event of an entry point: the format language has no vectors.
const Event& largeOf(Entry entry) {
  // The scalar large event also has 257 members, so the large rows of different entries have equal
  // member counts but not equal contents.
  return entry == Entry::kFormatted ? largeScalarEvent() : largeEvent();
}

// The second argument matters only for instructions; with any other metric the result is the wall
// goal. Allocation tables therefore don't come here but set kAllocationGoal directly.
double goalOf(Metric metric, double instructionGoal = kInstructionGoal) {
  return metric == Metric::kInstructions ? instructionGoal : kWallGoal;
}

// A denominator of zero or less gives NaN instead of an infinite or negative ratio. That can
// happen in the growth columns, where the denominator is itself a difference of two measurements.
double ratio(double numerator, double denominator) {
  return denominator > 0 ? numerator / denominator : NAN;
}

// Subtracting the empty report removes the fixed cost of a report. With 2600 at 16 members and
// 1000 for the empty report, the cost is (2600 - 1000) / 16 = 100 per member.
double perMember(double atCount, double empty, double count) {
  return (atCount - empty) / count;
}

// The two numbers are positions in the row's inputs, not values. They are captured by copy because
// the column is evaluated long after this call has returned.
Column ratioOf(std::string name, size_t numerator, size_t denominator) {
  return {std::move(name), Format::kRatio, [=](const std::vector<double>& in, double) {
            return ratio(in[numerator], in[denominator]);
          }};
}

// Takes the second input less the first, so the baseline has to come first in the row: a minimum
// of 7 and a library of 9 give 2, which still meets an allocation goal of at most 2.
Column differenceOf(std::string name, Format format) {
  return {std::move(name), format,
          [](const std::vector<double>& in, double) { return in[1] - in[0]; }};
}

// One report of `event` through `entry` by `side`, returning what the report returned. The floor
// opens /dev/zoev, writes the event's record line as the setters render it and closes it.
std::function<int()> reportOf(Entry entry, Side side, const Event& event) {
  // Except for the floor, the functions returned below hold the event by reference, so it has to
  // outlive the plan. The events from Events.h come as references and can be passed on directly; a
  // local event could not.
  const int id = static_cast<int>(event.id);
  // The line is rendered once, here, and kept in the closure, so that a run costs the device write
  // and no rendering. The entry plays no part in the floor.
  if (side == Side::kFloor) {
    android::ZoEvent filled(event.id);
    fillEvent(filled, event);
    return [line = filled.flatten()] { return floorReport(line); };
  }
  const bool library = side == Side::kLibrary;
  switch (entry) {
    case Entry::kSendEventVantrel:
      if (library) return [&event, id] { return sendEventVantrel(id, event.json.c_str()); };
      return [&event, id] { return minimumJsonText(id, event.json.c_str()); };
    case Entry::kVantrelSendEvent:
      if (library) return [&event, id] { return android::Vantrel::sendEvent(id, event.json); };
      return [&event, id] { return minimumJsonString(id, event.json); };
    case Entry::kSetters:
      // The ZoEvent is built and filled inside the closure, so each run pays for construction and
      // setters as well as for the report.
      if (library) {
        return [&event] {
          android::ZoEvent filled(event.id);
          fillEvent(filled, event);
          return static_cast<int>(filled.report());
        };
      }
      return [&event] { return minimumSetters(event); };
    // Leaves the switch because both sides of the formatted send first need the call with the
    // right number of arguments.
    case Entry::kFormatted:
      break;
  }
  // formattedCall has instantiations for 0, 1, 4, 5, 16, 64 and 257 members only; a new count in
  // kMemberCounts needs one there too. The format has to be checked as well: the vector event has
  // 257 members, so it would find a call, but its empty format shows that its values don't fit the
  // argument types. Only an event without members may have an empty format.
  const FormattedCall call = formattedCall(event.members.size());
  if (call == nullptr || (event.format.empty() && !event.members.empty())) {
    std::fprintf(stderr, "vantrel_bench: no formatted call for the event %s\n", event.name.c_str());
    std::abort();
  }
  // Library and minimum go through the same instantiation, so unpacking the arguments costs both
  // sides the same.
  if (library) return [&event, call] { return call(sendEventVantrelF, event); };
  return [&event, call] { return call(minimumFormatted, event); };
}

// Adds probes and tables to a plan it doesn't own; the plan has to outlive the builder.
class Builder {
 public:
  explicit Builder(Plan& plan) : plan_(plan) {}

  // The floor's name leaves the entry out, so that all entries share one floor per event, such as
  // "floor/" and the event's name. The other sides are named by entry, event and side, for example
  // "setters+report/.../library".
  const Probe* report(Entry entry, Side side, const Event& event) {
    constexpr const char* kSides[] = {"floor", "minimum", "library"};
    const std::string name = side == Side::kFloor
                                 ? "floor/" + event.name
                                 : std::string(entryName(entry)) + "/" + event.name + "/" +
                                       kSides[static_cast<int>(side)];
    return probe(
        name, [&] { return reportOf(entry, side, event); }, event.large);
  }

  // `make` runs only for a name the plan does not hold yet.
  template <typename Make>
  const Probe* probe(const std::string& name, const Make& make, bool large) {
    // The name is the whole key. If it is already there, the stored probe is returned and both
    // `make` and `large` are ignored, so a name has to say everything that sets the work apart,
    // including the event where the work depends on it.
    auto found = plan_.probes.find(name);
    if (found == plan_.probes.end()) {
      found = plan_.probes.emplace(name, Probe{name, make(), large}).first;
    }
    return &found->second;
  }

  // The returned reference stays good while further tables are added, because the plan keeps them
  // in a deque. The functions that fill two tables side by side depend on that. Without a goal
  // argument the table gets Kind::kNone.
  Table& table(const std::string& id, std::string title, Metric metric, Logging logging,
               std::vector<std::string> inputs, size_t shown, std::vector<Column> columns,
               Goal goal = {}, Device device = Device::kNull) {
    Table& added = plan_.tables.emplace_back();
    added.id = id;
    added.title = std::move(title);
    added.metric = metric;
    added.device = device;
    added.logging = logging;
    added.inputs = std::move(inputs);
    added.shownInputs = shown;
    added.columns = std::move(columns);
    added.goal = goal;
    return added;
  }

 private:
  Plan& plan_;
};

// Gives every input the logging of the table, and takes the probes in the order of the table's
// input names, since the columns find them by position. The parameter reaches the columns as their
// second argument.
void addRow(Table& table, std::string label, const std::vector<const Probe*>& probes,
            double parameter = 0) {
  Row row{std::move(label), {}, parameter};
  for (const Probe* probe : probes) row.inputs.push_back({probe, table.logging});
  table.rows.push_back(std::move(row));
}

// For example, kInstructions with "members" gives "instructions-members". The prefixes follow the
// order of Metric.
std::string id(Metric metric, const std::string& what) {
  constexpr const char* kIds[] = {"wall", "instructions", "allocations"};
  return std::string(kIds[static_cast<int>(metric)]) + "-" + what;
}

// Floor, minimum and library of every entry point and event: the main figure. callgrind counts
// no kernel instructions, so a floor's count is only its system calls' user-space side, and a
// ratio to it says nothing.
void addEntryTable(Builder& build, Metric metric, Device device, Logging logging) {
  // Inputs are floor 0, minimum 1 and library 2. The ratio to the floor is inserted in front so
  // that lib/min remains the last column, the one the goal judges.
  std::vector<Column> columns = {ratioOf("lib/min", 2, 1)};
  if (metric == Metric::kWallNanoseconds) {
    columns.insert(columns.begin(), ratioOf("min/floor", 1, 0));
  }
  Table& table =
      build.table(id(metric, std::string(deviceName(device)) + "-" + loggingName(logging)),
                  std::string(metricTitle(metric)) + " - " + where(device, logging), metric,
                  logging, {"floor", "minimum", "library"}, 3, columns,
                  {Goal::Kind::kAtMost, goalOf(metric, kEventInstructionGoal)}, device);
  for (const Entry entry : kEntries) {
    std::vector<const Event*> events = {&typicalEvent()};
    if (device == Device::kNull) events = {&emptyEvent(), &typicalEvent(), &largeOf(entry)};
    for (const Event* event : events) {
      addRow(
          table, std::string(entryName(entry)) + " " + event->name,
          {build.report(entry, Side::kFloor, *event), build.report(entry, Side::kMinimum, *event),
           build.report(entry, Side::kLibrary, *event)});
    }
  }
}

// Fills two tables: what the library allocates beyond its minimum for each entry, and what
// flatten() allocates beyond flattenJson().
void addAllocationTables(Builder& build) {
  const Metric metric = Metric::kAllocations;
  Table& table = build.table(
      "allocations",
      std::string(metricTitle(metric)) + " - " + where(Device::kNull, Logging::kDefault), metric,
      Logging::kDefault, {"minimum", "library"}, 2, {differenceOf("lib-min", Format::kSignedCount)},
      {Goal::Kind::kAtMost, kAllocationGoal});
  for (const Entry entry : kEntries) {
    for (const Event* event : {&emptyEvent(), &typicalEvent(), &largeOf(entry)}) {
      addRow(table, std::string(entryName(entry)) + " " + event->name,
             {build.report(entry, Side::kMinimum, *event),
              build.report(entry, Side::kLibrary, *event)});
    }
  }
  // flatten() against flattenJson() of one event: what building the line itself allocates.
  Table& line = build.table("allocations-line",
                            "Allocations of the record line itself: flatten() less flattenJson()",
                            metric, Logging::kDefault, {"flattenJson", "flatten"}, 2,
                            {differenceOf("line", Format::kCount)}, {Goal::Kind::kExactly, 1});
  // Both large events are here, since no entry point is involved and the setters can fill either.
  for (const Event* event : {&emptyEvent(), &typicalEvent(), &largeEvent(), &largeScalarEvent()}) {
    // The probes run after this loop has ended, so their closures share ownership of the event. It
    // is filled once, which keeps the allocations of the setters out of both counts.
    auto filled = std::make_shared<android::ZoEvent>(event->id);
    fillEvent(*filled, *event);
    // Takes either render method as a member pointer, so both probes differ only in the method
    // called. The size is returned because a run has to yield an int, and a negative one would
    // count as a failed report.
    const auto sizeOf = [filled](std::string (android::ZoEvent::*render)() const) {
      return [filled, render] { return static_cast<int>(((*filled).*render)().size()); };
    };
    // flattenJson comes first because the column subtracts the first input from the second; the
    // goal asks for a difference of exactly 1.
    addRow(
        line, event->name,
        {build.probe(
             "flattenJson/" + event->name, [&] { return sizeOf(&android::ZoEvent::flattenJson); },
             false),
         build.probe(
             "flatten/" + event->name, [&] { return sizeOf(&android::ZoEvent::flatten); }, false)});
  }
}

// Both inputs are library reports, unlike in the entry tables: the setters are the baseline and
// the mandated minimum plays no part.
void addFormattedTable(Builder& build, Metric metric, Logging logging) {
  Table& table =
      build.table(id(metric, std::string("formatted-") + loggingName(logging)),
                  std::string("Formatted send against the same members set through the setters, ") +
                      metricTitle(metric) + " - " + where(Device::kNull, logging),
                  metric, logging, {"setters", "formatted"}, 2, {ratioOf("F/setters", 1, 0)},
                  {Goal::Kind::kAtMost, kFormattedGoal});
  // The scalar large event is used for the setters as well, although they could take vectors, so
  // that both inputs report the same members.
  for (const Event* event : {&emptyEvent(), &typicalEvent(), &largeScalarEvent()}) {
    addRow(table, event->name,
           {build.report(Entry::kSetters, Side::kLibrary, *event),
            build.report(Entry::kFormatted, Side::kLibrary, *event)});
  }
}

// The report against its member count, and whether its cost per member stays flat. The floor
// only in wall time, where it means something.
void addMemberTables(Builder& build, Metric metric) {
  const Format format =
      metric == Metric::kInstructions ? Format::kInstructions : Format::kNanoseconds;
  const bool wall = metric == Metric::kWallNanoseconds;
  // In wall time the floor is input 0 and moves everything else up by one. From `at` on the order
  // is minimum, library, empty minimum, empty library, and the columns below count from there.
  const size_t at = wall ? 1 : 0;  // where the minimum is among the inputs
  std::vector<std::string> inputs = {"minimum", "library", "min empty", "lib empty"};
  if (wall) inputs.insert(inputs.begin(), "floor");
  // `side` is 0 for the minimum and 1 for the library, and the matching empty report lies two
  // places further on. In wall time the library's cost is thus (in[2] - in[4]) / n, with n the
  // member count taken from the row's parameter.
  const auto perMemberOf = [format, at](std::string name, size_t side) {
    return Column{std::move(name), format, [at, side](const std::vector<double>& in, double n) {
                    return perMember(in[at + side], in[at + side + 2], n);
                  }};
  };
  // Showing `at` + 2 inputs prints the floor, if present, the minimum and the library; the two
  // empty reports are measured only for the per-member columns.
  Table& table = build.table(
      id(metric, "members"),
      std::string(metricTitle(metric)) + " against the member count - " +
          where(Device::kNull, Logging::kDefault),
      metric, Logging::kDefault, inputs, at + 2,
      {perMemberOf("min/member", 0), perMemberOf("lib/member", 1), ratioOf("lib/min", at + 1, at)},
      {Goal::Kind::kAtMost, goalOf(metric)});
  table.note = "per member: (the report of n members - the empty report) / n";

  // The member count is fixed per column here, because a row of the growth table holds reports of
  // both 16 and 257 members and has no single parameter.
  const auto cost = [format](std::string name, size_t value, size_t empty, double n) {
    return Column{std::move(name), format, [=](const std::vector<double>& in, double) {
                    return perMember(in[value], in[empty], n);
                  }};
  };
  // `empty` is the position of one side's empty report, followed by its reports at 16 and at 257
  // members. With 1000, 2600 and 31840 the costs per member are 100 and 120, so the growth is 1.2,
  // within the goal of 1.5.
  const auto growth = [](std::string name, size_t empty) {
    return Column{std::move(name), Format::kRatio, [empty](const std::vector<double>& in, double) {
                    return ratio(perMember(in[empty + 2], in[empty], 257),
                                 perMember(in[empty + 1], in[empty], 16));
                  }};
  };
  // No raw input is shown, only the computed columns. The goal falls on the library's growth, and
  // the minimum's growth stands beside it for comparison.
  Table& flat =
      build.table(id(metric, "growth"),
                  std::string("Linear growth: per-member cost at 257 members against at 16, ") +
                      metricTitle(metric),
                  metric, Logging::kDefault,
                  {"min empty", "min 16", "min 257", "lib empty", "lib 16", "lib 257"}, 0,
                  {cost("min@16", 1, 0, 16), cost("min@257", 2, 0, 257), growth("min 257/16", 0),
                   cost("lib@16", 4, 3, 16), cost("lib@257", 5, 3, 257), growth("lib 257/16", 3)},
                  {Goal::Kind::kAtMost, kGrowthGoal});

  // One pass fills both tables: a row per member count in the first, a single row per entry in the
  // second.
  for (const Entry entry : kScalingEntries) {
    const auto minimum = [&](const Event& event) {
      return build.report(entry, Side::kMinimum, event);
    };
    const auto library = [&](const Event& event) {
      return build.report(entry, Side::kLibrary, event);
    };
    for (const size_t count : kMemberCounts) {
      const Event& event = membersEvent(count);
      // The empty reports are the same two probes for every count, found again by name.
      std::vector<const Probe*> probes = {minimum(event), library(event), minimum(emptyEvent()),
                                          library(emptyEvent())};
      // Goes to the front, matching the floor inserted at the front of the input names.
      if (wall) probes.insert(probes.begin(), build.report(entry, Side::kFloor, event));
      addRow(table, std::string(entryName(entry)) + " " + event.name, probes,
             static_cast<double>(count));
    }
    // Three minimum reports, then three library reports, as the indices 0 and 3 given to the
    // growth columns expect. 16 and 257 are both in kMemberCounts, so these probes exist already.
    addRow(flat, entryName(entry),
           {minimum(emptyEvent()), minimum(membersEvent(16)), minimum(membersEvent(257)),
            library(emptyEvent()), library(membersEvent(16)), library(membersEvent(257))});
  }
}

// Compares each length with the shortest one and with the minimum. The library's 16-byte report is
// the third input of every row, measured but not shown; in the 16-byte row itself it is the same
// probe as the library input.
void addStringTable(Builder& build, Metric metric) {
  Table& table = build.table(id(metric, "strings"),
                             std::string(metricTitle(metric)) + " against the string length - " +
                                 where(Device::kNull, Logging::kDefault),
                             metric, Logging::kDefault, {"minimum", "library", "lib 16 bytes"}, 2,
                             {ratioOf("lib/16 bytes", 1, 2), ratioOf("lib/min", 1, 0)},
                             {Goal::Kind::kAtMost, goalOf(metric)});
  table.note = "one string member; the setters and the formatted send cut it to 128 bytes";
  for (const Entry entry : kScalingEntries) {
    for (const size_t length : kStringLengths) {
      const Event& event = stringEvent(length);
      addRow(
          table, std::string(entryName(entry)) + " " + event.name,
          {build.report(entry, Side::kMinimum, event), build.report(entry, Side::kLibrary, event),
           build.report(entry, Side::kLibrary, stringEvent(kStringLengths[0]))});
    }
  }
}

// Reports per second of several threads reporting at once, each as fast as it can.
void addThreadTable(Builder& build) {
  const Entry entry = Entry::kVantrelSendEvent;
  const Event& event = typicalEvent();
  // Rates: the minimum's against the library's is the library's time against the minimum's.
  Table& table =
      build.table(id(Metric::kWallNanoseconds, "threads"),
                  std::string("Reports per second against threads, ") + entryName(entry) + " " +
                      event.name + " - " + where(Device::kNull, Logging::kDefault),
                  Metric::kWallNanoseconds, Logging::kDefault, {"floor", "minimum", "library"}, 3,
                  {ratioOf("lib/min", 1, 2)});
  table.threaded = true;
  table.note =
      "each thread reports floor, minimum and library in turn; a rate is the reports of "
      "all threads over the time each thread spent in them";
  // hardware_concurrency() may return 0 when the count is unknown; the loop below would then never
  // reach its end, so at least 1 is taken.
  const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  // Doubles the thread count but caps it at the number of cores, so the last row always uses them
  // all: 1, 2, 4, 6 with six cores. The break inside the loop is the only way out.
  for (int threads = 1;; threads = std::min(2 * threads, cores)) {
    addRow(table, std::to_string(threads) + (threads == 1 ? " thread" : " threads"),
           {build.report(entry, Side::kFloor, event), build.report(entry, Side::kMinimum, event),
            build.report(entry, Side::kLibrary, event)},
           threads);
    if (threads == cores) break;
  }
}

// The instructions of each mandated step of one report, against the whole minimum of its road.
void addCostModel(Builder& build, const Event& event) {
  // Each row measures one step under both loggings, inputs 0 and 1, and the minimum of its road
  // under both, inputs 2 and 3. Each share therefore divides values taken under the same logging.
  Table& table = build.table(
      "instructions-cost-" + event.name,
      "Cost model: the mandated steps of one " + event.name + " report, in instructions " +
          "(callgrind), /dev/zoev on /dev/null",
      Metric::kInstructions, Logging::kDefault,
      {"default log", "discarded", "minimum default", "minimum discarded"}, 2,
      {{"share", Format::kPercent,
        [](const std::vector<double>& in, double) { return 100 * ratio(in[0], in[2]); }},
       {"share discarded", Format::kPercent,
        [](const std::vector<double>& in, double) { return 100 * ratio(in[1], in[3]); }}});
  table.note =
      "share: of the whole minimum of the road; callgrind counts no kernel instructions, so "
      "open, write and close show only their user-space side";
  // The document, its JSON text and the line are prepared once and shared with the closures, which
  // outlive this function. Each step then starts from ready input and doesn't count the work of
  // the steps before it.
  auto document = std::make_shared<Json::Value>();
  fillDocument(*document, event);
  auto list = std::make_shared<std::string>(compactJson(*document));
  auto line = std::make_shared<std::string>(step::buildLine(event.id, 0, *list));
  // A reference to the event's own text, so the parse step can capture it by reference and still
  // use it after this function has returned.
  const std::string& json = event.json;
  // Added to the names of the steps that depend on the event. The steps without it, clock, reader
  // and writer, become one probe shared by both cost models.
  const std::string of = "/" + event.name;
  const std::vector<std::pair<const char*, Probe>> jsonSteps = {
      {"clock read", {"step/clock", [] { return static_cast<int>(step::readClock() & 1); }}},
      {"CharReaderBuilder + newCharReader", {"step/reader", [] { return step::newReader(); }}},
      {"  ... + parse + object check",
       {"step/parse" + of,
        [&json] {
          Json::Value root;
          return static_cast<int>(step::parse(json, &root));
        }}},
      {"StreamWriterBuilder + 2 settings", {"step/writer", [] { return step::newWriter(); }}},
      {"  ... + writeString",
       {"step/render" + of,
        [document] { return static_cast<int>(compactJson(*document).size()); }}},
      {"the line, built once",
       {"step/line" + of,
        [list, &event] { return static_cast<int>(step::buildLine(event.id, 0, *list).size()); }}},
      {"the 4 log calls", {"step/log" + of, [line] { return step::logLines(*line); }}},
      {"open + write + close", {"step/device" + of, [line] { return floorReport(*line); }}},
  };
  // Only the step particular to the setters is listed; the steps already under the json road are
  // not measured again.
  const std::vector<std::pair<const char*, Probe>> setterSteps = {
      {"member assignments and appends", {"step/assign" + of, [&event] {
                                            Json::Value root;
                                            fillDocument(root, event);
                                            return static_cast<int>(root.size());
                                          }}}};
  // Rows are pushed directly rather than through addRow, which would give all four inputs the one
  // logging of the table.
  const auto addRoad = [&](const char* road, Entry entry,
                           const std::vector<std::pair<const char*, Probe>>& steps) {
    const Probe* minimum = build.report(entry, Side::kMinimum, event);
    const auto add = [&](const std::string& label, const Probe* probe) {
      table.rows.push_back({std::string(road) + ": " + label,
                            {{probe, Logging::kDefault},
                             {probe, Logging::kDiscarded},
                             {minimum, Logging::kDefault},
                             {minimum, Logging::kDiscarded}}});
    };
    for (const auto& step : steps) {
      // The step list is local, so the probe in the plan takes a copy of the function. It also
      // takes `large` from the event; a step shared by both events keeps the flag of the event
      // that came first.
      const Probe& made = step.second;
      add(step.first, build.probe(
                          made.name, [&] { return made.run; }, event.large));
    }
    // Here the step and the whole are the same probe, which makes this the 100 percent row. The
    // library's row after it can exceed that.
    add("the whole minimum", minimum);
    add(std::string("the library, ") + entryName(entry),
        build.report(entry, Side::kLibrary, event));
  };
  addRoad("json", Entry::kVantrelSendEvent, jsonSteps);
  addRoad("setters", Entry::kSetters, setterSteps);
}

// A function vantrel-gen generated against the same setter calls written by hand.
void addGeneratedTable(Builder& build) {
  const Metric metric = Metric::kInstructions;
  Table& table =
      build.table(id(metric, "generated"),
                  std::string("Generated report functions against the same setter "
                              "calls by hand, ") +
                      metricTitle(metric) + " - " + where(Device::kNull, Logging::kDefault),
                  metric, Logging::kDefault, {"by hand", "generated"}, 2,
                  {ratioOf("gen/hand", 1, 0)}, {Goal::Kind::kAtMost, kGeneratedGoal});
  table.note = "the events of examples/events/thermal.toml, with the same values passed alike";
  // Both functions are copied into the plan, so the probes don't depend on the pair once the loop
  // moves on.
  for (const GeneratedPair& pair : generatedPairs()) {
    addRow(table, pair.name,
           {build.probe(
                "hand/" + pair.name, [&] { return pair.handWritten; }, false),
            build.probe(
                "generated/" + pair.name, [&] { return pair.generated; }, false)});
  }
}

// What vantrel-read spends per record it takes, against what the library spends to write it.
void addReaderTable(Builder& build) {
  // The goal of 0.10 means that reading a record may cost at most a tenth of writing it: 2000
  // instructions against 20000 just meet it.
  const Metric metric = Metric::kInstructions;
  const Event& event = typicalEvent();
  const Entry entry = Entry::kVantrelSendEvent;
  Table& table =
      build.table(id(metric, "reader"),
                  std::string("vantrel-read per record against the library's report of it, ") +
                      metricTitle(metric) + " - " + where(Device::kNull, Logging::kDefault),
                  metric, Logging::kDefault, {"library", "reader"}, 2, {ratioOf("read/lib", 1, 0)},
                  {Goal::Kind::kAtMost, kReaderGoal});
  table.note = std::string("the ") + event.name + " event as " + entryName(entry) +
               " writes it; the reader's side once read(2) returned: filters, check and the line, "
               "written out 64 KiB at a time";
  // Built once from the typical event's id and JSON text, the same text the library side reports,
  // so both inputs concern one record.
  const std::string line = step::buildLine(event.id, 1798104600, event.json);
  // Written by hand to fit the typical event: its id, and five required params, two strings, an
  // int, a short and a float. If the members of that event change, this text has to change with
  // them.
  const std::string declaration =
      R"({"id":)" + std::to_string(event.id) +
      R"(,"name":"typical","description":"","reserved_params":[],"params":[)"
      R"({"name":"attempt","type":"int","required":true,"description":""},)"
      R"({"name":"level","type":"short","required":true,"description":""},)"
      R"({"name":"reason","type":"string","required":true,"description":""},)"
      R"({"name":"source","type":"string","required":true,"description":""},)"
      R"({"name":"temp","type":"float","required":true,"description":""}]})";
  const Probe* library = build.report(entry, Side::kLibrary, event);
  const std::pair<const char*, ReaderOutput> outputs[] = {
      {"plain", ReaderOutput::kPlain},
      {"--json", ReaderOutput::kJson},
      {"--json --schema", ReaderOutput::kJsonSchema},
  };
  // The library's report is the same probe in all three rows; only the output mode of the reader
  // varies. `output` is captured through an initializer because C++17 doesn't let a lambda capture
  // a structured binding directly.
  for (const auto& [label, output] : outputs) {
    addRow(table, label,
           {library,
            build.probe(
                std::string("reader/") + label,
                [&, output = output] { return readerProbe(output, line, declaration); }, false)});
  }
}

}  // namespace

// Part of the entry tables' ids, and through them of the benchmark names.
const char* deviceName(Device device) {
  return device == Device::kNull ? "null" : "stand-in";
}

const char* loggingName(Logging logging) {
  return logging == Logging::kDefault ? "default" : "discarded";
}

// Tables keep the order of the calls below. Wall times cover both devices, while the other metrics
// are planned on /dev/null only.
Plan makePlan() {
  Plan plan;
  Builder build(plan);
  for (const Device device : {Device::kNull, Device::kStandIn}) {
    for (const Logging logging : kLoggings) {
      addEntryTable(build, Metric::kWallNanoseconds, device, logging);
    }
  }
  for (const Logging logging : kLoggings) {
    addEntryTable(build, Metric::kInstructions, Device::kNull, logging);
  }
  addAllocationTables(build);
  for (const Metric metric : {Metric::kWallNanoseconds, Metric::kInstructions}) {
    for (const Logging logging : kLoggings) addFormattedTable(build, metric, logging);
  }
  for (const Metric metric : {Metric::kWallNanoseconds, Metric::kInstructions}) {
    addMemberTables(build, metric);
    addStringTable(build, metric);
  }
  addThreadTable(build);
  addCostModel(build, typicalEvent());
  addCostModel(build, largeEvent());
  addGeneratedTable(build);
  addReaderTable(build);
  // Done last because a benchmark's name needs the finished label and table id, for example
  // "instructions-growth/setters+report". Rows pushed by the cost model get their names here as
  // well.
  for (Table& table : plan.tables) {
    for (Row& row : table.rows) row.benchmark = table.id + "/" + row.label;
  }
  // The rows hold pointers into plan.probes. Returning the local either builds it in place or
  // moves it, and moving a map keeps its nodes where they are, so the pointers stay valid. A
  // copied Plan would still point at the probes of its source.
  return plan;
}

}  // namespace vantrel_bench
