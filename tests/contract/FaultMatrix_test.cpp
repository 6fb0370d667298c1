// Every way the device can fail, through every entry point: the documented result and log line,
// no descriptor left open, and once the device works again the same report goes through
// unchanged. The stand-in's death is real: it runs in a child process that is SIGKILLed, so the
// kernel aborts its FUSE connection exactly as it would for a driver daemon that dies.

#include <android/log.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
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

using ::testing::ElementsAre;
using vantrel_test::DeviceTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;
using vantrel_tools::CaptureDevice;
using vantrel_tools::DeviceFaults;
using vantrel_tools::DeviceOptions;

constexpr int kId = 21;
constexpr int64_t kSeconds = 1700000000;
// Every entry point reports the same parameters, so every one writes this line.
constexpr char kLine[] = R"(EventId 21 -t 1700000000 -paraList {"n":1,"s":"x"})";
constexpr int32_t kShortCount = 10;

// A capture device served by a child process, which can be killed as a driver's daemon dies:
// without a chance to unmount or answer what it was serving.
class StandInProcess {
 public:
  // With `dieOnWrite` the child SIGKILLs itself while the first write waits for its answer.
  static std::unique_ptr<StandInProcess> start(bool dieOnWrite) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return nullptr;
    const pid_t child = fork();
    if (child < 0) return nullptr;
    if (child == 0) {
      close(ready[0]);
      DeviceOptions options;
      if (dieOnWrite) options.onWrite = [](const std::string&, int64_t) { raise(SIGKILL); };
      std::string why;
      const std::unique_ptr<CaptureDevice> device =
          CaptureDevice::serve(vantrel_test::kDevicePath, options, &why);
      const char status = device != nullptr ? 'y' : 'n';
      if (write(ready[1], &status, 1) != 1 || device == nullptr) _exit(1);
      for (;;) pause();  // serving, until killed
    }
    close(ready[1]);
    char status = 'n';
    const bool served = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
    auto process = std::unique_ptr<StandInProcess>(new StandInProcess(child));
    return served ? std::move(process) : nullptr;
  }

  ~StandInProcess() { kill(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // SIGKILLs the child, if it still lives, and reaps it. Its connection is aborted by the time
  // this returns: the kernel closes a dying process's descriptors before it can be reaped.
  void kill() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }

 private:
  explicit StandInProcess(pid_t child) : child_(child) {}
  pid_t child_;
};

enum class Fault {
  kAbsent,
  kOpenRefused,
  kWriteFails,
  kDeviceFull,
  kShortWrite,
  kStandInKilled,
  kStandInKilledMidWrite
};
enum class Outcome { kOpenFails, kWriteFails, kShortCount };

struct FaultCase {
  const char* name;
  Fault fault;
  Outcome outcome;
  int error;  // errno after the -1: the failed open's or write's own
};

constexpr FaultCase kFaults[] = {
    {"Absent", Fault::kAbsent, Outcome::kOpenFails, ENOENT},
    {"OpenRefusedEACCES", Fault::kOpenRefused, Outcome::kOpenFails, EACCES},
    {"WriteFailsEIO", Fault::kWriteFails, Outcome::kWriteFails, EIO},
    {"DeviceFullENOSPC", Fault::kDeviceFull, Outcome::kWriteFails, ENOSPC},
    {"ShortWrite", Fault::kShortWrite, Outcome::kShortCount, 0},
    {"StandInKilled", Fault::kStandInKilled, Outcome::kOpenFails, ENOTCONN},
    {"StandInKilledMidWrite", Fault::kStandInKilledMidWrite, Outcome::kWriteFails, ECONNABORTED},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// The log lines of a report without the lifecycle lines of the entry point's own event.
std::vector<LogLine> reportLines(const LogCapture& log) {
  std::vector<LogLine> lines;
  for (const LogLine& line : log.lines()) {
    if (line.message.rfind("ZoEvent: this ", 0) == 0) continue;
    if (line.message.rfind("~ZoEvent: this ", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

LogLine zoEvent(int priority, const std::string& message) {
  return {priority, "ZoEvent", message};
}

class FaultMatrix
    : public DeviceTest,
      public ::testing::WithParamInterface<std::tuple<vantrel_test::EntryCase, FaultCase>> {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    switch (fault().fault) {
      case Fault::kAbsent:
        break;
      case Fault::kOpenRefused:
        serveInProcess(DeviceFaults{EACCES, 0, -1});
        break;
      case Fault::kWriteFails:
        serveInProcess(DeviceFaults{0, EIO, -1});
        break;
      case Fault::kDeviceFull:
        vantrel_test::bindDevice("full");
        break;
      case Fault::kShortWrite:
        serveInProcess(DeviceFaults{0, 0, kShortCount});
        break;
      case Fault::kStandInKilled:
        // It served a report before it died, between two reports of its caller.
        standIn_ = StandInProcess::start(false);
        ASSERT_NE(standIn_, nullptr) << "no stand-in in a child process";
        ASSERT_GT(ZoEvent(1).report(), 0);
        standIn_->kill();
        break;
      case Fault::kStandInKilledMidWrite:
        standIn_ = StandInProcess::start(true);
        ASSERT_NE(standIn_, nullptr) << "no stand-in in a child process";
        break;
    }
  }

  void TearDown() override {
    standIn_.reset();
    capture_.reset();
    DeviceTest::TearDown();
  }

  static const FaultCase& fault() { return std::get<1>(GetParam()); }
  static vantrel_test::Entry entry() { return std::get<0>(GetParam()).entry; }

  void serveInProcess(const DeviceFaults& faults) {
    std::string why;
    capture_ = CaptureDevice::serve(vantrel_test::kDevicePath, {}, &why);
    ASSERT_NE(capture_, nullptr) << why;
    capture_->setFaults(faults);
  }

  std::unique_ptr<CaptureDevice> capture_;
  std::unique_ptr<StandInProcess> standIn_;
};

TEST_P(FaultMatrix, GivesTheDocumentedResultAndLineThenReportsAgain) {
  const FixedClock clock(kSeconds);
  ZoEvent event(kId);
  event.putInt("n", 1).putString("s", "x");
  ASSERT_EQ(event.flatten(), kLine);
  const std::string line = kLine;

  const size_t descriptors = vantrel_test::openDescriptorCount();
  LogCapture log;
  errno = 0;
  const int result = vantrel_test::sendThrough(entry(), kId, 1, "x", event);
  const int error = errno;
  if (result == -1) {
    EXPECT_EQ(error, fault().error) << "errno " << std::strerror(error);
  }
  switch (fault().outcome) {
    case Outcome::kOpenFails:
      EXPECT_EQ(result, -1);
      EXPECT_THAT(reportLines(log),
                  ElementsAre(zoEvent(ANDROID_LOG_DEBUG, "flatten " + line),
                              zoEvent(ANDROID_LOG_ERROR, "report:open zoev fail, " + line)));
      break;
    case Outcome::kWriteFails:
      EXPECT_EQ(result, -1);
      EXPECT_THAT(reportLines(log),
                  ElementsAre(zoEvent(ANDROID_LOG_DEBUG, "flatten " + line),
                              zoEvent(ANDROID_LOG_ERROR, "report:" + line + " fail")));
      break;
    case Outcome::kShortCount:
      EXPECT_EQ(result, kShortCount);
      EXPECT_THAT(reportLines(log),
                  ElementsAre(zoEvent(ANDROID_LOG_DEBUG, "flatten " + line),
                              zoEvent(ANDROID_LOG_DEBUG, "report:" + line + " success")));
      break;
  }
  EXPECT_EQ(vantrel_test::openDescriptorCount(), descriptors) << "a descriptor was left open";
  if (capture_ != nullptr) {
    // A refused open writes nothing; a failed or short write was the only write, not retried.
    const bool refused = fault().fault == Fault::kOpenRefused;
    EXPECT_TRUE(capture_->waitForOps(refused ? 1 : 3, 10000));
    EXPECT_EQ(capture_->writes(), refused ? std::vector<std::string>{} : std::vector{line});
  }
  EXPECT_EQ(event.flatten(), line) << "the failure changed the event";

  // The device works again: the same report goes through, whole.
  standIn_.reset();
  capture_.reset();
  vantrel_tools::removeEventDevice();
  std::string why;
  const std::unique_ptr<CaptureDevice> working =
      CaptureDevice::serve(vantrel_test::kDevicePath, {}, &why);
  ASSERT_NE(working, nullptr) << why;
  EXPECT_EQ(vantrel_test::sendThrough(entry(), kId, 1, "x", event), static_cast<int>(line.size()));
  ASSERT_TRUE(working->waitForOps(3, 10000));
  EXPECT_EQ(working->writes(), std::vector<std::string>{line});
}

INSTANTIATE_TEST_SUITE_P(
    EntriesAndFaults, FaultMatrix,
    ::testing::Combine(::testing::ValuesIn(vantrel_test::kEntries), ::testing::ValuesIn(kFaults)),
    [](const ::testing::TestParamInfo<std::tuple<vantrel_test::EntryCase, FaultCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace android
