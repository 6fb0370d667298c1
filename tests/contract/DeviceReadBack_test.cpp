// The library against the device, every record read back through the read protocol: against
// zoevd's stand-in here and against the driver in a booted guest (make test-kernel), the device
// of EventDeviceTest.h being the only difference. Each record must be byte for byte the line the
// test writes out, or that the same event's setters give, stamped with the reporting thread's ids.

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EventDeviceTest.h"
#include "api/send_event_c.h"
#include "gen/ThermalRoundTrips.h"
#include "testbench/EntryPoints.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/send_event.h"

namespace vantrel_test {
namespace {

using android::Vantrel;
using android::ZoEvent;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int64_t kSeconds = 1700000000;

using DeviceReadBack = EventDeviceTest;

ZoEvent withPayload(uint32_t id, const char* json) {
  ZoEvent event(id);
  EXPECT_TRUE(event.setPayload(json));
  return event;
}

ZoEvent bySetters() {
  ZoEvent nested(0);
  nested.putInt("band", 5).putInt("rssi", -61);
  ZoEvent event(1003);
  event.putString("reason", "boot").putInt("attempt", 2).putLong("uptime_ms", 5000000000LL);
  event.putShort("level", -3).putBool("cold", true).putFloat("ratio", 0.25F);
  event.putString("tags", std::vector<std::string>{"radio", "wifi"});
  event.putInt("counts", std::vector<int>{1, 2, 3});
  event.putZoEvent("radio", nested);
  return event;
}

// One way of reporting, and the record it must write: written out here, not taken from the
// library's own flatten(), so that a fault in the rendering cannot be its own oracle.
struct Report {
  const char* name;
  const char* id;    // as the record writes it
  const char* list;  // the parameter list as the record writes it
  std::function<int()> report;
};

const char kJson[] = R"({"reason":"boot","attempt":2,"cold":true,"nested":{"a":[1,2.5,null]}})";
// kJson as a record carries it: members sorted, JSON's own true kept.
constexpr char kJsonList[] =
    R"({"attempt":2,"cold":true,"nested":{"a":[1,2.5,null]},"reason":"boot"})";
// bySetters() as a record carries it: putBool's true written as 1.
constexpr char kSettersList[] =
    R"({"attempt":2,"cold":1,"counts":[1,2,3],"level":-3,"radio":{"band":5,"rssi":-61},)"
    R"("ratio":0.25,"reason":"boot","tags":["radio","wifi"],"uptime_ms":5000000000})";

std::string record(const Report& r) {
  return std::string("EventId ") + r.id + " -t 1700000000 -paraList " + r.list;
}

const Report kReports[] = {
    {"CSendEventVantrel", "1001", kJsonList, [] { return c_send_json(1001, kJson); }},
    {"CFormatString", "1002", R"({"count":3,"name":"c caller","ratio":0.25,"small":7})",
     [] { return c_send_typical(1002); }},
    {"CFormatStringVaList", "1004", R"({"attempt":2,"reason":"boot"})",
     [] { return c_send_formatted_v(1004, "%s%s%s%d", "reason", "boot", "attempt", 2); }},
    {"SendEventText", "1005", kJsonList, [] { return Vantrel::sendEvent(1005, kJson); }},
    {"SendEventOfAnEvent", "1003", kSettersList,
     [] {
       ZoEvent event = bySetters();
       return Vantrel::sendEvent(event);
     }},
    {"SettersThenReport", "1003", kSettersList, [] { return bySetters().report(); }},
    {"NoParameters", "4294967295", "null",
     [] { return ZoEvent(static_cast<uint32_t>(-1)).report(); }},
};

TEST_F(DeviceReadBack, EveryEntryPointWritesItsRecord) {
  const FixedClock clock(kSeconds);
  std::vector<std::string> lines;
  for (const Report& r : kReports) {
    SCOPED_TRACE(r.name);
    const std::string line = record(r);
    EXPECT_EQ(r.report(), static_cast<int>(line.size()));
    lines.push_back(line);
  }
  for (const RoundTrip& r : kThermalRoundTrips) {
    SCOPED_TRACE(r.name);
    const std::string line = r.hand().flatten();
    for (const auto& generated : {r.c, r.cppStruct, r.cppPositional}) {
      EXPECT_EQ(generated(), static_cast<int>(line.size()));
      lines.push_back(line);
    }
  }
  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  EXPECT_THAT(bytesOf(records), ElementsAreArray(lines));
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].header.seq, i + 1);
}

TEST_F(DeviceReadBack, EightReportingThreadsEachRecordWholeOnce) {
  constexpr int kThreads = 8;
  constexpr int kReportsEach = 50;
  const FixedClock clock(kSeconds);
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failed] {
      // Records of different lengths, so that a torn or merged one cannot pass for another.
      const std::string pad(static_cast<size_t>(5 + 11 * t), static_cast<char>('a' + t));
      for (int i = 0; i < kReportsEach; ++i) {
        ZoEvent event(static_cast<uint32_t>(2000 + t));
        event.putInt("i", i).putString("pad", pad);
        if (event.report() != static_cast<int>(event.flatten().size())) ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);

  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    const std::string pad(static_cast<size_t>(5 + 11 * t), static_cast<char>('a' + t));
    for (int i = 0; i < kReportsEach; ++i) {
      ZoEvent event(static_cast<uint32_t>(2000 + t));
      event.putInt("i", i).putString("pad", pad);
      expected[event.flatten()] = 0;
    }
  }
  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  EXPECT_EQ(records.size(), static_cast<size_t>(kThreads * kReportsEach));
  for (const ReadRecord& record : records) {
    const auto found = expected.find(record.bytes);
    if (found == expected.end()) {
      ADD_FAILURE() << "torn or unknown: " << record.bytes;
    } else {
      ++found->second;
    }
  }
  for (const auto& [line, count] : expected) EXPECT_EQ(count, 1) << line;
}

LogLine error(const std::string& message) {
  return {ANDROID_LOG_ERROR, "ZoEvent", message};
}

TEST_F(DeviceReadBack, AnEventOverMaxRecordIsRefusedUntilTheLimitIsRaised) {
  const FixedClock clock(kSeconds);
  const std::string text = R"({"pad":")" + std::string(70000, 'p') + R"("})";
  const ZoEvent event = withPayload(1006, text.c_str());
  const std::string line = event.flatten();
  ASSERT_GT(line.size(), 65536u);
  {
    LogCapture log;
    errno = 0;
    EXPECT_EQ(event.report(), -1);
    EXPECT_EQ(errno, EMSGSIZE) << std::strerror(errno);
    // The write's ERROR line, which liblog cuts to its own limit of a few KiB.
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[1].tag, "ZoEvent");
    EXPECT_EQ(lines[1].message.compare(0, 1000, "report:" + line.substr(0, 993)), 0)
        << lines[1].message.substr(0, 100);
  }
  {
    // Closed before the restart: the driver is not unloaded while a descriptor is open.
    DeviceReader before;
    EXPECT_THAT(before.drain(), ::testing::IsEmpty());
  }
  restart({1024, 262144});
  EXPECT_EQ(event.report(), static_cast<int>(line.size()));
  DeviceReader after;
  EXPECT_THAT(bytesOf(after.drain()), ElementsAre(line));
}

TEST_F(DeviceReadBack, WithoutTheDeviceAReportFailsWithEnoent) {
  stop();
  const FixedClock clock(kSeconds);
  const ZoEvent event = bySetters();
  LogCapture log;
  errno = 0;
  EXPECT_EQ(event.report(), -1);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
  EXPECT_THAT(log.lines(), Contains(error("report:open zoev fail, " + event.flatten())));
  errno = 0;
  EXPECT_EQ(sendEventVantrel(1001, "{}"), -1);
  EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
}

pid_t threadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

TEST_F(DeviceReadBack, EachRecordCarriesTheReportingThreadsIds) {
  constexpr uid_t kOtherUid = 65534;
  const FixedClock clock(kSeconds);
  ASSERT_GT(ZoEvent(1).report(), 0);
  pid_t second = 0;
  std::thread([&second] {
    second = threadId();
    EXPECT_GT(ZoEvent(2).report(), 0);
  }).join();
  // A thread that took another effective uid for itself alone (the raw call: glibc's would change
  // every thread of the process).
  pid_t third = 0;
  int changed = 0;
  std::thread([&] {
    third = threadId();
    if (syscall(SYS_setresuid, -1, kOtherUid, -1) != 0) {
      changed = errno;
      return;
    }
    EXPECT_GT(ZoEvent(3).report(), 0);
    EXPECT_EQ(syscall(SYS_setresuid, -1, 0, -1), 0);
  }).join();
  if (changed != 0) {
    cannotRun(std::string("no other uid to take: ") + std::strerror(changed));
    return;
  }

  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  ASSERT_EQ(records.size(), 3u);
  const pid_t tids[] = {threadId(), second, third};
  const uid_t uids[] = {geteuid(), geteuid(), kOtherUid};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].bytes);
    EXPECT_EQ(records[i].header.pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(records[i].header.tid, static_cast<uint32_t>(tids[i]));
    EXPECT_EQ(records[i].header.uid, uids[i]);
    EXPECT_EQ(records[i].header.gid, getegid());
  }
}

// What a child forked while reports run finds: before its exec, whether it got a descriptor of
// the device (a report was under way at the fork); after it, the descriptors that the exec'd
// program lists. "1 ..." or "0 ...".
std::string forkAndExecDuringReports(const struct stat& device) {
  const std::vector<std::string> command = emulated({LIST_DESCRIPTORS_PATH});
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls until the exec.
    char held = '0';
    // The few descriptors a test process holds: those of the reports come first free.
    for (int fd = 3; fd < 128; ++fd) {
      struct stat st;
      if (fd != out[1] && fstat(fd, &st) == 0 && st.st_dev == device.st_dev &&
          st.st_ino == device.st_ino) {
        held = '1';
      }
    }
    (void)!write(out[1], &held, 1);
    (void)!write(out[1], " ", 1);
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string listing;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof(buffer))) > 0) {
    listing.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return "the child failed";
  return listing;
}

// The one test of close-on-exec, through each entry point: a program that another thread
// execs while reports are under way never holds the device, before or after its exec.
class DeviceReadBackThroughEach : public EventDeviceTest,
                                  public ::testing::WithParamInterface<EntryCase> {};

TEST_P(DeviceReadBackThroughEach,
       AProgramExecdWhileAnotherThreadReportsHasNoDescriptorOfTheDevice) {
  // The reporters' lines would keep them writing to stderr, not holding the device.
  const QuietLog quiet;
  struct stat device = {};
  ASSERT_EQ(stat(kDevicePath, &device), 0) << std::strerror(errno);
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  const Entry entry = GetParam().entry;
  for (int t = 0; t < 4; ++t) {
    reporters.emplace_back([&stop, entry] {
      ZoEvent event(5);
      while (!stop) sendThrough(entry, 5, 1, "x", event);
    });
  }
  // Forks until enough of them met a report under way, whose descriptor the fork copied: only
  // those tell, and a driver's write is over quickly.
  constexpr int kOverlaps = 5;
  constexpr int kMostChildren = 400;
  int overlapped = 0;
  int inherited = 0;
  for (int i = 0; i < kMostChildren && overlapped < kOverlaps; ++i) {
    const std::string listing = forkAndExecDuringReports(device);
    if (listing.compare(0, 2, "1 ") != 0 && listing.compare(0, 2, "0 ") != 0) {
      ADD_FAILURE() << listing;
      break;
    }
    overlapped += listing[0] == '1';
    if (listing.find(kDevicePath) != std::string::npos) ++inherited;
  }
  stop = true;
  for (std::thread& reporter : reporters) reporter.join();
  EXPECT_EQ(inherited, 0);
  EXPECT_EQ(overlapped, kOverlaps) << "too few forks met a report under way to tell";
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, DeviceReadBackThroughEach, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vantrel_test
