// Reports from several threads at once: each thread reports events of its own through every
// entry point while the others do the same. Every record must reach the device whole, in one
// write of its own, and every call must see its own result. Built and run under ThreadSanitizer
// too, where a data race anywhere on these paths fails the run.

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/send_event.h"

namespace android {
namespace {

using ::testing::UnorderedElementsAreArray;
using vantrel_test::CaptureTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;
using vantrel_tools::DeviceOp;

constexpr int64_t kSeconds = 1700000000;
constexpr int kThreadsPerEntry = 2;
constexpr int kReportsPerThread = 100;

enum class Entry { kJsonText, kFormat, kOwnEvent, kObjectJson };
constexpr Entry kEntries[] = {Entry::kJsonText, Entry::kFormat, Entry::kOwnEvent,
                              Entry::kObjectJson};

// The line thread `thread` writes for its report number `n`; the entry point shows in the id.
std::string lineOf(int entry, int thread, int n) {
  return "EventId " + std::to_string(entry) + " -t " + std::to_string(kSeconds) +
         " -paraList {\"n\":" + std::to_string(n) + ",\"thread\":" + std::to_string(thread) + "}";
}

// One reporting thread: its entry point, its number, and the result of each of its calls.
struct Reporter {
  Entry entry;
  int thread;
  std::vector<int> results;
};

void reportAll(Reporter* reporter) {
  const int id = static_cast<int>(reporter->entry);
  const int thread = reporter->thread;
  // The event of its own that this thread fills anew and reports again for every record.
  ZoEvent own(static_cast<uint32_t>(id));
  for (int n = 0; n < kReportsPerThread; ++n) {
    const std::string json =
        "{\"thread\":" + std::to_string(thread) + ",\"n\":" + std::to_string(n) + "}";
    switch (reporter->entry) {
      case Entry::kJsonText:
        reporter->results.push_back(sendEventVantrel(id, json.c_str()));
        break;
      case Entry::kFormat:
        reporter->results.push_back(sendEventVantrelF(id, "%s%d%s%d", "thread", thread, "n", n));
        break;
      case Entry::kOwnEvent:
        own.putInt("thread", thread).putInt("n", n);
        reporter->results.push_back(Vantrel::sendEvent(own));
        break;
      case Entry::kObjectJson:
        reporter->results.push_back(Vantrel::sendEvent(id, json));
        break;
    }
  }
}

bool isSuccessLine(const LogLine& line) {
  const std::string suffix = " success";
  return line.priority == ANDROID_LOG_DEBUG && line.message.rfind("report:", 0) == 0 &&
         line.message.size() > suffix.size() &&
         line.message.compare(line.message.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST_F(CaptureTest, ConcurrentReportsArriveWholeOneWriteEach) {
  const FixedClock clock(kSeconds);
  LogCapture log;  // the log hook is called from every reporting thread
  std::vector<Reporter> reporters;
  for (const Entry entry : kEntries) {
    for (int i = 0; i < kThreadsPerEntry; ++i) {
      reporters.push_back({entry, static_cast<int>(reporters.size()), {}});
    }
  }
  std::vector<std::thread> threads;
  threads.reserve(reporters.size());
  for (Reporter& reporter : reporters) threads.emplace_back(reportAll, &reporter);
  for (std::thread& t : threads) t.join();

  std::vector<std::string> expected;
  for (const Reporter& reporter : reporters) {
    SCOPED_TRACE("thread " + std::to_string(reporter.thread));
    ASSERT_EQ(reporter.results.size(), static_cast<size_t>(kReportsPerThread));
    for (int n = 0; n < kReportsPerThread; ++n) {
      expected.push_back(lineOf(static_cast<int>(reporter.entry), reporter.thread, n));
      EXPECT_EQ(reporter.results[static_cast<size_t>(n)], static_cast<int>(expected.back().size()));
    }
  }
  const auto reports = static_cast<long>(expected.size());  // NOLINT(google-runtime-int)
  const std::vector<DeviceOp> ops = waitForOps(3 * expected.size());
  EXPECT_THAT(device().writes(), UnorderedElementsAreArray(expected));
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const DeviceOp& op) { return op.kind == DeviceOp::Kind::kOpen; }),
            reports);
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const DeviceOp& op) { return op.kind == DeviceOp::Kind::kRelease; }),
            reports);

  // Each report logged its own success line, and nothing logged a warning or an error.
  const std::vector<LogLine> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isSuccessLine), reports);
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const LogLine& line) { return line.priority >= ANDROID_LOG_WARN; }));
}

}  // namespace
}  // namespace android
