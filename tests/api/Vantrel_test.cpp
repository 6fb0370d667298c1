/*
 * Sends events through the one-call entry points and checks each outcome from four sides: the
 * return value, errno, the log lines and what the device received. The parameterized suites put
 * three JSON entry points through the same assertions, so they must agree on success, refusal and
 * a failed open; plain tests cover null text and an event the caller owns. A fixed clock makes the
 * expected record exact, and a log capture has to exist before the send whose lines it collects.
 * Tests that expect writes first wait for the device's operations to arrive.
 */
#include "vantrel/Vantrel.h"

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "api/send_event_c.h"
#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/send_event.h"

namespace android {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel_test::CaptureTest;
using vantrel_test::DeviceTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;

bool startsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix gives false: compare clamps the count to what is there, and the
  // lengths then differ.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The two one-call forms that take JSON text, run the same way.
struct JsonForm {
  // Becomes the last part of the generated test name, so it must be unique in the table and hold
  // only letters and digits.
  const char* name;
  // The two C forms pass c_str(), so they see the text only up to its first NUL.
  std::function<int(int, const std::string&)> send;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonForm.
void PrintTo(const JsonForm& f, std::ostream* os) {
  *os << f.name;
}

const JsonForm kJsonForms[] = {
    {"Vantrel", [](int id, const std::string& json) { return Vantrel::sendEvent(id, json); }},
    {"C", [](int id, const std::string& json) { return sendEventVantrel(id, json.c_str()); }},
    {"CompiledAsC", [](int id, const std::string& json) { return c_send_json(id, json.c_str()); }},
};

class OneCallSend : public CaptureTest, public ::testing::WithParamInterface<JsonForm> {};

TEST_P(OneCallSend, ReportsTheTextAndLogsTheLifecycleInOrder) {
  const FixedClock clock(1700000000);
  LogCapture log;
  const std::string line = R"(EventId 12 -t 1700000000 -paraList {"a":1})";
  EXPECT_EQ(GetParam().send(12, R"({"a":1})"), static_cast<int>(line.size()));
  const std::vector<LogLine> lines = log.lines();
  // Fatal on a mismatch, because the indexing below needs all four lines. The event's destruction
  // is among them, as it happens before the send returns.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_DEBUG);
  EXPECT_TRUE(startsWith(lines[0].message, "ZoEvent: this ")) << lines[0].message;
  EXPECT_EQ(lines[1], (LogLine{ANDROID_LOG_DEBUG, "ZoEvent", "flatten " + line}));
  EXPECT_EQ(lines[2], (LogLine{ANDROID_LOG_DEBUG, "ZoEvent", "report:" + line + " success"}));
  // The destruction line names the event and payload the construction line named.
  EXPECT_EQ(lines[3], (LogLine{ANDROID_LOG_DEBUG, "ZoEvent", "~" + lines[0].message}));
  // Each successful send makes three device operations; the last test waits for nine after three
  // sends.
  waitForOps(3);
  EXPECT_THAT(device().writes(), ElementsAre(line));
}

TEST_P(OneCallSend, AcceptsTheEmptyObjectAndCarriesAllIdBits) {
  const FixedClock clock(5);
  // The id is written as unsigned 32 bits, so -1 appears as 4294967295.
  EXPECT_GT(GetParam().send(-1, "{}"), 0);
  waitForOps(3);
  EXPECT_THAT(device().writes(), ElementsAre("EventId 4294967295 -t 5 -paraList {}"));
}

struct Refusal {
  const char* name;
  std::string text;
  // True for valid JSON whose top level is not an object; it selects which reason the first ERROR
  // line must give.
  bool parses;
};

const Refusal kRefusals[] = {
    {"Array", "[1,2]", true},
    {"Number", "3", true},
    {"Empty", "", false},
    {"Malformed", "{\"a\":", false},
};

TEST_P(OneCallSend, RefusedTextIsLoggedTwiceAndNeverReachesTheDevice) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    // A new capture for each text keeps the indexes below starting at that send's construction
    // line.
    LogCapture log;
    // Cleared each time, so that EINVAL left by the previous text cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(GetParam().send(3, refusal.text), -1);
    EXPECT_EQ(errno, EINVAL);
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[1].tag, "ZoEvent");
    const std::string reason = refusal.parses ? "json invalid, " + refusal.text
                                              : "convert " + refusal.text + " to json fail, ";
    EXPECT_TRUE(startsWith(lines[1].message, reason)) << lines[1].message;
    EXPECT_EQ(lines[2], (LogLine{ANDROID_LOG_ERROR, "Vantrel", "event invalid " + refusal.text}));
    EXPECT_TRUE(startsWith(lines[3].message, "~ZoEvent: this ")) << lines[3].message;
  }
  // Checked once after the loop: a single operation from any of the refusals fails it.
  EXPECT_THAT(device().ops(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Forms, OneCallSend, ::testing::ValuesIn(kJsonForms),
                         [](const auto& info) { return std::string(info.param.name); });

class OneCallSendNoDevice : public DeviceTest, public ::testing::WithParamInterface<JsonForm> {};

TEST_P(OneCallSendNoDevice, ValidTextGivesMinusOneAndTheOpenError) {
  const FixedClock clock(9);
  LogCapture log;
  errno = 0;
  EXPECT_EQ(GetParam().send(1, R"({"a":1})"), -1);
  // The failure is logged after the open, so errno has to survive that logging to reach the
  // caller.
  EXPECT_EQ(errno, ENOENT) << "the open's own errno";
  EXPECT_THAT(log.lines(), ::testing::Contains(LogLine{
                               ANDROID_LOG_ERROR, "ZoEvent",
                               R"(report:open zoev fail, EventId 1 -t 9 -paraList {"a":1})"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, OneCallSendNoDevice, ::testing::ValuesIn(kJsonForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, NullTextIsRefusedWithOneLineAndNothingReported) {
  LogCapture log;
  errno = 0;
  EXPECT_EQ(sendEventVantrel(1, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(c_send_json(1, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  const LogLine missing{ANDROID_LOG_ERROR, "Vantrel", "event text missing (null), not reported"};
  // The match is exact: with null text no event is built, so there are no construction or
  // destruction lines.
  EXPECT_THAT(log.lines(), ElementsAre(missing, missing));
  EXPECT_THAT(device().ops(), IsEmpty());
}

TEST_F(CaptureTest, SendingACallersEventReportsItAsItStands) {
  const FixedClock clock(77);
  ZoEvent event(8);
  event.putInt("n", 1);
  // Starts after the event is built, which keeps the construction line out of the exact match
  // below.
  LogCapture log;
  EXPECT_GT(Vantrel::sendEvent(event), 0);
  EXPECT_GT(Vantrel::sendEvent(event), 0);
  // Nothing but the report itself: no copy, no construction or destruction.
  const LogLine flatten{ANDROID_LOG_DEBUG, "ZoEvent",
                        R"(flatten EventId 8 -t 77 -paraList {"n":1})"};
  const LogLine success{ANDROID_LOG_DEBUG, "ZoEvent",
                        R"(report:EventId 8 -t 77 -paraList {"n":1} success)"};
  EXPECT_THAT(log.lines(), ElementsAre(flatten, success, flatten, success));
  // Sending leaves the event usable: the third record carries both values, with "m" first because
  // keys are written in sorted order.
  event.putInt("m", 2);
  EXPECT_GT(Vantrel::sendEvent(event), 0);
  waitForOps(9);
  EXPECT_THAT(device().writes(), ElementsAre(R"(EventId 8 -t 77 -paraList {"n":1})",
                                             R"(EventId 8 -t 77 -paraList {"n":1})",
                                             R"(EventId 8 -t 77 -paraList {"m":2,"n":1})"));
}

}  // namespace
}  // namespace android
