// The formatted send: the format walk and its two forms, the variadic one and the va_list one.

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "api/VariadicCall.h"
#include "api/send_event_c.h"
#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/send_event.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel_test::callSendEventVantrelF;
using vantrel_test::CaptureTest;
using vantrel_test::FixedClock;
using vantrel_test::FormatArg;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;

using Sender = int (*)(int, const char*, ...);

constexpr int64_t kSeconds = 1700000000;

std::string lineWith(const std::string& list, const std::string& id = "1") {
  return "EventId " + id + " -t " + std::to_string(kSeconds) + " -paraList " + list;
}

LogLine warn(const std::string& message) {
  return {ANDROID_LOG_WARN, "Vantrel", message};
}

const std::string k40(40, 'k');
const std::string v200(200, 'v');
const std::string k31(31, 'k');
const std::string v126(126, 'v');

// A case calls the sender itself, so that each keeps its own argument types. `list` is the
// expected parameter list when the call reports, empty when it must not; then `warning` is the
// expected WARN line.
struct FormatCase {
  const char* name;
  std::function<int(Sender)> call;
  std::string list;
  std::string warning;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

const FormatCase kCases[] = {
    {"IntValue", [](Sender s) { return s(1, "%s%d", "count", 5); }, R"({"count":5})", ""},
    {"OrdinaryTextIsSkipped", [](Sender s) { return s(1, "count=%s, value=%d", "count", 5); },
     R"({"count":5})", ""},
    {"StringValue", [](Sender s) { return s(1, "%s%s", "name", "abc"); }, R"({"name":"abc"})", ""},
    {"ShortFrom40000", [](Sender s) { return s(1, "%s%u", "v", 40000); }, R"({"v":-25536})", ""},
    {"ShortFrom65535", [](Sender s) { return s(1, "%s%u", "v", 65535); }, R"({"v":-1})", ""},
    {"ShortFrom70000", [](Sender s) { return s(1, "%s%u", "v", 70000); }, R"({"v":4464})", ""},
    {"FloatValue", [](Sender s) { return s(1, "%s%f", "pi", 3.14159); }, R"({"pi":3.14})", ""},
    // Beyond a float's range: an infinity once narrowed, written as null rather than 1e+9999.
    {"FloatOverflowIsNull", [](Sender s) { return s(1, "%s%f%s%f", "a", 1e300, "b", -1e300); },
     R"({"a":null,"b":null})", ""},
    {"AllFour",
     [](Sender s) { return s(1, "%s%s%s%d%s%u%s%f", "s", "x", "d", -7, "u", 1, "f", 0.1); },
     R"({"d":-7,"f":0.1,"s":"x","u":1})", ""},
    {"EmptyFormat", [](Sender s) { return s(1, ""); }, "null", ""},
    {"NoConversion", [](Sender s) { return s(1, "just text"); }, "null", ""},
    {"PendingKeyDropped", [](Sender s) { return s(1, "%s%d%s", "a", 1, "b"); }, R"({"a":1})", ""},
    {"SameKeyKeepsLater", [](Sender s) { return s(1, "%s%d%s%d", "k", 1, "k", 2); }, R"({"k":2})",
     ""},
    {"LongKeyAndValueCut", [](Sender s) { return s(1, "%s%s", k40.c_str(), v200.c_str()); },
     "{\"" + std::string(32, 'k') + "\":\"" + std::string(128, 'v') + "\"}", ""},
    // The cuts keep whole UTF-8 characters: "é" across byte 32 of the key, "€" across byte 128.
    {"CutsKeepWholeCharacters",
     [](Sender s) {
       return s(1, "%s%s", (k31 + "\xc3\xa9").c_str(), (v126 + "\xe2\x82\xac").c_str());
     },
     "{\"" + std::string(31, 'k') + "\":\"" + std::string(126, 'v') + "\"}", ""},
    {"ValueWithoutKey", [](Sender s) { return s(1, "%d", 5); }, "", "d not invaild, must be s"},
    {"UnsupportedValue", [](Sender s) { return s(1, "%s%x", "k", 1); }, "", "x not support"},
    {"FailureAfterStoredPair", [](Sender s) { return s(1, "%s%d%s%q", "a", 1, "b"); }, "",
     "q not support"},
    {"SecondStringIsTheValue", [](Sender s) { return s(1, "%s%s%d", "a", "b", 1); }, "",
     "d not invaild, must be s"},
    {"PercentWithoutKey", [](Sender s) { return s(1, "%%"); }, "", "% not invaild, must be s"},
    {"PercentWithKey", [](Sender s) { return s(1, "%s%%", "k"); }, "", "% not support"},
    // A trailing '%' takes the terminating NUL as its letter; "%c" with a NUL ends the message
    // there, so liblog is handed an empty line.
    {"TrailingPercentWithoutKey", [](Sender s) { return s(1, "%s%d%", "a", 1); }, "", ""},
    {"TrailingPercentWithKey", [](Sender s) { return s(1, "%s%", "a"); }, "", ""},
    {"WidthIsALetter", [](Sender s) { return s(1, "%5d", 1); }, "", "5 not invaild, must be s"},
    {"LengthModifierIsALetter", [](Sender s) { return s(1, "%s%ld", "k", 1L); }, "",
     "l not support"},
    {"CaseMatters", [](Sender s) { return s(1, "%S", "k"); }, "", "S not invaild, must be s"},
    {"NullFormat", [](Sender s) { return s(1, nullptr); }, "", "format is null, not reported"},
    {"NullKey", [](Sender s) { return s(1, "%s%d", nullptr, 1); }, "", "key is null, not reported"},
    {"NullKeyAtTheEnd", [](Sender s) { return s(1, "%s", nullptr); }, "",
     "key is null, not reported"},
    {"NullStringValue",
     [](Sender s) { return s(1, "%s%s%d", "k", static_cast<const char*>(nullptr), 1); }, "",
     "string value is null, not reported"},
};

// Both forms: the variadic entry itself, and a C caller's own wrapper over the va_list form.
struct Form {
  const char* name;
  Sender sender;
};

void PrintTo(const Form& f, std::ostream* os) {
  *os << f.name;
}

class FormattedSend : public CaptureTest,
                      public ::testing::WithParamInterface<std::tuple<Form, FormatCase>> {};

TEST_P(FormattedSend, StoresThePairsOrRefusesWithOneWarning) {
  const auto& [form, c] = GetParam();
  const FixedClock clock(kSeconds);
  LogCapture log;
  errno = 0;
  const int result = c.call(form.sender);
  const int error = errno;
  const std::vector<LogLine> lines = log.lines();
  if (!c.list.empty()) {
    const std::string line = lineWith(c.list);
    EXPECT_EQ(result, static_cast<int>(line.size()));
    waitForOps(3);
    EXPECT_THAT(device().writes(), ElementsAre(line));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(
                           ::testing::Field(&LogLine::priority, ANDROID_LOG_WARN))));
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EINVAL);
    // The local event is built before the format is read and destroyed after the warning.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message.rfind("ZoEvent: this ", 0), 0u) << lines[0].message;
    EXPECT_EQ(lines[1], warn(c.warning));
    EXPECT_EQ(lines[2].message, "~" + lines[0].message);
    EXPECT_THAT(device().ops(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, FormattedSend,
                         ::testing::Combine(::testing::Values(Form{"Variadic", sendEventVantrelF},
                                                              Form{"VaList", c_send_formatted_v}),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

TEST_F(CaptureTest, FormattedSendFromCCarriesPromotedShortAndFloat) {
  const FixedClock clock(kSeconds);
  EXPECT_GT(c_send_typical(-1), 0);
  waitForOps(3);
  EXPECT_THAT(device().writes(),
              ElementsAre(lineWith(R"({"count":3,"name":"c caller","ratio":0.25,"small":7})",
                                   "4294967295")));
}

TEST_F(CaptureTest, NothingIsReadPastTheTerminatingNul) {
  // The bytes after the NUL would make a valid pair; the walk must stop at the NUL.
  const char format[] = "%s%d%\0%s%d";
  LogCapture log;
  EXPECT_EQ(sendEventVantrelF(1, format, "a", 1, "b", 2), -1);
  EXPECT_THAT(log.lines(), ::testing::Contains(warn("")));
  EXPECT_THAT(device().ops(), IsEmpty());
}

// 300 pairs: the first 257 are kept, and all 600 arguments are read. The argument after them
// proves the last: it is read as the next key, and a null there must be reported as such.
TEST_F(CaptureTest, ThreeHundredPairsKeepTheFirst257AndReadEveryArgument) {
  const FixedClock clock(kSeconds);
  std::string format;
  std::vector<std::string> keys;
  std::vector<FormatArg> args;
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
  for (int i = 0; i < 300; ++i) {
    format += "%s%d";
    args.emplace_back(keys[static_cast<size_t>(i)].c_str());
    args.emplace_back(i);
  }
  const int result = callSendEventVantrelF(1, format.c_str(), args);
  std::string list = "{";
  std::vector<std::string> sorted(keys.begin(), keys.begin() + 257);
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& k : sorted) {
    list += (list.size() > 1 ? ",\"" : "\"") + k + "\":" + k.substr(1);
  }
  list += "}";
  EXPECT_EQ(result, static_cast<int>(lineWith(list).size()));
  waitForOps(3);
  EXPECT_THAT(device().writes(), ElementsAre(lineWith(list)));

  LogCapture log;
  args.emplace_back(static_cast<const char*>(nullptr));
  EXPECT_EQ(callSendEventVantrelF(1, (format + "%s").c_str(), args), -1);
  EXPECT_THAT(log.lines(), ::testing::Contains(warn("key is null, not reported")));
}

}  // namespace
