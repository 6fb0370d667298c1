// The device's contract with its writers and readers, as raw system calls meet it: the same cases
// against zoevd's stand-in (make test) and against the driver in a booted guest (make test-kernel),
// EventDeviceTest.h being the only difference. The driver's own suite covers what only it has: the
// seeks it refuses, its counters and its unloading.

#include <errno.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// --- Whose records the ring keeps, and where a reader continues ---

constexpr uid_t kUidA = 1001;
constexpr uid_t kUidB = 1002;
constexpr uid_t kUidC = 1003;
constexpr size_t kHeader = sizeof(zoev_record);

// The rule a full ring drops by, as the device's contract states it, over the sizes and uids of
// what was written: the seqs it holds afterwards.
std::vector<uint64_t> keptByTheRule(const std::vector<std::pair<uid_t, size_t>>& writes,
                                    size_t ringBytes, int uidShare) {
  std::map<uint64_t, std::pair<uid_t, size_t>> held;  // seq: uid, size
  size_t used = 0;
  uint64_t seq = 0;
  for (const auto& [uid, length] : writes) {
    const size_t size = kHeader + length;
    while (used + size > ringBytes) {
      std::map<uid_t, size_t> holdings;
      std::map<uid_t, uint64_t> oldest;
      for (const auto& [s, record] : held) {
        holdings[record.first] += record.second;
        oldest.emplace(record.first, s);
      }
      uid_t top = 0;
      size_t topBytes = 0;
      for (const auto& [u, bytes] : holdings) {
        if (bytes > topBytes || (bytes == topBytes && oldest[u] < oldest[top])) {
          top = u;
          topBytes = bytes;
        }
      }
      const uint64_t victim = topBytes * 100 > ringBytes * static_cast<size_t>(uidShare)
                                  ? oldest[top]
                                  : held.begin()->first;
      used -= held[victim].second;
      held.erase(victim);
    }
    held[++seq] = {uid, size};
    used += size;
  }
  std::vector<uint64_t> seqs;
  for (const auto& entry : held) seqs.push_back(entry.first);
  return seqs;
}

// A run of `count` writes of `length` bytes from one uid.
struct WriteRun {
  uid_t uid;
  int count;
  size_t length;
};

struct ShareCase {
  const char* name;
  int uidShare;
  std::vector<WriteRun> runs;
};

void PrintTo(const ShareCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoevShare : public EventDeviceTest, public ::testing::WithParamInterface<ShareCase> {};

// 8 KiB of 140-byte records (100 bytes and the header) holds 58 of them.
constexpr int kShareRingKib = 8;
constexpr size_t kShareRing = kShareRingKib * 1024;

TEST_P(ZoevShare, HoldsExactlyTheRecordsTheRuleKeeps) {
  const ShareCase& c = GetParam();
  restart({kShareRingKib, 1024, c.uidShare});
  std::map<uid_t, std::unique_ptr<UidWriter>> writers;
  std::vector<std::pair<uid_t, size_t>> written;
  for (const WriteRun& run : c.runs) {
    auto& writer = writers[run.uid];
    if (writer == nullptr) writer = std::make_unique<UidWriter>(run.uid, run.uid);
    for (int i = 0; i < run.count; ++i) {
      const std::string bytes =
          std::to_string(written.size() + 1) + ":" +
          std::string(run.length - 1 - std::to_string(written.size() + 1).size(), 'x');
      ASSERT_TRUE(writer->write(bytes)) << std::strerror(errno);
      written.emplace_back(run.uid, run.length);
    }
  }
  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  std::vector<uint64_t> seqs;
  size_t heldBytes = 0;
  for (const ReadRecord& record : records) {
    seqs.push_back(record.header.seq);
    heldBytes += kHeader + record.bytes.size();
    SCOPED_TRACE(record.header.seq);
    ASSERT_LE(record.header.seq, written.size());
    EXPECT_EQ(record.header.uid, written[record.header.seq - 1].first);
    EXPECT_EQ(record.bytes.substr(0, record.bytes.find(':')), std::to_string(record.header.seq));
  }
  EXPECT_EQ(seqs, keptByTheRule(written, kShareRing, c.uidShare));
  EXPECT_LE(heldBytes, kShareRing);
  const zoev_info info = deviceInfo(reader.fd());
  EXPECT_EQ(info.overwritten, written.size() - records.size());
  EXPECT_EQ(info.next_seq, written.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, ZoevShare,
    ::testing::Values(
        ShareCase{"OneUidIsFirstInFirstOut", 50, {{kUidA, 200, 100}}},
        ShareCase{"AFloodAfterAFewKeepsTheFew", 50, {{kUidA, 3, 100}, {kUidB, 300, 100}}},
        ShareCase{"AnArrivalGrowsToItsShare", 50, {{kUidB, 100, 100}, {kUidA, 60, 100}}},
        ShareCase{"ShareOfAHundredIsFirstInFirstOut",
                  100,
                  {{kUidA, 3, 100}, {kUidB, 100, 100}, {kUidA, 10, 100}}},
        ShareCase{"ASmallShare", 10, {{kUidB, 80, 100}, {kUidA, 20, 100}, {kUidC, 30, 300}}},
        ShareCase{"MixedSizesAndThreeUids",
                  50,
                  {{kUidA, 10, 900},
                   {kUidB, 40, 30},
                   {kUidC, 5, 1000},
                   {kUidA, 30, 10},
                   {kUidB, 50, 200},
                   {kUidC, 20, 50}}},
        ShareCase{"TiedHoldersGiveUpTheOlderFirst",
                  30,
                  {{kUidA, 20, 100}, {kUidB, 20, 100}, {kUidC, 40, 100}}}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

TEST_F(ZoevDevice, AFlooderKeepsTheRingUntilOthersWriteThenTheirShareIsKept) {
  restart({kShareRingKib, 1024, 50});
  const UidWriter flooder(kUidB, kUidB);
  const UidWriter other(kUidA, kUidA);
  const std::string bytes(100, 'f');
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(flooder.write(bytes));
  DeviceReader reader;
  std::vector<ReadRecord> records = reader.drain();
  EXPECT_EQ(records.size(), kShareRing / (kHeader + 100)) << "alone, it keeps the whole ring";
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(other.write(bytes));
  ASSERT_EQ(lseek(reader.fd(), 0, SEEK_SET) == -1 ? errno : 0, 0);
  records = reader.drain();
  std::map<uint32_t, size_t> held;
  for (const ReadRecord& record : records) held[record.header.uid] += kHeader + 100;
  // Each holds about half: the other, writing all along, no more than its half and a record.
  EXPECT_GE(held[kUidA], kShareRing / 2 - (kHeader + 100));
  EXPECT_LE(held[kUidA], kShareRing / 2 + (kHeader + 100));
  EXPECT_GE(held[kUidB], kShareRing / 2 - 2 * (kHeader + 100));
}

TEST_F(ZoevDevice, ACursorPastADroppedRecordContinuesWithTheNextHeldNeverAnOlderOne) {
  restart({kShareRingKib, 1024, 50});
  const UidWriter few(kUidA, kUidA);
  const UidWriter flooder(kUidB, kUidB);
  const std::string bytes(100, 'r');
  ASSERT_TRUE(few.write(bytes));                                   // seq 1, kept throughout
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(flooder.write(bytes));  // seq 2 to 11
  DeviceReader reader;
  ReadRecord record;
  for (uint64_t seq : {1, 2, 3}) {
    ASSERT_TRUE(reader.next(&record)) << std::strerror(errno);
    ASSERT_EQ(record.header.seq, seq);
  }
  // The flood drops its own oldest, 4 and on, past the cursor, but not seq 1 before it.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(flooder.write(bytes));
  ASSERT_TRUE(reader.next(&record)) << std::strerror(errno);
  EXPECT_GT(record.header.seq, 4u) << "no record was dropped past the cursor";
  EXPECT_EQ(record.header.uid, kUidB);
  const uint64_t firstAfter = record.header.seq;
  DeviceReader fresh;
  std::vector<ReadRecord> all = fresh.drain();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().header.seq, 1u) << "the few's record went";
  // Exactly the held records from the cursor on: none skipped.
  std::vector<uint64_t> expected;
  for (const ReadRecord& held : all) {
    if (held.header.seq > 3) expected.push_back(held.header.seq);
  }
  std::vector<uint64_t> got = {firstAfter};
  for (const ReadRecord& rest : reader.drain()) got.push_back(rest.header.seq);
  EXPECT_EQ(got, expected);
}

// Where a reader lands after lseek(fd, N, SEEK_SET), in a ring with a dropped middle.
TEST_F(ZoevDevice, SeeksToTheFirstRecordHeldFromASeq) {
  restart({kShareRingKib, 1024, 50});
  const UidWriter few(kUidA, kUidA);
  const UidWriter flooder(kUidB, kUidB);
  const std::string bytes(100, 's');
  ASSERT_TRUE(few.write(bytes));                                    // 1
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(flooder.write(bytes));  // 2 to 101, the oldest go
  ASSERT_TRUE(few.write(bytes));                                    // 102
  DeviceReader probe;
  const std::vector<ReadRecord> held = probe.drain();
  ASSERT_GE(held.size(), 3u);
  ASSERT_EQ(held[0].header.seq, 1u);
  const uint64_t firstFlood = held[1].header.seq;
  ASSERT_GT(firstFlood, 2u) << "nothing in the middle was dropped";
  constexpr uint64_t kEnd = 0;  // nothing to read
  struct Case {
    const char* name;
    off_t offset;
    uint64_t next;  // the seq read next, kEnd, or 1 for the oldest
    bool refused;   // EINVAL, from the seek or from the read after it
  };
  const Case cases[] = {
      {"zero, the oldest", 0, 1, false},
      {"seq 1", 1, 1, false},
      {"seq 2, dropped: the first flood record held", 2, firstFlood, false},
      {"the first flood record held", static_cast<off_t>(firstFlood), firstFlood, false},
      {"the newest", 102, 102, false},
      {"the next seq, the end", 103, kEnd, false},
      {"past the next seq", 104, kEnd, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceReader reader;
    ReadRecord record;
    ASSERT_TRUE(reader.next(&record));  // so that every seek moves the file
    errno = 0;
    const off_t result = lseek(reader.fd(), c.offset, SEEK_SET);
    if (onDriver()) {
      EXPECT_EQ(result, c.refused ? -1 : 0) << std::strerror(errno);
    }
    if (result == -1) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
      continue;
    }
    errno = 0;
    const bool got = reader.next(&record);
    if (c.refused) {
      EXPECT_FALSE(got);
      EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
    } else if (c.next == kEnd) {
      EXPECT_FALSE(got);
      EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
    } else {
      ASSERT_TRUE(got) << std::strerror(errno);
      EXPECT_EQ(record.header.seq, c.next);
    }
  }
  DeviceReader reader;
  errno = 0;
  EXPECT_EQ(lseek(reader.fd(), -1, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(ZoevDevice, TheInfoAgreesWithWhatReadsReturn) {
  restart({kShareRingKib, 1024, 30});
  std::array<uint8_t, 16> firstId = {};
  {
    const UidWriter few(kUidA, kUidA);
    const UidWriter flooder(kUidB, kUidB);
    const std::string bytes(100, 'i');
    ASSERT_TRUE(few.write(bytes));
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(flooder.write(bytes));
    {
      // A seek shows in the cursor at once (in the stand-in, for a process's one reader).
      DeviceReader only;
      ASSERT_NE(lseek(only.fd(), 0, SEEK_END), -1);
      EXPECT_EQ(deviceInfo(only.fd()).cursor, 82u);
      ASSERT_NE(lseek(only.fd(), 1, SEEK_SET), -1);
      EXPECT_EQ(deviceInfo(only.fd()).cursor, 1u);
    }
    DeviceReader reader;
    zoev_info info = deviceInfo(reader.fd());
    EXPECT_EQ(info.buffer_kib, static_cast<uint32_t>(kShareRingKib));
    EXPECT_EQ(info.max_record, 1024u);
    EXPECT_EQ(info.uid_share, 30u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.next_seq, 82u);
    EXPECT_EQ(info.first_seq, 1u);
    const std::array<uint8_t, 16> none = {};
    EXPECT_NE(std::memcmp(info.ring_id, none.data(), none.size()), 0) << "no ring id";
    uint64_t read = 0;
    for (ReadRecord record; reader.next(&record);) {
      SCOPED_TRACE(record.header.seq);
      EXPECT_EQ(info.cursor, record.header.seq) << "the cursor is what the read returned";
      ++read;
      info = deviceInfo(reader.fd());
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(info.cursor, info.next_seq);
    EXPECT_EQ(info.overwritten, 81 - read);
    // Another open of the same ring: the same id, its cursor at the oldest.
    DeviceReader second;
    const zoev_info other = deviceInfo(second.fd());
    EXPECT_EQ(std::memcmp(other.ring_id, info.ring_id, sizeof(info.ring_id)), 0);
    EXPECT_EQ(other.cursor, 1u);

    const UidWriter writeOnly(0, 0);
    zoev_info ignored = {};
    errno = 0;
    EXPECT_EQ(ioctl(writeOnly.fd(), ZOEV_IOC_INFO, &ignored), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(ioctl(reader.fd(), _IOR(ZOEV_IOC_MAGIC, 0x02, zoev_info), &ignored), -1);
    EXPECT_EQ(errno, ENOTTY);

    std::copy(std::begin(info.ring_id), std::end(info.ring_id), firstId.begin());
  }
  // A new ring, a new id.
  restart({kShareRingKib, 1024, 30});
  DeviceReader afterRestart;
  const zoev_info fresh = deviceInfo(afterRestart.fd());
  EXPECT_NE(std::memcmp(fresh.ring_id, firstId.data(), firstId.size()), 0);
  EXPECT_EQ(fresh.next_seq, 1u);
  EXPECT_EQ(fresh.first_seq, 1u);
}

// The ids stamped are the opener's, whoever writes through the descriptor: a file handed to a
// process of other ids (a setuid program's standard error) lends it nothing.
TEST_F(ZoevDevice, StampsTheOpenersUidAndGidWhoeverWrites) {
  struct Case {
    const char* name;
    uid_t opener;
    uid_t writer;
  };
  const Case cases[] = {
      {"opened by a user, written by root", kUidA, 0},
      {"opened by root, written by a user", 0, kUidB},
      {"opened and written by a user", kUidC, kUidC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UidWriter opened(c.opener, c.opener + 100);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = setresgid(c.writer, c.writer, c.writer) == 0 &&
                           setresuid(c.writer, c.writer, c.writer) == 0;
      _exit(dropped && opened.write(c.name) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DeviceReader reader;
    ASSERT_EQ(lseek(reader.fd(), 0, SEEK_SET) == -1 ? errno : 0, 0);
    std::vector<ReadRecord> records = reader.drain();
    ASSERT_FALSE(records.empty());
    const zoev_record& header = records.back().header;
    EXPECT_EQ(records.back().bytes, c.name);
    EXPECT_EQ(header.uid, c.opener);
    EXPECT_EQ(header.gid, c.opener + 100);
    EXPECT_EQ(header.pid, static_cast<uint32_t>(child)) << "the pid is the writer's";
  }
}

// A writer in a pid namespace of its own, where it is process 1, is stamped with its pid as
// this test's namespace sees it (the initial one in a guest; zoevd's, which is this test's,
// for the stand-in).
TEST_F(ZoevDevice, StampsAWriterInAChildPidNamespaceWithItsOuterPid) {
  int pids[2] = {-1, -1};
  ASSERT_EQ(pipe2(pids, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWPID) != 0) _exit(2);
    const pid_t inner = fork();
    if (inner < 0) _exit(3);
    if (inner == 0) _exit(getpid() == 1 && writeRecord("from pid 1") == 10 ? 0 : 4);
    const auto outer = static_cast<uint32_t>(inner);
    if (write(pids[1], &outer, sizeof(outer)) != sizeof(outer)) _exit(5);
    int status = 0;
    if (waitpid(inner, &status, 0) != inner || !WIFEXITED(status)) _exit(6);
    _exit(WEXITSTATUS(status));
  }
  close(pids[1]);
  uint32_t outer = 0;
  const ssize_t got = read(pids[0], &outer, sizeof(outer));
  close(pids[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no pid namespace here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(outer)));
  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bytes, "from pid 1");
  EXPECT_EQ(records[0].header.pid, outer);
  EXPECT_EQ(records[0].header.tid, outer);
}

TEST_F(ZoevDevice, WithoutMaxRecordARingOf64KibTakesAQuarterOfIt) {
  restart({64, 0});
  EXPECT_EQ(writeRecord(std::string(16384, 'q')), 16384);
  errno = 0;
  EXPECT_EQ(writeRecord(std::string(16385, 'q')), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  DeviceReader reader;
  EXPECT_EQ(deviceInfo(reader.fd()).max_record, 16384u);
}

// Eight writers through descriptors of three uids race into a small ring: every record read is
// whole, the ring holds no more than its size, and each writer's records held are the newest it
// wrote, since a record only goes as the oldest of its uid or of all.
TEST_F(ZoevDevice, ThreeUidsOfEightWritersEachKeepTheirNewest) {
  restart({kShareRingKib, 1024, 50});
  const uid_t uids[] = {kUidA, kUidB, kUidC};
  std::vector<std::unique_ptr<UidWriter>> fds;
  for (const uid_t uid : uids) fds.push_back(std::make_unique<UidWriter>(uid, uid));
  constexpr int kWriters = 8;
  constexpr int kEach = 400;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([w, &fds] {
      const UidWriter& fd = *fds[static_cast<size_t>(w % 3)];
      for (int i = 0; i < kEach; ++i) {
        const std::string bytes = std::to_string(w) + " " + std::to_string(i) + " " +
                                  std::string(static_cast<size_t>(20 + (i * 37 + w) % 200), '#');
        if (!fd.write(bytes)) ADD_FAILURE() << "writer " << w << ": " << std::strerror(errno);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  DeviceReader reader;
  const std::vector<ReadRecord> records = reader.drain();
  std::map<int, std::vector<int>> numbers;
  size_t heldBytes = 0;
  uint64_t previous = 0;
  for (const ReadRecord& record : records) {
    int w = -1;
    int i = -1;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(record.bytes.c_str(), "%d %d %n", &w, &i, &consumed), 2);
    ASSERT_TRUE(w >= 0 && w < kWriters && i >= 0 && i < kEach);
    EXPECT_EQ(record.bytes.size() - static_cast<size_t>(consumed),
              static_cast<size_t>(20 + (i * 37 + w) % 200))
        << "torn";
    EXPECT_EQ(record.header.uid, uids[w % 3]);
    EXPECT_GT(record.header.seq, previous);
    previous = record.header.seq;
    numbers[w].push_back(i);
    heldBytes += kHeader + record.bytes.size();
  }
  EXPECT_LE(heldBytes, kShareRing);
  EXPECT_GT(heldBytes, kShareRing - 2 * (kHeader + 220)) << "the ring is not full";
  for (const auto& [w, held] : numbers) {
    SCOPED_TRACE("writer " + std::to_string(w));
    for (size_t k = 0; k < held.size(); ++k) {
      EXPECT_EQ(held[k], kEach - static_cast<int>(held.size()) + static_cast<int>(k));
    }
  }
}

}  // namespace
}  // namespace vantrel_test
