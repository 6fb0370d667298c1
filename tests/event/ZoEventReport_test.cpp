#include <android/log.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "testbench/NoisyErrno.h"
#include "vantrel/ZoEvent.h"

namespace android {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantrel_test::CaptureTest;
using vantrel_test::DeviceTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;
using vantrel_tools::DeviceFaults;
using vantrel_tools::DeviceOp;

// The kernel adds O_LARGEFILE to every open on 64-bit hosts by itself (glibc's own macro is 0
// there), so it is no flag of the library's.
constexpr int kKernelLargeFile = 0100000;

LogLine debug(const std::string& message) {
  return {ANDROID_LOG_DEBUG, "ZoEvent", message};
}
LogLine error(const std::string& message) {
  return {ANDROID_LOG_ERROR, "ZoEvent", message};
}

// The log lines of one report, without the event's own lifecycle lines.
std::vector<LogLine> reportLines(LogCapture& log, const ZoEvent& event, int32_t* result) {
  // Clearing first drops the event's construction line and any earlier flatten. The event is the
  // caller's and still alive when the lines are read, so its destruction line is not among them.
  // The result goes out through the pointer, so callers check it only after this call has run.
  log.clear();
  *result = event.report();
  return log.lines();
}

struct FlattenCase {
  uint32_t id;
  int64_t clock;
  // Null skips setPayload altogether and the list prints as null, whereas the text {} sets an
  // empty object and prints as {}.
  const char* json;  // null: no parameters
  const char* line;
};

void PrintTo(const FlattenCase& c, std::ostream* os) {
  *os << c.line;
}

class ZoEventFlatten : public ::testing::TestWithParam<FlattenCase> {};

TEST_P(ZoEventFlatten, BuildsTheRecordLine) {
  const FlattenCase& c = GetParam();
  const FixedClock clock(c.clock);
  ZoEvent event(c.id);
  if (c.json != nullptr) {
    ASSERT_TRUE(event.setPayload(c.json));
  }
  LogCapture log;
  const std::string line = event.flatten();
  EXPECT_EQ(line, c.line);
  EXPECT_THAT(log.lines(), ElementsAre(debug(std::string("flatten ") + c.line)));
  log.clear();
  // The label with its two spaces is 11 characters, so the substring starts at the first character
  // of the list. For id 7 without parameters it is null. flattenJson must give that same text but,
  // unlike flatten, log nothing.
  EXPECT_EQ(event.flattenJson(), line.substr(line.find(" -paraList ") + 11));
  EXPECT_THAT(log.lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ZoEventFlatten,
    ::testing::Values(FlattenCase{7, 1700000000, nullptr, "EventId 7 -t 1700000000 -paraList null"},
                      FlattenCase{0, 0, "{}", "EventId 0 -t 0 -paraList {}"},
                      FlattenCase{static_cast<uint32_t>(-1), 4294967295, R"({"count":3})",
                                  R"(EventId 4294967295 -t 4294967295 -paraList {"count":3})"},
                      FlattenCase{12, 5, R"({ "b" : [1, 2],  "a" : "x y" })",
                                  R"(EventId 12 -t 5 -paraList {"a":"x y","b":[1,2]})"}));

// For id 7: 8 bytes for "EventId ", 1 for the id, 4 for " -t ", 10 for the time, 11 for the label
// and 4 for null make 38. A trailing NUL or line feed would make it 39.
TEST(ZoEventFlatten, LineOfAnEventWithoutParametersIs38Bytes) {
  const FixedClock clock(1700000000);
  EXPECT_EQ(ZoEvent(7).flatten().size(), 38u);
}

TEST_F(CaptureTest, ReportOpensWriteOnlyWritesTheLineOnceAndCloses) {
  const FixedClock clock(1700000000);
  ZoEvent event(12);
  ASSERT_TRUE(event.setPayload(R"({"a":1})"));
  const std::string line = R"(EventId 12 -t 1700000000 -paraList {"a":1})";
  LogCapture log;
  int32_t result = 0;
  EXPECT_THAT(reportLines(log, event, &result),
              ElementsAre(debug("flatten " + line), debug("report:" + line + " success")));
  EXPECT_EQ(result, static_cast<int32_t>(line.size()));

  const std::vector<DeviceOp> ops = waitForOps(3);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, DeviceOp::Kind::kOpen);
  EXPECT_EQ(ops[0].flags & ~kKernelLargeFile, O_WRONLY);
  EXPECT_EQ(ops[1].kind, DeviceOp::Kind::kWrite);
  EXPECT_EQ(ops[1].bytes, line);  // no line feed, no NUL
  // The descriptor as the caller holds it: close-on-exec, but no append or non-blocking flag.
  // The open the driver saw above carries no trace of it.
  EXPECT_EQ(ops[1].flags & ~kKernelLargeFile, O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(ops[2].kind, DeviceOp::Kind::kRelease);
}

// No clock is fixed here, so the lines match across a change of second only if the event keeps one
// time of its own.
TEST_F(CaptureTest, ReportingTwiceWritesTwoIdenticalLines) {
  const ZoEvent event(3);
  ASSERT_GT(event.report(), 0);
  ASSERT_GT(event.report(), 0);
  // Each report makes three operations, an open, a write and a release, so two reports make 6.
  waitForOps(6);
  const std::vector<std::string> writes = device().writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], writes[1]);
  EXPECT_EQ(writes[0], event.flatten());
}

TEST_F(CaptureTest, ShortWriteIsReportedAsItsCountAndNotCompleted) {
  // The fields are the errno for open, the errno for write, and the count a write answers with; -1
  // in the last means no forced count.
  device().setFaults(DeviceFaults{0, 0, 10});
  const ZoEvent event(3);
  const std::string line = event.flatten();
  LogCapture log;
  int32_t result = 0;
  EXPECT_THAT(reportLines(log, event, &result),
              ElementsAre(debug("flatten " + line), debug("report:" + line + " success")));
  EXPECT_EQ(result, 10);
  waitForOps(3);
  EXPECT_THAT(device().writes(), ElementsAre(line));
}

// A count of 0 must come back as 0, not be turned into the -1 that a failed write gives.
TEST_F(CaptureTest, ZeroCountIsASuccessToo) {
  device().setFaults(DeviceFaults{0, 0, 0});
  const ZoEvent event(3);
  EXPECT_EQ(event.report(), 0);
}

// Every failure: the documented line and -1, the event unchanged, and the next report works.
enum class Failure { kAbsent, kOpenRefused, kWriteFails, kDeviceFull };

struct FailureCase {
  const char* name;
  Failure failure;
  bool opened;  // which of the two ERROR lines
  int error;    // the errno the device's call leaves
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoEventReportFailure : public DeviceTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before a device is set up on top.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    switch (GetParam().failure) {
      case Failure::kAbsent:
        break;
      case Failure::kDeviceFull:
        // Opening the system's full device succeeds and each write to it fails with ENOSPC, which
        // is why this case expects the write's error line.
        vantrel_test::bindDevice("full");
        break;
      case Failure::kOpenRefused:
      case Failure::kWriteFails:
        capture_ = vantrel_tools::CaptureDevice::serve(vantrel_test::kDevicePath, {}, &why);
        ASSERT_NE(capture_, nullptr) << why;
        capture_->setFaults(GetParam().failure == Failure::kOpenRefused
                                ? DeviceFaults{EACCES, 0, -1}
                                : DeviceFaults{0, EIO, -1});
        break;
    }
  }
  void TearDown() override {
    capture_.reset();
    DeviceTest::TearDown();
  }

  std::unique_ptr<vantrel_tools::CaptureDevice> capture_;
};

TEST_P(ZoEventReportFailure, ReturnsMinusOneWithItsErrorLine) {
  ZoEvent event(77);
  ASSERT_TRUE(event.setPayload(R"({"k":"v"})"));
  const std::string line = event.flatten();
  LogCapture log;
  int32_t result = 0;
  const LogLine expected = GetParam().opened ? error("report:" + line + " fail")
                                             : error("report:open zoev fail, " + line);
  EXPECT_THAT(reportLines(log, event, &result), ElementsAre(debug("flatten " + line), expected));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(event.flatten(), line);

  if (GetParam().failure == Failure::kAbsent) {
    struct stat st = {};
    // The path must still not exist: an open that carried O_CREAT would have left a plain file
    // there and hidden the missing device.
    EXPECT_NE(stat(vantrel_test::kDevicePath, &st), 0) << "report created /dev/zoev";
  }
  // Once the device works again the same event goes through.
  capture_.reset();
  std::string why;
  vantrel_tools::removeEventDevice();
  auto working = vantrel_tools::CaptureDevice::serve(vantrel_test::kDevicePath, {}, &why);
  ASSERT_NE(working, nullptr) << why;
  EXPECT_EQ(event.report(), static_cast<int32_t>(line.size()));
  // The open and the write are enough for the check of the bytes; the release may still be on its
  // way.
  ASSERT_TRUE(working->waitForOps(2, 10000));
  EXPECT_EQ(working->writes(), std::vector<std::string>{line});
}

// The event's destruction line is held from cancellation by calls that here leave errno changed
// (NoisyErrno.h), as a successful call may: the report's own errno must outlive them.
TEST_P(ZoEventReportFailure, KeepsTheDevicesErrnoPastTheEventsEnd) {
  const LogCapture log;
  const int callsBefore = vantrel_test::NoisyErrno::calls();
  int afterReport = 0;
  int afterDestruction = 0;
  {
    // Declared outside the event's block, so it is still in force while the event is destroyed,
    // and errno is read before it ends in turn.
    const vantrel_test::NoisyErrno noisy;
    {
      const ZoEvent event(77);
      // Starting from 0 keeps an errno left by an earlier call from passing as the report's own.
      errno = 0;
      ASSERT_EQ(event.report(), -1);
      afterReport = errno;
    }
    afterDestruction = errno;
  }
  EXPECT_EQ(afterReport, GetParam().error) << std::strerror(afterReport);
  EXPECT_EQ(afterDestruction, GetParam().error) << std::strerror(afterDestruction);
  // The destruction line's cancellation hold: off, then back.
  EXPECT_GE(vantrel_test::NoisyErrno::calls() - callsBefore, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ZoEventReportFailure,
    ::testing::Values(FailureCase{"Absent", Failure::kAbsent, false, ENOENT},
                      FailureCase{"OpenRefused", Failure::kOpenRefused, false, EACCES},
                      FailureCase{"WriteFails", Failure::kWriteFails, true, EIO},
                      FailureCase{"DeviceFull", Failure::kDeviceFull, true, ENOSPC}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(DeviceTest, NoDescriptorOutlivesAReport) {
  const ZoEvent event(1);
  // The count is taken once, and 300 reports follow over three device states, so a leak on a
  // single path would show as about 100 extra descriptors.
  const size_t before = vantrel_test::openDescriptorCount();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(event.report(), -1);  // absent
  vantrel_test::bindDevice("full");
  for (int i = 0; i < 100; ++i) EXPECT_EQ(event.report(), -1);  // write fails
  vantrel_test::bindDevice("null");
  for (int i = 0; i < 100; ++i) EXPECT_GT(event.report(), 0);
  EXPECT_EQ(vantrel_test::openDescriptorCount(), before);
}

TEST_F(CaptureTest, EveryOpenIsReleased) {
  const ZoEvent event(1);
  const size_t before = vantrel_test::openDescriptorCount();
  constexpr int kReports = 50;
  for (int i = 0; i < kReports; ++i) EXPECT_GT(event.report(), 0);
  device().setFaults(DeviceFaults{0, EIO, -1});
  for (int i = 0; i < kReports; ++i) EXPECT_EQ(event.report(), -1);
  // A failed write must still be followed by a close, so both halves give three operations a
  // report: 50 * 3 + 50 * 3 = 300.
  const std::vector<DeviceOp> ops = waitForOps(6 * kReports);
  int opens = 0;
  int releases = 0;
  for (const DeviceOp& op : ops) {
    opens += op.kind == DeviceOp::Kind::kOpen;
    releases += op.kind == DeviceOp::Kind::kRelease;
  }
  EXPECT_EQ(opens, 2 * kReports);
  EXPECT_EQ(releases, 2 * kReports);
  EXPECT_EQ(vantrel_test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace android
