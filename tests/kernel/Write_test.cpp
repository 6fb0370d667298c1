// The write side of /dev/zoev: every write or writev of 1 to max_record bytes stores exactly one
// record, anything else stores nothing, and what the kernel stamps on a record is the writer's
// own, whatever the writer claims or whichever namespace it is in.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

int64_t realtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * INT64_C(1000000000) + ts.tv_nsec;
}

// What one write changed: the counters' difference and the records a reader got from it.
struct Outcome {
  Counters delta;
  std::vector<Record> records;
};

// Runs `write` with a reader waiting past the newest record, then collects what it stored.
template <typename Write>
Outcome observe(Write write) {
  Outcome out;
  const Fd reader = openReaderAtEnd(O_NONBLOCK);
  const Counters before = readCounters();
  write();
  const Counters after = readCounters();
  out.delta = {after.records - before.records, after.bytes - before.bytes,
               after.overwritten - before.overwritten, after.refused - before.refused};
  Record r;
  while (readRecord(reader.get(), &r) > 0) out.records.push_back(r);
  return out;
}

void expectStoredOnce(const Outcome& out, const std::string& data) {
  EXPECT_EQ(out.delta.records, 1u);
  EXPECT_EQ(out.delta.bytes, data.size());
  EXPECT_EQ(out.delta.refused, 0u);
  ASSERT_EQ(out.records.size(), 1u);
  const Record& r = out.records[0];
  EXPECT_EQ(r.header.hdr_size, 40);
  EXPECT_EQ(r.header.flags, 0);
  EXPECT_EQ(r.header.len, data.size());
  EXPECT_TRUE(r.data == data) << "the record's bytes differ from those written";
}

void expectNothingStored(const Outcome& out, uint64_t refused) {
  EXPECT_EQ(out.delta.records, 0u);
  EXPECT_EQ(out.delta.bytes, 0u);
  EXPECT_EQ(out.delta.refused, refused);
  EXPECT_TRUE(out.records.empty()) << out.records.size() << " records stored";
}

TEST(DriverWrite, StoresOneRecordPerWriteOfOneToMaxRecordBytes) {
  struct Case {
    const char* name;
    size_t len;
    ssize_t result;
  };
  const Case cases[] = {
      {"0 bytes", 0, 0},
      {"1 byte", 1, 1},
      {"a record line", 120, 120},
      {"max_record", 65536, 65536},
      {"max_record + 1", 65537, -EMSGSIZE},
      {"1 MiB", 1 << 20, -EMSGSIZE},
  };
  const Fd writer = openDevice(O_WRONLY);
  ASSERT_GE(writer.get(), 0) << strerror(-writer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.len, static_cast<unsigned>(c.len));
    ssize_t result = 0;
    const Outcome out = observe([&] { result = writeRecord(writer.get(), data); });
    EXPECT_EQ(result, c.result);
    if (c.result > 0) {
      expectStoredOnce(out, data);
    } else {
      expectNothingStored(out, c.result < 0 ? 1 : 0);
    }
  }
}

TEST(DriverWrite, StoresNothingFromABadPointer) {
  // Two pages, the second unmapped again: the end of the first runs into a hole.
  const long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(munmap(map + page, page), 0);
  memset(map, 'x', page);
  char good[] = "good bytes";

  struct Case {
    const char* name;
    iovec segments[2];
    int count;
  };
  const Case cases[] = {
      {"null", {{nullptr, 16}}, 1},
      {"unmapped", {{map + page, 16}}, 1},
      {"mapped, then a hole", {{map + page - 8, 16}}, 1},
      {"writev, its second segment unmapped", {{good, sizeof(good)}, {map + page, 16}}, 2},
      {"writev, its first segment unmapped", {{map + page, 16}, {good, sizeof(good)}}, 2},
  };
  const Fd writer = openDevice(O_WRONLY);
  ASSERT_GE(writer.get(), 0) << strerror(-writer.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ssize_t result = 0;
    const Outcome out = observe([&] {
      result = c.count == 1 ? write(writer.get(), c.segments[0].iov_base, c.segments[0].iov_len)
                            : writev(writer.get(), c.segments, c.count);
      if (result < 0) result = -errno;
    });
    EXPECT_EQ(result, -EFAULT);
    expectNothingStored(out, 1);
  }
  munmap(map, page);
}

TEST(DriverWrite, StoresTheSegmentsOfAWritevAsOneRecord) {
  struct Case {
    const char* name;
    std::vector<size_t> lens;
    ssize_t result;
  };
  const Case cases[] = {
      {"three segments", {10, 6, 40}, 56},
      {"empty segments among them", {0, 5, 0, 0, 7, 0}, 12},
      {"1024 segments of 1 byte", std::vector<size_t>(1024, 1), 1024},
      {"two halves of max_record", {32768, 32768}, 65536},
      {"max_record + 1 in two", {65536, 1}, -EMSGSIZE},
      {"only empty segments", {0, 0, 0}, 0},
  };
  const Fd writer = openDevice(O_WRONLY);
  ASSERT_GE(writer.get(), 0) << strerror(-writer.get());
  unsigned seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> parts;
    std::string whole;
    for (size_t len : c.lens) {
      parts.push_back(pattern(len, ++seed));
      whole += parts.back();
    }
    std::vector<iovec> iov;
    for (std::string& p : parts) iov.push_back({p.data(), p.size()});
    ssize_t result = 0;
    const Outcome out = observe([&] {
      result = writev(writer.get(), iov.data(), static_cast<int>(iov.size()));
      if (result < 0) result = -errno;
    });
    EXPECT_EQ(result, c.result);
    if (c.result > 0) {
      expectStoredOnce(out, whole);
    } else {
      expectNothingStored(out, c.result < 0 ? 1 : 0);
    }
  }
}

// The ids a record must carry, sent back by the process that knows them from outside the
// writer's namespaces.
struct Ids {
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

int sendIds(int fd, const Ids& ids) {
  return write(fd, &ids, sizeof(ids)) == sizeof(ids) ? 0 : 90;
}

// Writes one record from a process of its own that changes its ids first: 0 when it did.
int writeAsChild(int ids_fd, uid_t ruid, uid_t euid, gid_t rgid, gid_t egid) {
  if (setgroups(0, nullptr) != 0 || setresgid(rgid, egid, egid) != 0 ||
      setresuid(ruid, euid, euid) != 0) {
    return 91;
  }
  const uint32_t self = static_cast<uint32_t>(getpid());
  if (sendIds(ids_fd, {self, self, euid, egid}) != 0) return 92;
  return reportRecord("ids") == 3 ? 0 : 93;
}

// A child in a pid namespace of its own, where it is process 1: the record must carry its
// number in the initial namespace, which only its parent sees.
int writeFromPidNamespace(int ids_fd) {
  if (unshare(CLONE_NEWPID) != 0) return 94;
  const pid_t child = fork();
  if (child < 0) return 95;
  if (child == 0) {
    if (getpid() != 1) _exit(96);
    _exit(reportRecord("ids") == 3 ? 0 : 93);
  }
  const uint32_t outer = static_cast<uint32_t>(child);
  if (sendIds(ids_fd, {outer, outer, 0, 0}) != 0) return 92;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
}

// A child in a user namespace of its own, where it is root: the record must carry the ids its
// root maps to in the initial namespace, written into the maps by the test.
constexpr uint32_t kMappedUid = 4567;
constexpr uint32_t kMappedGid = 5678;

// Reads one byte from the non-blocking pipe `fd` within 10 s.
bool awaitByte(int fd) {
  pollfd p = {fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1;
}

int writeFromUserNamespace(int ids_fd, int ready_fd, int mapped_fd) {
  if (unshare(CLONE_NEWUSER) != 0) return 94;
  if (write(ready_fd, "r", 1) != 1 || !awaitByte(mapped_fd)) return 95;
  if (setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0 || geteuid() != 0) return 96;
  const uint32_t self = static_cast<uint32_t>(getpid());
  if (sendIds(ids_fd, {self, self, kMappedUid, kMappedGid}) != 0) return 92;
  return reportRecord("ids") == 3 ? 0 : 93;
}

bool writeMaps(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string uid_map = "0 " + std::to_string(kMappedUid) + " 1\n";
  const std::string gid_map = "0 " + std::to_string(kMappedGid) + " 1\n";
  const Fd uid_fd(open((proc + "/uid_map").c_str(), O_WRONLY | O_CLOEXEC));
  const Fd gid_fd(open((proc + "/gid_map").c_str(), O_WRONLY | O_CLOEXEC));
  return write(uid_fd.get(), uid_map.data(), uid_map.size()) ==
             static_cast<ssize_t>(uid_map.size()) &&
         write(gid_fd.get(), gid_map.data(), gid_map.size()) ==
             static_cast<ssize_t>(gid_map.size());
}

enum class Writer {
  kThisThread,
  kOtherThread,
  kDroppedToOtherIds,
  kOtherEffectiveIdsOnly,
  kInPidNamespace,
  kInUserNamespace,
};

// Writes one record as `writer` and returns the ids it must carry; a test failure when the
// writer could not write.
Ids writeAs(Writer writer) {
  Ids ids;
  if (writer == Writer::kThisThread || writer == Writer::kOtherThread) {
    auto body = [&ids] {
      ids = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(gettid()), geteuid(),
             getegid()};
      EXPECT_EQ(reportRecord("ids"), 3);
    };
    if (writer == Writer::kThisThread) {
      body();
    } else {
      std::thread(body).join();
    }
    return ids;
  }
  int ids_pipe[2];
  int ready[2];
  int mapped[2];
  // Non-blocking: the test holds both ends, and a child that failed early writes nothing.
  EXPECT_EQ(pipe2(ids_pipe, O_CLOEXEC | O_NONBLOCK), 0);
  EXPECT_EQ(pipe2(ready, O_CLOEXEC | O_NONBLOCK), 0);
  EXPECT_EQ(pipe2(mapped, O_CLOEXEC | O_NONBLOCK), 0);
  const Fd ids_in(ids_pipe[0]), ids_out(ids_pipe[1]);
  const Fd ready_in(ready[0]), ready_out(ready[1]);
  const Fd mapped_in(mapped[0]), mapped_out(mapped[1]);
  const int status = runChild(
      [&] {
        switch (writer) {
          case Writer::kDroppedToOtherIds:
            return writeAsChild(ids_out.get(), 1234, 1234, 2345, 2345);
          case Writer::kOtherEffectiveIdsOnly:
            return writeAsChild(ids_out.get(), 0, 3456, 0, 4321);
          case Writer::kInPidNamespace:
            return writeFromPidNamespace(ids_out.get());
          default:
            return writeFromUserNamespace(ids_out.get(), ready_out.get(), mapped_in.get());
        }
      },
      20000,
      [&](pid_t pid) {
        if (writer != Writer::kInUserNamespace) return;
        const bool maps = awaitByte(ready_in.get()) && writeMaps(pid);
        EXPECT_TRUE(maps) << "could not map the child's ids";
        EXPECT_EQ(write(mapped_out.get(), "m", 1), 1);
      });
  EXPECT_EQ(status, 0) << "the writing child failed";
  EXPECT_EQ(read(ids_in.get(), &ids, sizeof(ids)), static_cast<ssize_t>(sizeof(ids)));
  return ids;
}

TEST(DriverWrite, StampsTheWritersOwnIdsAndTheTime) {
  struct Case {
    const char* name;
    Writer writer;
  };
  const Case cases[] = {
      {"the test's main thread", Writer::kThisThread},
      {"another thread", Writer::kOtherThread},
      {"a process dropped to uid 1234, gid 2345", Writer::kDroppedToOtherIds},
      {"real ids 0, effective uid 3456 and gid 4321", Writer::kOtherEffectiveIdsOnly},
      {"process 1 of a pid namespace", Writer::kInPidNamespace},
      {"root of a user namespace", Writer::kInUserNamespace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ids ids;
    int64_t start = 0;
    int64_t end = 0;
    const Outcome out = observe([&] {
      start = realtimeNs();
      ids = writeAs(c.writer);
      end = realtimeNs();
    });
    ASSERT_EQ(out.records.size(), 1u);
    const zoev_record& h = out.records[0].header;
    EXPECT_EQ(h.pid, ids.pid);
    EXPECT_EQ(h.tid, ids.tid);
    EXPECT_EQ(h.uid, ids.uid);
    EXPECT_EQ(h.gid, ids.gid);
    EXPECT_GE(h.realtime_ns, start);
    EXPECT_LE(h.realtime_ns, end);
  }
  // The threads' own ids differ from the process's, or the table would not tell them apart.
  EXPECT_NE(writeAs(Writer::kOtherThread).tid, static_cast<uint32_t>(getpid()));
}

TEST(DriverWrite, NumbersRecordsOneTwoThreeSinceTheModuleLoaded) {
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  constexpr unsigned kRecords = 100;
  const Fd reader = openDevice(O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader.get(), 0) << strerror(-reader.get());
  {
    const Fd writer = openDevice(O_WRONLY);
    for (unsigned n = 0; n < kRecords; ++n) {
      ASSERT_EQ(writeRecord(writer.get(), numberedRecord(0, n, 16 + n)),
                static_cast<ssize_t>(16 + n));
    }
  }
  Record r;
  for (unsigned n = 0; n < kRecords; ++n) {
    ASSERT_GT(readRecord(reader.get(), &r), 0) << "record " << n;
    EXPECT_EQ(r.header.seq, n + 1);
    unsigned w = 0;
    unsigned i = 0;
    EXPECT_TRUE(parseNumberedRecord(r.data, &w, &i) && i == n) << "record " << n;
  }
  EXPECT_EQ(readRecord(reader.get(), &r), -EAGAIN);
}

}  // namespace
}  // namespace vantrel_test
