// A reporting thread that is cancelled, through every entry point: with the request pending at
// the call, and while the report is blocked in the device's open or write. The thread must end
// as cancelled, the process must live on, and nothing of the report may stay behind: no
// descriptor, no event (the sanitizer and valgrind runs check the memory).

#include <android/log.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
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

using vantrel_test::DeviceTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;
using vantrel_tools::CaptureDevice;
using vantrel_tools::DeviceOptions;

constexpr int kId = 31;
constexpr char kLine[] = R"(EventId 31 -t 1700000000 -paraList {"n":1,"s":"x"})";

enum class Moment { kPendingAtCall, kBlockedInOpen, kBlockedInWrite };

struct MomentCase {
  const char* name;
  Moment moment;
};

constexpr MomentCase kMoments[] = {
    {"PendingAtCall", Moment::kPendingAtCall},
    {"BlockedInOpen", Moment::kBlockedInOpen},
    {"BlockedInWrite", Moment::kBlockedInWrite},
};

void PrintTo(const MomentCase& c, std::ostream* os) {
  *os << c.name;
}

// Where the device's serving thread holds a request until the test lets it go.
class Gate {
 public:
  void holdHere() {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

struct Job {
  vantrel_test::Entry entry;
  bool cancelFirst;
};

// The thread's result when it was not cancelled: a value no cancelled thread gives.
int gReturned = 0;

void* reportingThread(void* arg) {
  const Job* job = static_cast<const Job*>(arg);
  if (job->cancelFirst) {
    // The request is made while cancellation is off, so it is pending when the call begins.
    int previous = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    pthread_cancel(pthread_self());
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
  }
  vantrel_test::sendThrough(job->entry, kId, 1, "x");
  return &gReturned;
}

size_t linesStartingWith(const std::vector<LogLine>& lines, const std::string& prefix) {
  size_t count = 0;
  for (const LogLine& line : lines) count += line.message.rfind(prefix, 0) == 0;
  return count;
}

class Cancellation
    : public DeviceTest,
      public ::testing::WithParamInterface<std::tuple<vantrel_test::EntryCase, MomentCase>> {};

TEST_P(Cancellation, EndsTheThreadAsCancelledAndReleasesEverything) {
  const vantrel_test::Entry entry = std::get<0>(GetParam()).entry;
  const Moment moment = std::get<1>(GetParam()).moment;
  const FixedClock clock(1700000000);
  Gate gate;
  DeviceOptions options;
  if (moment == Moment::kBlockedInOpen) options.onOpen = [&gate] { gate.holdHere(); };
  if (moment == Moment::kBlockedInWrite) {
    options.onWrite = [&gate](const std::string&, int64_t) { gate.holdHere(); };
  }
  std::string why;
  const std::unique_ptr<CaptureDevice> device =
      CaptureDevice::serve(vantrel_test::kDevicePath, options, &why);
  ASSERT_NE(device, nullptr) << why;

  const size_t descriptors = vantrel_test::openDescriptorCount();
  const LogCapture log;
  Job job{entry, moment == Moment::kPendingAtCall};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, reportingThread, &job), 0);
  if (moment != Moment::kPendingAtCall) {
    gate.waitUntilHeld();
    ASSERT_EQ(pthread_cancel(thread), 0);
    gate.release();
  }
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, PTHREAD_CANCELED);

  EXPECT_EQ(vantrel_test::openDescriptorCount(), descriptors) << "a descriptor was left open";
  const std::vector<LogLine> lines = log.lines();
  EXPECT_EQ(linesStartingWith(lines, "ZoEvent: this "), 1u);
  EXPECT_EQ(linesStartingWith(lines, "~ZoEvent: this "), 1u) << "the event was not released";
  if (moment == Moment::kPendingAtCall) {
    EXPECT_TRUE(device->ops().empty()) << "a cancelled call reached the device";
  } else {
    // A report the device holds is let finish: a cancellation takes effect once it is closed.
    EXPECT_TRUE(device->waitForOps(3, 10000));
    EXPECT_EQ(device->writes(), std::vector<std::string>{kLine});
  }
}

INSTANTIATE_TEST_SUITE_P(
    EntriesAndMoments, Cancellation,
    ::testing::Combine(::testing::ValuesIn(vantrel_test::kEntries), ::testing::ValuesIn(kMoments)),
    [](const ::testing::TestParamInfo<std::tuple<vantrel_test::EntryCase, MomentCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The event's destruction line, when liblog writes it, passes through a cancellation point of
// its logger (stderr's write), and an unwind out of a destructor terminates the process. A
// request pending as an event is destroyed must wait for the caller's next cancellation point.
void* destroyingThread(void* /*unused*/) {
  int previous = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
  auto event = std::make_unique<ZoEvent>(kId);
  pthread_cancel(pthread_self());
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
  event.reset();
  pthread_testcancel();
  return &gReturned;
}

TEST(CancellationInDestructor, WaitsUntilTheLineIsWritten) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int savedStderr = dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_EQ(dup2(pipeFds[1], STDERR_FILENO), STDERR_FILENO);
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);

  pthread_t thread;
  void* result = nullptr;
  const bool started = pthread_create(&thread, nullptr, destroyingThread, nullptr) == 0;
  if (started) pthread_join(thread, &result);

  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  close(pipeFds[1]);
  std::string written;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
    written.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  ASSERT_TRUE(started);
  EXPECT_EQ(result, PTHREAD_CANCELED);
  EXPECT_NE(written.find("~ZoEvent: this "), std::string::npos) << written;
}

}  // namespace
}  // namespace android
