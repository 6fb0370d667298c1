/*
 * Checks events through two views: the text flatten() and flattenJson() return, and the lines
 * captured from the log. A FixedClock pins the seconds an event is stamped with, so it has to
 * exist before the event is constructed. A LogCapture is started, or cleared, after the setup
 * whose lines a test doesn't want to count. Payload addresses parsed from those lines show whether
 * two events hold separate payloads, which the flattened text alone could not show.
 */
#include "vantrel/ZoEvent.h"

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"

namespace android {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel_test::FixedClock;
using vantrel_test::format;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;

// The payload address a lifecycle line prints after "paylod=".
const void* payloadIn(const LogLine& line) {
  void* address = nullptr;
  const size_t at = line.message.find("paylod=");
  // A missing marker and an unreadable address both end in a non-fatal failure and a null return,
  // so the calling test runs on and may report further mismatches.
  if (at == std::string::npos ||
      std::sscanf(line.message.c_str() + at, "paylod=%p", &address) != 1) {
    ADD_FAILURE() << "no payload address in \"" << line.message << "\"";
  }
  return address;
}

// Builds the one line expected from copy construction, assignment and copyZoEvent. It is logged at
// info level, while construction and destruction log at debug, and "this" is the receiving event.
LogLine copied(const void* event, const void* payload) {
  return {ANDROID_LOG_INFO, "ZoEvent", format("copyZoEvent: this %p, paylod=%p", event, payload)};
}

// An event without parameters is expected with the list "null", not "{}".
std::string lineOf(uint32_t id, uint32_t seconds, const std::string& list) {
  return "EventId " + std::to_string(id) + " -t " + std::to_string(seconds) + " -paraList " + list;
}

struct ClockCase {
  int64_t seconds;
  long nanoseconds;  // NOLINT(google-runtime-int)
  // The low 32 bits of seconds: 4294967301 is 2^32 + 5, so 5 is stamped.
  uint32_t stamped;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.seconds << "." << c.nanoseconds;
}

class ZoEventTimestamp : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ZoEventTimestamp, KeepsTheLow32BitsOfWholeSeconds) {
  const ClockCase& c = GetParam();
  const FixedClock clock(c.seconds, c.nanoseconds);
  EXPECT_EQ(ZoEvent::getNowSeconds(), c.stamped);
  const ZoEvent event(7);
  EXPECT_EQ(event.flatten(), lineOf(7, c.stamped, "null"));
}

// The rows sit on both sides of the wrap: 4294967295 still fits, and 4294967296 becomes 0. The row
// with 999999999 nanoseconds shows that a fraction is dropped, not rounded up.
INSTANTIATE_TEST_SUITE_P(Clock, ZoEventTimestamp,
                         ::testing::Values(ClockCase{1700000000, 0, 1700000000},
                                           ClockCase{1700000000, 999999999, 1700000000},
                                           ClockCase{4294967295, 0, 4294967295u},
                                           ClockCase{4294967296, 0, 0}, ClockCase{4294967301, 0, 5},
                                           ClockCase{0, 0, 0}));

TEST(ZoEventTimestamp, FailedClockReadStampsZero) {
  const auto clock = FixedClock::failing();
  EXPECT_EQ(ZoEvent::getNowSeconds(), 0u);
  const ZoEvent event(3);
  EXPECT_EQ(event.flatten(), lineOf(3, 0, "null"));
}

// The event lives on the heap so that it outlasts the first clock's scope. The second clock reads
// 1060 while both the event and a copy made under it must still say 1000.
TEST(ZoEventTimestamp, IsTakenAtConstructionOnly) {
  std::unique_ptr<ZoEvent> event;
  {
    const FixedClock clock(1000);
    event = std::make_unique<ZoEvent>(1);
  }
  const FixedClock aMinuteLater(1060);
  EXPECT_EQ(event->flatten(), lineOf(1, 1000, "null"));
  EXPECT_EQ(ZoEvent(*event).flatten(), lineOf(1, 1000, "null"));
}

TEST(ZoEventLifecycle, ConstructionAndDestructionLinesNameTheSameObjects) {
  LogCapture log;
  std::string address;  // text: the event is gone when the lines are compared
  {
    const ZoEvent event(1);
    address = format("%p", static_cast<const void*>(&event));
  }
  const std::vector<LogLine> lines = log.lines();
  // Fatal on a mismatch, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 2u);
  const void* payload = payloadIn(lines[0]);
  EXPECT_NE(payload, nullptr);
  const std::string objects = "this " + address + ", paylod=" + format("%p", payload);
  EXPECT_THAT(lines, ElementsAre(LogLine{ANDROID_LOG_DEBUG, "ZoEvent", "ZoEvent: " + objects},
                                 LogLine{ANDROID_LOG_DEBUG, "ZoEvent", "~ZoEvent: " + objects}));
}

// The first captured line is the source's construction and gives its payload's address. After the
// clear, exactly one line may follow, so copy construction must not log a construction line as
// well.
TEST(ZoEventCopy, CopyConstructionClonesThePayload) {
  const FixedClock clock(1700000000);
  LogCapture log;
  ZoEvent source(42);
  ASSERT_TRUE(source.setPayload(R"({"a":1})"));
  const void* sourcePayload = payloadIn(log.lines()[0]);
  log.clear();

  ZoEvent copy(source);
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  const void* copyPayload = payloadIn(lines[0]);
  EXPECT_EQ(lines[0], copied(&copy, copyPayload));
  EXPECT_NE(copyPayload, sourcePayload);
  EXPECT_EQ(copy.flatten(), source.flatten());

  // Each side is changed in turn and the other read back; with a shared payload, one of the two
  // changes would show through.
  ASSERT_TRUE(copy.setPayload(R"({"b":2})"));
  EXPECT_EQ(source.flattenJson(), R"({"a":1})");
  ASSERT_TRUE(source.setPayload(R"({"c":3})"));
  EXPECT_EQ(copy.flattenJson(), R"({"b":2})");
}

// An rvalue must be copied like any other source: one copy line, and the moved-from event still
// holds its parameters.
TEST(ZoEventCopy, FromAnRvalueCopiesAndLeavesTheSource) {
  LogCapture log;
  ZoEvent source(5);
  ASSERT_TRUE(source.setPayload(R"({"kept":true})"));
  log.clear();
  const ZoEvent target(std::move(source));  // NOLINT(performance-move-const-arg)
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], copied(&target, payloadIn(lines[0])));
  EXPECT_EQ(source.flattenJson(), R"({"kept":true})");  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(target.flatten(), source.flatten());
}

TEST(ZoEventAssign, ReplacesIdTimestampAndParameters) {
  std::unique_ptr<ZoEvent> source;
  {
    const FixedClock clock(100);
    source = std::make_unique<ZoEvent>(9);
    ASSERT_TRUE(source->setPayload(R"({"new":1})"));
  }
  const FixedClock clock(200);
  ZoEvent target(8);
  // The target starts with two keys, neither of them in the source, so an assignment that merged
  // instead of replacing would leave "old" or "older" in the result.
  ASSERT_TRUE(target.setPayload(R"({"old":1,"older":2})"));
  LogCapture log;
  ZoEvent& result = (target = *source);
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], copied(&target, payloadIn(lines[0])));
  EXPECT_EQ(&result, &target);
  EXPECT_EQ(target.flatten(), lineOf(9, 100, R"({"new":1})"));
}

TEST(ZoEventAssign, FromATemporaryCopiesThenTheTemporaryDies) {
  ZoEvent target(1);
  LogCapture log;
  // The temporary is destroyed at the end of this statement, so its destruction line is already
  // captured when the log is read: construction, copy, destruction.
  target = ZoEvent(2);
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  const void* temporary = payloadIn(lines[0]);
  const void* clone = payloadIn(lines[1]);
  EXPECT_EQ(lines[1], copied(&target, clone));
  EXPECT_NE(clone, temporary);
  EXPECT_EQ(lines[2].message.rfind("~ZoEvent: this ", 0), 0u) << lines[2].message;
  // The temporary dies with the payload it was built with, so the assignment neither took nor
  // swapped it.
  EXPECT_EQ(payloadIn(lines[2]), temporary);
  // No clock is fixed here, so only the text before the seconds is compared.
  EXPECT_EQ(target.flatten().rfind("EventId 2 -t ", 0), 0u);
}

// Covers three ways to copy an event onto itself: lvalue assignment, rvalue assignment and a
// direct copyZoEvent call. None may log a copy line or alter the event.
TEST(ZoEventAssign, SelfAssignmentAndSelfCopyChangeAndLogNothing) {
  ZoEvent event(4);
  ASSERT_TRUE(event.setPayload(R"({"a":1})"));
  const std::string before = event.flatten();
  LogCapture log;
  ZoEvent& alias = event;
  EXPECT_EQ(&(event = alias), &event);
  EXPECT_EQ(&(event = std::move(alias)), &event);  // NOLINT(performance-move-const-arg)
  event.copyZoEvent(event);
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_EQ(event.flatten(), before);
}

TEST(ZoEventSetPayload, ReturnsWhatThePayloadDecidedAndLogsNothingOfItsOwn) {
  const FixedClock clock(1700000000);
  ZoEvent event(12);
  LogCapture log;
  EXPECT_TRUE(event.setPayload(R"({"a":1})"));
  EXPECT_THAT(log.lines(), IsEmpty());
  // An array is refused with false and an error line, yet the text is kept: flatten() afterwards
  // prints [1,2] as the list in place of the earlier object.
  EXPECT_FALSE(event.setPayload("[1,2]"));
  EXPECT_THAT(log.lines(),
              ElementsAre(LogLine{ANDROID_LOG_ERROR, "ZoEvent", "json invalid, [1,2]"}));
  EXPECT_EQ(event.flatten(), lineOf(12, 1700000000, "[1,2]"));
}

}  // namespace
}  // namespace android
