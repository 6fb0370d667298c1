// The device's contract with its writers and readers, as raw system calls meet it: the same cases
// against zoevd's stand-in (make test) and against the driver in a booted guest (make test-kernel),
// EventDeviceTest.h being the only difference. The driver's own suite covers what only it has: the
// seeks it refuses, its counters and its unloading.

#include <errno.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "EventDeviceTest.h"

namespace vantrel_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using ZoevDevice = EventDeviceTest;

int64_t realtimeNs() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Long enough for a thread to reach a blocking call; the test holds either way.
void letItBlock() {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

struct WriteCase {
  const char* name;
  int size;     // bytes written; kMaxRecord and kMaxRecord + 1 stand for the device's limit
  bool stored;  // the write returns its size and stores one record
  int error;    // else the write returns -1 with this errno (0: it returns 0)
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr int kMaxRecord = 4096;

class ZoevWriteSizes : public EventDeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ZoevWriteSizes, StoreOneRecordOfEveryWriteFromOneByteToTheLimit) {
  restart({64, kMaxRecord});
  const WriteCase& c = GetParam();
  const std::string bytes(static_cast<size_t>(c.size), 'r');
  errno = 0;
  const ssize_t result = writeRecord(bytes);
  if (c.stored || c.error == 0) {
    EXPECT_EQ(result, c.size);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
  }
  // A marker after it: the one record read before it, if any, is the write's.
  ASSERT_EQ(writeRecord("marker"), 6);

  DeviceReader reader;
  ASSERT_EQ(reader.openErrno(), 0) << std::strerror(reader.openErrno());
  const std::vector<ReadRecord> records = reader.drain();
  if (c.stored) {
    EXPECT_THAT(bytesOf(records), ElementsAre(bytes, "marker"));
  } else {
    EXPECT_THAT(bytesOf(records), ElementsAre("marker"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZoevWriteSizes,
    ::testing::Values(WriteCase{"Empty", 0, false, 0}, WriteCase{"OneByte", 1, true, 0},
                      WriteCase{"MaxRecord", kMaxRecord, true, 0},
                      WriteCase{"OverMaxRecord", kMaxRecord + 1, false, EMSGSIZE}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ZoevDevice, WritevOfSeveralSegmentsIsOneRecord) {
  const int fd = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  char one[] = "EventId 1 ";
  char two[] = "-t 2 ";
  char three[] = "-paraList null";
  iovec parts[] = {{one, sizeof(one) - 1}, {two, sizeof(two) - 1}, {three, sizeof(three) - 1}};
  EXPECT_EQ(writev(fd, parts, 3), 29);
  close(fd);
  DeviceReader reader;
  EXPECT_THAT(bytesOf(reader.drain()), ElementsAre("EventId 1 -t 2 -paraList null"));
}

TEST_F(ZoevDevice, StampsEachRecordWithItsWritersIdsTimeAndADenseSequence) {
  const int64_t before = realtimeNs();
  ASSERT_EQ(writeRecord("main"), 4);
  pid_t otherTid = 0;
  std::thread other([&otherTid] {
    otherTid = static_cast<pid_t>(syscall(SYS_gettid));
    EXPECT_EQ(writeRecord("other"), 5);
  });
  other.join();
  ASSERT_EQ(writeRecord("main again"), 10);
  const int64_t after = realtimeNs();

  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  ASSERT_THAT(bytesOf(records), ElementsAre("main", "other", "main again"));
  const pid_t tids[] = {static_cast<pid_t>(syscall(SYS_gettid)), otherTid,
                        static_cast<pid_t>(syscall(SYS_gettid))};
  int64_t previous = before;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(records[i].bytes);
    const zoev_record& header = records[i].header;
    EXPECT_EQ(header.seq, i + 1);
    EXPECT_EQ(header.pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(header.tid, static_cast<uint32_t>(tids[i]));
    EXPECT_EQ(header.uid, geteuid());
    EXPECT_EQ(header.gid, getegid());
    EXPECT_GE(header.realtime_ns, previous);
    EXPECT_LE(header.realtime_ns, after);
    previous = header.realtime_ns;
  }
}

TEST_F(ZoevDevice, EachReaderHasACursorOfItsOwnFromTheOldestRecord) {
  ASSERT_EQ(writeRecord("a"), 1);
  DeviceReader first;
  DeviceReader second;
  ReadRecord record;
  ASSERT_TRUE(first.next(&record)) << std::strerror(errno);
  EXPECT_EQ(record.bytes, "a");
  ASSERT_EQ(writeRecord("b"), 1);
  EXPECT_THAT(bytesOf(first.drain()), ElementsAre("b"));
  EXPECT_THAT(bytesOf(second.drain()), ElementsAre("a", "b"));
  // Opened later, it still starts at the oldest record held.
  DeviceReader third;
  EXPECT_THAT(bytesOf(third.drain()), ElementsAre("a", "b"));
}

TEST_F(ZoevDevice, ABufferTooSmallIsRefusedAndTheRecordStaysNext) {
  const std::string bytes = "EventId 5 -t 6 -paraList null";
  ASSERT_EQ(writeRecord(bytes), static_cast<ssize_t>(bytes.size()));
  DeviceReader reader;
  ReadRecord record;
  for (const size_t size : {size_t{1}, sizeof(zoev_record), sizeof(zoev_record) + 28}) {
    SCOPED_TRACE(size);
    errno = 0;
    EXPECT_FALSE(reader.next(&record, size));
    EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
  }
  ASSERT_TRUE(reader.next(&record, sizeof(zoev_record) + bytes.size())) << std::strerror(errno);
  EXPECT_EQ(record.bytes, bytes);
  EXPECT_EQ(record.header.seq, 1u);
}

TEST_F(ZoevDevice, OverwritesTheOldestAndAReaderBehindSeesTheGap) {
  // 4 KiB holds a few dozen of these records, headers included.
  restart({4, 1024});
  const auto numbered = [](int i) {
    return "record " + std::to_string(100 + i) + std::string(50, '.');
  };
  ASSERT_EQ(writeRecord(numbered(1)), 60);
  DeviceReader behind;
  ReadRecord record;
  ASSERT_TRUE(behind.next(&record));
  EXPECT_EQ(record.header.seq, 1u);
  constexpr int kWritten = 200;
  for (int i = 2; i <= kWritten; ++i) ASSERT_EQ(writeRecord(numbered(i)), 60) << i;

  const std::vector<ReadRecord> rest = behind.drain();
  ASSERT_FALSE(rest.empty());
  EXPECT_GT(rest.front().header.seq, 2u) << "nothing was overwritten";
  EXPECT_LT(rest.size(), static_cast<size_t>(kWritten / 2)) << "the ring holds more than 4 KiB";
  for (size_t i = 0; i < rest.size(); ++i) {
    const uint64_t seq = rest.front().header.seq + i;
    EXPECT_EQ(rest[i].header.seq, seq);
    EXPECT_EQ(rest[i].bytes, numbered(static_cast<int>(seq)));
  }
  EXPECT_EQ(rest.back().header.seq, static_cast<uint64_t>(kWritten));
  // A new reader starts at the same oldest record.
  DeviceReader fresh;
  ASSERT_TRUE(fresh.next(&record));
  EXPECT_EQ(record.header.seq, rest.front().header.seq);
}

TEST_F(ZoevDevice, SeeksGoBackToTheOldestOrPastTheNewest) {
  for (const char* bytes : {"1", "2", "3"}) ASSERT_EQ(writeRecord(bytes), 1);
  DeviceReader reader;
  EXPECT_THAT(bytesOf(reader.drain()), ElementsAre("1", "2", "3"));
  ASSERT_NE(lseek(reader.fd(), 0, SEEK_SET), -1) << std::strerror(errno);
  EXPECT_THAT(bytesOf(reader.drain()), ElementsAre("1", "2", "3"));
  ASSERT_NE(lseek(reader.fd(), 0, SEEK_SET), -1) << std::strerror(errno);
  ReadRecord record;
  ASSERT_TRUE(reader.next(&record));
  ASSERT_NE(lseek(reader.fd(), 0, SEEK_END), -1) << std::strerror(errno);
  // Written after the seek, before the next read: it is new.
  ASSERT_EQ(writeRecord("4"), 1);
  EXPECT_THAT(bytesOf(reader.drain()), ElementsAre("4"));

  // Whence values that are no seek of the device.
  for (const int whence : {SEEK_DATA, SEEK_HOLE, 17}) {
    errno = 0;
    EXPECT_EQ(lseek(reader.fd(), 0, whence), -1) << whence;
    EXPECT_EQ(errno, EINVAL) << whence << ": " << std::strerror(errno);
  }
  EXPECT_THAT(bytesOf(reader.drain()), IsEmpty());

  // At once after opening, before any read.
  DeviceReader late;
  ASSERT_NE(lseek(late.fd(), 0, SEEK_END), -1) << std::strerror(errno);
  EXPECT_THAT(bytesOf(late.drain()), IsEmpty());
  ASSERT_EQ(writeRecord("5"), 1);
  EXPECT_THAT(bytesOf(late.drain()), ElementsAre("5"));

  // Again from the end, where nothing was read since: past what came between. An fstat(2) is no
  // seek.
  ASSERT_NE(lseek(late.fd(), 0, SEEK_END), -1) << std::strerror(errno);
  EXPECT_THAT(bytesOf(late.drain()), IsEmpty());
  ASSERT_EQ(writeRecord("6"), 1);
  ASSERT_NE(lseek(late.fd(), 0, SEEK_END), -1) << std::strerror(errno);
  ASSERT_EQ(writeRecord("7"), 1);
  struct stat st = {};
  ASSERT_EQ(fstat(late.fd(), &st), 0) << std::strerror(errno);
  EXPECT_THAT(bytesOf(late.drain()), ElementsAre("7"));
}

TEST_F(ZoevDevice, PollSaysWhenARecordIsThereAndAWriterCanAlwaysWrite) {
  DeviceReader reader;
  errno = 0;
  ReadRecord record;
  EXPECT_FALSE(reader.next(&record));
  EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
  pollfd ready = {reader.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0);

  ASSERT_EQ(writeRecord("x"), 1);
  ready.revents = 0;
  EXPECT_EQ(poll(&ready, 1, 0), 1);
  EXPECT_EQ(ready.revents & POLLIN, POLLIN);
  ASSERT_TRUE(reader.next(&record));
  ready.revents = 0;
  EXPECT_EQ(poll(&ready, 1, 0), 0);

  const int writer = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  pollfd writable = {writer, POLLOUT, 0};
  EXPECT_EQ(poll(&writable, 1, 0), 1);
  EXPECT_EQ(writable.revents & POLLOUT, POLLOUT);
  close(writer);
}

TEST_F(ZoevDevice, ABlockedReadAndABlockedPollWakeForAWrite) {
  DeviceReader blocking(O_RDONLY);
  DeviceReader polling;
  std::atomic<bool> read{false};
  std::atomic<bool> polled{false};
  std::string got;
  std::thread reader([&] {
    ReadRecord record;
    EXPECT_TRUE(blocking.next(&record)) << std::strerror(errno);
    got = record.bytes;
    read = true;
  });
  std::thread poller([&] {
    pollfd ready = {polling.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 10000), 1);
    polled = true;
  });
  letItBlock();
  EXPECT_FALSE(read.load());
  EXPECT_FALSE(polled.load());
  ASSERT_EQ(writeRecord("wake"), 4);
  reader.join();
  poller.join();
  EXPECT_EQ(got, "wake");
  EXPECT_TRUE(polled.load());
}

TEST_F(ZoevDevice, ASignalEndsABlockedReadAndAKilledReaderGoes) {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);  // no SA_RESTART
  DeviceReader blocking(O_RDONLY);
  std::atomic<bool> done{false};
  int error = 0;
  std::thread reader([&] {
    ReadRecord record;
    EXPECT_FALSE(blocking.next(&record));
    error = errno;
    done = true;
  });
  letItBlock();
  EXPECT_FALSE(done.load());
  // Again until it has ended: a signal that comes before the read began is lost on it.
  while (!done.load()) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  EXPECT_EQ(error, EINTR) << std::strerror(error);
  sigaction(SIGUSR1, &previous, nullptr);

  // A process killed in a blocked read ends (the stand-in must let its request go).
  const pid_t child = fork();
  if (child == 0) {
    char buffer[4096];
    const int fd = open(kDevicePath, O_RDONLY | O_CLOEXEC);
    _exit(fd >= 0 && read(fd, buffer, sizeof(buffer)) >= 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  letItBlock();
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// Drops CAP_SYSLOG from this thread's effective capabilities. False where it cannot.
bool dropCapSyslog() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_TO_INDEX(CAP_SYSLOG)].effective &= ~CAP_TO_MASK(CAP_SYSLOG);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(ZoevDevice, ReadingNeedsCapSyslogAndWritingNothing) {
  ASSERT_EQ(writeRecord("held"), 4);
  // In a child, which the drop leaves alone: its exit status says what it met.
  const pid_t child = fork();
  if (child == 0) {
    if (!dropCapSyslog()) _exit(10);
    const int reader = open(kDevicePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) _exit(11);
    if (errno != EPERM) _exit(12);
    const int both = open(kDevicePath, O_RDWR | O_CLOEXEC);
    if (both >= 0 || errno != EPERM) _exit(13);
    const int writer = open(kDevicePath, O_WRONLY | O_CLOEXEC);
    if (writer < 0 || write(writer, "unprivileged", 12) != 12) _exit(14);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 10: the drop failed; 11, 12: the open for reading was not refused with EPERM; 13: the same for
  // reading and writing; 14: the writer was refused.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  DeviceReader reader;
  EXPECT_THAT(bytesOf(reader.drain()), ElementsAre("held", "unprivileged"));
}

TEST_F(ZoevDevice, EightWritersAndTwoReadersEachRecordWholeOnceInOneOrder) {
  constexpr int kWriters = 8;
  constexpr int kRecords = 100;
  constexpr size_t kTotal = kWriters * kRecords;
  std::vector<std::vector<ReadRecord>> seen(2);
  std::vector<std::thread> readers;
  for (auto& records : seen) {
    readers.emplace_back([&records] {
      DeviceReader reader;
      while (records.size() < kTotal) {
        pollfd ready = {reader.fd(), POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1) break;
        for (ReadRecord& record : reader.drain()) records.push_back(std::move(record));
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      // Lengths that differ between writers, so that a torn or merged record shows.
      const std::string pad(static_cast<size_t>(10 + 17 * w), static_cast<char>('a' + w));
      for (int i = 0; i < kRecords; ++i) {
        const std::string bytes = std::to_string(w) + ":" + std::to_string(i) + ":" + pad;
        EXPECT_EQ(writeRecord(bytes), static_cast<ssize_t>(bytes.size()));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (std::thread& reader : readers) reader.join();

  std::map<std::string, int> expected;
  for (int w = 0; w < kWriters; ++w) {
    const std::string pad(static_cast<size_t>(10 + 17 * w), static_cast<char>('a' + w));
    for (int i = 0; i < kRecords; ++i)
      expected[std::to_string(w) + ":" + std::to_string(i) + ":" + pad];
  }
  ASSERT_EQ(seen[0].size(), kTotal);
  ASSERT_EQ(seen[1].size(), kTotal);
  // Both readers saw the same records in the same order, seq 1 to the last, each one known.
  EXPECT_EQ(bytesOf(seen[0]), bytesOf(seen[1]));
  for (size_t i = 0; i < kTotal; ++i) {
    EXPECT_EQ(seen[0][i].header.seq, i + 1);
    const auto found = expected.find(seen[0][i].bytes);
    if (found == expected.end()) {
      ADD_FAILURE() << "torn or unknown: " << seen[0][i].bytes;
    } else {
      ++found->second;
    }
  }
  for (const auto& [bytes, count] : expected) EXPECT_EQ(count, 1) << bytes;
}

}  // namespace
}  // namespace vantrel_test
