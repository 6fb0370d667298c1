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
#include "testbench/EntryPoints.h"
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

// Every thread reports {"n": n, "s": "t<thread>"}; the entry point shows in the id.
uint32_t idOf(vantrel_test::Entry entry) {
  return 100 + static_cast<uint32_t>(entry);
}

std::string nameOf(int thread) {
  return "t" + std::to_string(thread);
}

// One reporting thread: its entry point, its number, and the result of each of its calls.
struct Reporter {
  vantrel_test::Entry entry;
  int thread;
  std::vector<int> results;
};

void reportAll(Reporter* reporter) {
  const uint32_t id = idOf(reporter->entry);
  const std::string name = nameOf(reporter->thread);
  // The event of its own that the thread fills anew and reports again for every record, where
  // it reports events.
  ZoEvent own(id);
  for (int n = 0; n < kReportsPerThread; ++n) {
    reporter->results.push_back(vantrel_test::sendThrough(reporter->entry, id, n, name, own));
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
  for (const vantrel_test::EntryCase& c : vantrel_test::kEntries) {
    for (int i = 0; i < kThreadsPerEntry; ++i) {
      reporters.push_back({c.entry, static_cast<int>(reporters.size()), {}});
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
      expected.push_back(
          vantrel_test::lineThrough(idOf(reporter.entry), kSeconds, n, nameOf(reporter.thread)));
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
