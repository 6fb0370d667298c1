// The example schema's generated functions, C and C++, against the hand-written setter calls
// they stand for: each pair must write the same record, byte for byte, through the real kernel
// path into a capture device, and each record must pass its generated JSON Schema under two real
// validators (python3-jsonschema, and ajv in strict mode), while records that break their
// declaration must fail it. A C
// function's -1 must leave errno EINVAL for refused input and the report's own for a failing
// device (ENOMEM is AllocationFailure_test's).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "edge_events.h"
#include "edge_events.hpp"
#include "gen/ThermalRoundTrips.h"
#include "gen/thermal_c_calls.h"
#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "thermal_events.h"
#include "thermal_events.hpp"
#include "vantrel/ZoEvent.h"

#include <json/json.h>

namespace {

using android::ZoEvent;
using vantrel_test::CaptureTest;
using vantrel_test::DeviceTest;
using vantrel_test::FixedClock;
using vantrel_test::handFanState;
using vantrel_test::handShutdownRequested;
using vantrel_test::handThrottleStarted;
using vantrel_test::handZoneSnapshot;
using vantrel_test::kThermalRoundTrips;
using vantrel_test::RoundTrip;

class GeneratedRoundTrip : public CaptureTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(GeneratedRoundTrip, WritesWhatTheHandWrittenSetterCallsWrite) {
  const FixedClock clock(1700000000);
  const RoundTrip& r = GetParam();
  const ZoEvent hand = r.hand();
  const std::string line = hand.flatten();
  const int expected = static_cast<int>(line.size());
  ASSERT_EQ(hand.report(), expected);
  EXPECT_EQ(r.c(), expected);
  EXPECT_EQ(r.cppStruct(), expected);
  EXPECT_EQ(r.cppPositional(), expected);
  waitForOps(4 * 3);
  EXPECT_THAT(device().writes(), ::testing::ElementsAre(line, line, line, line));
}

INSTANTIATE_TEST_SUITE_P(Example, GeneratedRoundTrip, ::testing::ValuesIn(vantrel_test::kThermalRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCall {
  const char* name;
  int (*call)();
};

void PrintTo(const RefusedCall& r, std::ostream* os) {
  *os << r.name;
}

const RefusedCall kRefusedCalls[] = {
    {"NullRequiredString", c_null_required_string},  {"NullRequiredNested", c_null_required_nested},
    {"NullArrayWithCount", c_null_array_with_count}, {"NullStringInArray", c_null_string_in_array},
    {"NullStringInNested", c_null_string_in_nested},
};

class GeneratedRefusal : public CaptureTest, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(GeneratedRefusal, ReturnsMinusOneWithEinvalAndReportsNothing) {
  errno = 0;
  EXPECT_EQ(GetParam().call(), -1);
  EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
  // Nothing opened the device: an open reaches the capture device before open(2) returns.
  EXPECT_THAT(device().ops(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Example, GeneratedRefusal, ::testing::ValuesIn(kRefusedCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that fails: the generated functions give the report's -1 with the report's own errno,
// the failed open's or write's.
struct DeviceFailure {
  const char* name;
  const char* node;  // the machine's device bound on /dev/zoev, or nullptr: none
  int error;
};

void PrintTo(const DeviceFailure& f, std::ostream* os) {
  *os << f.name;
}

const DeviceFailure kDeviceFailures[] = {
    {"Absent", nullptr, ENOENT},
    {"Full", "full", ENOSPC},
};

class GeneratedDeviceFailure : public DeviceTest,
                               public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(GeneratedDeviceFailure, KeepsTheErrnoOfTheReport) {
  if (GetParam().node != nullptr) vantrel_test::bindDevice(GetParam().node);
  const std::function<int()> calls[] = {
      c_throttle_started, c_zone_snapshot, c_shutdown_requested,
      [] { return thermal::reportFanState(-2, 1500.5F, thermal::FanState::Mode::kFault, "bearing noise"); }};
  for (const auto& call : calls) {
    errno = 0;
    EXPECT_EQ(call(), -1);
    EXPECT_EQ(errno, GetParam().error) << std::strerror(errno);
  }
}

INSTANTIATE_TEST_SUITE_P(Example, GeneratedDeviceFailure, ::testing::ValuesIn(kDeviceFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Nested values with no member set, from tests/gen/data/corners.toml: each arrives as null, as
// putZoEvent of an empty event writes it, and an event without parameters as a null list.
TEST_F(CaptureTest, GeneratedNestedValuesWithNoMemberSetArriveAsNull) {
  const FixedClock clock(1700000000);
  ZoEvent empty(0);
  ZoEvent hand(2);
  hand.putZoEvent("h", empty).putZoEvent("only", empty);
  const std::string line = hand.flatten();
  ASSERT_EQ(line, R"(EventId 2 -t 1700000000 -paraList {"h":null,"only":null})");
  const std::string bare = "EventId 1 -t 1700000000 -paraList null";

  const edge_holder holder{nullptr, nullptr, 0, nullptr, 0, nullptr};
  const edge_marker marker{nullptr, nullptr};
  EXPECT_EQ(edge_report_everything(&holder, nullptr, 0, nullptr, nullptr, 0, &marker),
            static_cast<int>(line.size()));
  EXPECT_EQ(edge::Everything{}.report(), static_cast<int>(line.size()));
  EXPECT_EQ(edge_report_nothing(), static_cast<int>(bare.size()));
  EXPECT_EQ(edge::reportNothing(), static_cast<int>(bare.size()));
  waitForOps(4 * 3);
  EXPECT_THAT(device().writes(), ::testing::ElementsAre(line, line, bare, bare));
}

// Cuts below the library's limit keep whole UTF-8 characters, as the library's own cuts do, in
// every form the generated code cuts: a C string, a C array's element, a C++ string and a C++
// vector's element, and a member of a nested value in an array (tests/gen/data/corners.toml:
// texts and holder's label, max_bytes 5). Text that is no valid UTF-8 is made valid first, as
// the library makes it, each invalid sequence one U+FFFD: the record holds at most 5 bytes.
struct GeneratedCut {
  const char* name;
  std::string input;
  std::string kept;
};

void PrintTo(const GeneratedCut& c, std::ostream* os) {
  *os << c.name;
}

const GeneratedCut kGeneratedCuts[] = {
    {"Within", "ab\xc3\xa9", "ab\xc3\xa9"},
    {"TwoByteAcrossTheLimit", "abcd\xc3\xa9", "abcd"},
    {"ThreeByteAcrossTheLimit", "abc\xe2\x82\xac", "abc"},
    {"FourByteAcrossTheLimit", "ab\xf0\x9f\x98\x80", "ab"},
    {"FourByteEndingAtTheLimit", "a\xf0\x9f\x98\x80z", "a\xf0\x9f\x98\x80"},
    {"AllTwoByte", "\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
    // No valid character across the limit: its replacement, 3 bytes, does not fit either.
    {"OverlongAcross", "abcd\xc0\x80", "abcd"},
    {"SurrogateAcross", "abc\xed\xa0\x80", "abc"},
    {"StrayContinuationBytes", "abc\x80\x80\x80", "abc"},
    {"TruncatedBeforeTheLimit", "abc\xe2\x82z", "abc"},
    // Within the limit, or ending at it: replaced.
    {"InvalidByteWithin", "ab\xff", "ab\xef\xbf\xbd"},
    {"TruncatedWithin", "\xe2\x82", "\xef\xbf\xbd"},
    {"SecondReplacementOverTheLimit", "a\xff\xff" "b", "a\xef\xbf\xbd"},
    {"LeadByteBeforeAscii", "\xc3(", "\xef\xbf\xbd("},
};

class GeneratedUtf8Cut : public CaptureTest, public ::testing::WithParamInterface<GeneratedCut> {};

TEST_P(GeneratedUtf8Cut, KeepsWholeCharactersInEveryForm) {
  const FixedClock clock(1700000000);
  const GeneratedCut& c = GetParam();
  ZoEvent hand(3);
  hand.putString("one", c.kept).putString("many", std::vector<std::string>{c.kept, "x"});
  const std::string line = hand.flatten();
  const auto expected = static_cast<int>(line.size());
  const char* const many[] = {c.input.c_str(), "x"};
  EXPECT_EQ(edge_report_texts(c.input.c_str(), many, 2), expected);
  edge::Texts texts;
  texts.one = c.input;
  texts.many = {c.input, "x"};
  EXPECT_EQ(texts.report(), expected);
  EXPECT_EQ(edge::reportTexts(c.input, {c.input, "x"}), expected);

  // The member of a nested value in an array, from C and C++.
  ZoEvent empty(0);
  ZoEvent labelled(0);
  labelled.putString("label", c.kept);
  std::vector<ZoEvent> held{labelled};
  ZoEvent nested(2);
  nested.putZoEvent("h", empty).putZoEvent("hs", held).putZoEvent("only", empty);
  const std::string nestedLine = nested.flatten();
  const auto nestedExpected = static_cast<int>(nestedLine.size());
  const edge_holder none{nullptr, nullptr, 0, nullptr, 0, nullptr};
  const edge_holder holders[] = {{nullptr, nullptr, 0, nullptr, 0, c.input.c_str()}};
  const edge_marker marker{nullptr, nullptr};
  EXPECT_EQ(edge_report_everything(&none, holders, 1, nullptr, nullptr, 0, &marker),
            nestedExpected);
  edge::Everything everything;
  everything.hs.resize(1);
  everything.hs[0].label = c.input;
  EXPECT_EQ(everything.report(), nestedExpected);
  waitForOps(5 * 3);
  EXPECT_THAT(device().writes(),
              ::testing::ElementsAre(line, line, line, nestedLine, nestedLine));
  // What the records hold is within the declared limit.
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  for (const std::string& text : {line, nestedLine}) {
    const std::string body = text.substr(text.find('{'));
    Json::Value list;
    ASSERT_TRUE(reader->parse(body.data(), body.data() + body.size(), &list, nullptr)) << text;
    const Json::Value& one = text == line ? list["one"] : list["hs"][0]["label"];
    EXPECT_LE(one.asString().size(), 5U) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Corners, GeneratedUtf8Cut, ::testing::ValuesIn(kGeneratedCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// The constants of a nested type's enum, at the ends of int32_t, and the highest id, each of the
// type it stands for, from C and C++ alike.
TEST_F(CaptureTest, GeneratedConstantsKeepTheirValuesAndTypes) {
  static_assert(std::is_same_v<decltype(EDGE_LAST), unsigned int>);
  static_assert(std::is_same_v<decltype(EDGE_MARKER_TONE_LOWEST), int>);
  static_assert(std::is_same_v<std::underlying_type_t<edge::Marker::Tone>, int32_t>);
  const FixedClock clock(1700000000);
  const std::string lowest =
      R"(EventId 4294967295 -t 1700000000 -paraList {"mark":{"tone":-2147483648}})";
  const std::string highest =
      R"(EventId 4294967295 -t 1700000000 -paraList {"mark":{"tone":2147483647}})";

  const int32_t tone = EDGE_MARKER_TONE_LOWEST;
  const edge_marker marker{nullptr, &tone};
  EXPECT_EQ(edge_report_last(&marker), static_cast<int>(lowest.size()));
  edge::Marker mark;
  mark.tone = edge::Marker::Tone::kHighest;
  EXPECT_EQ(edge::reportLast(mark), static_cast<int>(highest.size()));
  waitForOps(2 * 3);
  EXPECT_THAT(device().writes(), ::testing::ElementsAre(lowest, highest));
}

// --- Each record's parameter list against its generated JSON Schema --------------------------

std::string paraList(const std::string& line) {
  const std::string marker = " -paraList ";
  return line.substr(line.find(marker) + marker.size());
}

struct Broken {
  const char* name;
  const char* schema;
  std::function<ZoEvent()> event;
};

// Records that break their declaration as a collection service would meet them.
const Broken kBroken[] = {
    {"LevelAsString", "thermal_throttle_started.schema.json",
     [] {
       ZoEvent event = handThrottleStarted();
       event.putString("level", "high");
       return event;
     }},
    {"MissingRequired", "thermal_throttle_stopped.schema.json",
     [] {
       ZoEvent event(1200102);
       event.putInt("peak_temp_mc", 1);
       return event;
     }},
    {"ModeOutsideEnum", "thermal_fan_state.schema.json",
     [] {
       ZoEvent event = handFanState();
       event.putInt("mode", 7);
       return event;
     }},
    {"ShortOutOfRange", "thermal_fan_state.schema.json",
     [] {
       ZoEvent event = handFanState();
       event.putInt("fan", 40000);
       return event;
     }},
    {"BoolAsTwo", "thermal_throttle_started.schema.json",
     [] {
       ZoEvent event = handThrottleStarted();
       event.putInt("user_visible", 2);
       return event;
     }},
    {"TooManyFanLevels", "thermal_zone_snapshot.schema.json",
     [] {
       ZoEvent event = handZoneSnapshot();
       event.putShort("fan_levels", std::vector<int16_t>{5});
       return event;
     }},
    {"NestedMemberWrongType", "thermal_shutdown_requested.schema.json",
     [] {
       ZoEvent event = handShutdownRequested();
       ZoEvent bad(0);
       bad.putInt("name", 1);
       event.putZoEvent("last_zone", bad);
       return event;
     }},
};

TEST(GeneratedJsonSchema, AcceptsEveryGeneratedRecordAndRefusesBrokenOnes) {
  const FixedClock clock(1700000000);
  // The temporary folder is shared with every other build on the machine: a name of this run's.
  const std::string records =
      ::testing::TempDir() + "generated_records." + std::to_string(getpid()) + ".jsonl";
  {
    std::ofstream out(records);
    for (const RoundTrip& r : kThermalRoundTrips) {
      out << R"({"label":")" << r.name << R"(","schema":")" << r.schema << R"(","valid":true,)"
          << R"("paraList":)" << paraList(r.hand().flatten()) << "}\n";
    }
    for (const Broken& b : kBroken) {
      out << R"({"label":")" << b.name << R"(","schema":")" << b.schema << R"(","valid":false,)"
          << R"("paraList":)" << paraList(b.event().flatten()) << "}\n";
    }
  }
  // Both validators, each compiling every schema of the example first.
  for (const char* validator : {VANTREL_JSONSCHEMA_COMMAND, VANTREL_AJV_COMMAND}) {
    SCOPED_TRACE(validator);
    const std::string command =
        std::string(validator) + " " + VANTREL_SCHEMA_DIR + " " + records + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // Every record was judged: one line each.
    const auto judged = static_cast<size_t>(std::count(output.begin(), output.end(), '\n'));
    EXPECT_EQ(judged, kThermalRoundTrips.size() + std::size(kBroken)) << output;
  }
  std::remove(records.c_str());
}

}  // namespace
