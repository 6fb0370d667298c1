// The read side of /dev/zoev: one record per read from a cursor of each open file's own, which
// a short or bad buffer leaves in place, overwriting moves to the next record held, and the
// seeks move to either end or to a seq; poll, O_NONBLOCK and blocked reads, a read stalled in
// its copy; pread and pwrite refused; and CAP_SYSLOG to read at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

// Reads every record `fd` has until it would block.
std::vector<Record> drain(int fd) {
  std::vector<Record> out;
  Record r;
  ssize_t n = 0;
  while ((n = readRecord(fd, &r)) > 0) out.push_back(r);
  // The loop also ends on 0 or on another error, so this check tells a real end from a failure. It
  // relies on `fd` being non-blocking, since on a blocking one the last read would sleep instead
  // of returning -EAGAIN.
  EXPECT_EQ(n, -EAGAIN);
  return out;
}

TEST(DriverRead, GivesEveryReaderEveryRecordFromItsOwnCursor) {
  // A fresh load restarts the numbering at 1, which the seq check below depends on.
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  const Fd first = openDevice(O_RDONLY | O_NONBLOCK);
  const Fd second = openDevice(O_RDWR | O_NONBLOCK);
  ASSERT_GE(first.get(), 0);
  ASSERT_GE(second.get(), 0);
  constexpr unsigned kRecords = 20;
  for (unsigned n = 0; n < kRecords; ++n) {
    ASSERT_GT(reportRecord(numberedRecord(1, n, 16 + 37 * n)), 0);
  }
  // Opened after the writes, it starts at the oldest record held all the same.
  const Fd late = openDevice(O_RDONLY | O_NONBLOCK);
  ASSERT_GE(late.get(), 0);
  // The files are drained one after another, so the second and third still getting all 20 records
  // shows that a read by one file takes nothing from the others.
  for (const Fd* fd : {&first, &second, &late}) {
    const std::vector<Record> records = drain(fd->get());
    ASSERT_EQ(records.size(), kRecords);
    for (unsigned n = 0; n < kRecords; ++n) {
      unsigned w = 0;
      unsigned i = 0;
      EXPECT_EQ(records[n].header.seq, n + 1);
      EXPECT_TRUE(parseNumberedRecord(records[n].data, &w, &i) && w == 1 && i == n);
    }
  }
}

TEST(DriverRead, LeavesTheRecordNextWhenTheBufferIsTooSmall) {
  const Fd reader = openReaderAtEnd(O_NONBLOCK);
  const std::string data = pattern(100, 7);
  ASSERT_EQ(reportRecord(data), 100);
  ASSERT_EQ(reportRecord("after"), 5);
  // The record needs 40 + 100 = 140 bytes. The sizes cover no room, less than a header (1 and 39),
  // the header alone (40) and one byte short (139).
  for (size_t size : {0, 1, 39, 40, 139}) {
    SCOPED_TRACE(size);
    Record r;
    EXPECT_EQ(readRecord(reader.get(), &r, size), -EINVAL);
  }
  Record r;
  // Exactly 140 bytes is enough, and getting the first record here shows that none of the five
  // refused reads moved the cursor.
  ASSERT_EQ(readRecord(reader.get(), &r, 140), 140);
  EXPECT_TRUE(r.data == data);
  // 40 + 5 bytes: the successful read moved the cursor by exactly one record.
  ASSERT_EQ(readRecord(reader.get(), &r), 45);
  EXPECT_EQ(r.data, "after");
}

TEST(DriverRead, LeavesTheRecordNextWhenTheBufferIsBad) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* map = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  // Unmapping the second page makes the first one end at a hole, so a copy that starts near its
  // end can succeed in part and then fault.
  ASSERT_EQ(munmap(map + page, page), 0);
  auto* readonly =
      static_cast<char*>(mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(readonly, MAP_FAILED);
  struct Case {
    const char* name;
    void* buf;
  };
  // With 40 bytes left in the page, the header fits and the fault can only come at the record's
  // data. A cursor moved once the header was out would lose the record.
  const Case cases[] = {
      {"null", nullptr},
      {"unmapped", map + page},
      {"a header's room, then a hole", map + page - 40},
      {"read-only", readonly},
  };

  const Fd reader = openReaderAtEnd(O_NONBLOCK);
  const std::string data = pattern(100, 8);
  ASSERT_EQ(reportRecord(data), 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size given, 4096, is more than the 140 bytes needed, so the buffer's address is the one
    // reason to fail and the error must be EFAULT, not EINVAL.
    EXPECT_EQ(read(reader.get(), c.buf, 4096), -1);
    EXPECT_EQ(errno, EFAULT);
  }
  Record r;
  ASSERT_EQ(readRecord(reader.get(), &r), 140);
  EXPECT_TRUE(r.data == data);
  munmap(readonly, page);
  munmap(map, page);
}

// Tests that load the module with a ring of 4 KiB, headers included, and leave it with its
// defaults again.
class DriverSmallRing : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test body early, so a failure does not leave the small
  // ring to the tests that follow.
  void TearDown() override { reloadModule(); }
};

TEST_F(DriverSmallRing, OverwritesTheOldestRecordsAndTheReaderSeesTheGap) {
  struct Case {
    size_t len;
    unsigned held;  // 4096 / (40 + len): the headers take room too
  };
  // With headers counted, 4096 / 1040 and 4096 / 1064 both round down to 3, 4096 / 1024 is exactly
  // 4, and 4096 / 56 rounds down to 73.
  const Case cases[] = {
      {1000, 3},
      {1024, 3},
      {984, 4},  // exactly full
      {16, 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("records of " + std::to_string(c.len) + " bytes");
    // Each case loads the module anew, so that seqs start at 1 and the counters compared below
    // hold this case's writes alone.
    ASSERT_NO_FATAL_FAILURE(reloadModule("buffer_kib=4 max_record=1024"));
    const Fd behind = openDevice(O_RDONLY | O_NONBLOCK);
    const Fd early = openDevice(O_RDONLY | O_NONBLOCK);
    ASSERT_GE(behind.get(), 0);
    ASSERT_GE(early.get(), 0);
    // Wraps the ring twice over.
    const unsigned total = 2 * c.held + 3;
    Record r;
    for (unsigned n = 0; n < total; ++n) {
      ASSERT_EQ(reportRecord(numberedRecord(2, n, c.len)), static_cast<ssize_t>(c.len));
      // This reader keeps up for a while, then falls behind too.
      if (n < 2) {
        // Reads seqs 1 and 2 as they are written, which leaves this cursor at seq 3 while the
        // other stays at seq 1.
        ASSERT_GT(readRecord(early.get(), &r), 0);
      }
    }
    // Even the smallest case drops its first 6 records, so seq 1 and seq 3 are both gone and the
    // two files must give the same result. The jump is no error to the reader: it shows only in
    // the seqs.
    for (const Fd* fd : {&behind, &early}) {
      const std::vector<Record> records = drain(fd->get());
      ASSERT_EQ(records.size(), c.held);
      for (unsigned k = 0; k < c.held; ++k) {
        // For 3 records held, total is 2 * 3 + 3 = 9, so k = 0, 1, 2 stands for n = 6, 7, 8, which
        // carry seqs 7, 8, 9.
        const unsigned n = total - c.held + k;
        unsigned w = 0;
        unsigned i = 0;
        EXPECT_EQ(records[k].header.seq, n + 1);
        EXPECT_TRUE(parseNumberedRecord(records[k].data, &w, &i) && i == n) << "record " << n;
      }
    }
    const Counters counters = readCounters();
    EXPECT_EQ(counters.records, total);
    // The byte counter covers data without headers, and overwriting does not lower it: 9 records
    // of 1000 bytes give 9000, though only 3 are still held.
    EXPECT_EQ(counters.bytes, total * c.len);
    EXPECT_EQ(counters.overwritten, total - c.held);
    // Back to the oldest record held, not to the first one written.
    ASSERT_EQ(lseek(behind.get(), 0, SEEK_SET), 0);
    ASSERT_GT(readRecord(behind.get(), &r), 0);
    EXPECT_EQ(r.header.seq, total - c.held + 1);
  }
}

TEST(DriverRead, SeeksToTheOldestRecordToASeqOrPastTheNewest) {
  // Makes the three records written next seqs 1, 2 and 3, the numbers the table uses.
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  for (const char* data : {"one", "two", "three"}) ASSERT_GT(reportRecord(data), 0);
  // Seqs start at 1, so 0 is free to mean that no record waits after the seek.
  constexpr uint64_t kAfterNewest = 0;
  // Offsets that stand for the next seq to be written and the one after, as of the case.
  constexpr off_t kNextSeq = -1000;
  constexpr off_t kPastNextSeq = -1001;
  struct Case {
    const char* name;
    int flags;
    off_t offset;
    int whence;
    int result;         // 0 or -errno
    uint64_t next_seq;  // what the next read returns: 2 is where the cursor was
  };
  // The errno depends on whence and offset together: SEEK_END refuses -1 with EINVAL but 1 with
  // ESPIPE, and SEEK_CUR refuses 0 with EINVAL but 40 with ESPIPE.
  const Case cases[] = {
      {"SEEK_SET", O_RDONLY, 0, SEEK_SET, 0, 1},
      {"SEEK_END", O_RDONLY, 0, SEEK_END, 0, kAfterNewest},
      {"SEEK_SET on a read-write file", O_RDWR, 0, SEEK_SET, 0, 1},
      {"SEEK_CUR", O_RDONLY, 0, SEEK_CUR, -EINVAL, 2},
      {"SEEK_DATA", O_RDONLY, 0, SEEK_DATA, -EINVAL, 2},
      {"SEEK_SET to seq 1", O_RDONLY, 1, SEEK_SET, 0, 1},
      {"SEEK_SET to seq 2", O_RDONLY, 2, SEEK_SET, 0, 2},
      {"SEEK_SET to the next seq", O_RDONLY, kNextSeq, SEEK_SET, 0, kAfterNewest},
      {"SEEK_SET past the next seq", O_RDONLY, kPastNextSeq, SEEK_SET, -EINVAL, 2},
      {"SEEK_SET far past the next seq", O_RDONLY, 1L << 40, SEEK_SET, -EINVAL, 2},
      {"SEEK_SET with a negative offset", O_RDONLY, -1, SEEK_SET, -EINVAL, 2},
      {"SEEK_END with a negative offset", O_RDONLY, -1, SEEK_END, -EINVAL, 2},
      {"SEEK_END with an offset", O_RDONLY, 1, SEEK_END, -ESPIPE, 2},
      {"SEEK_CUR with an offset", O_RDONLY, 40, SEEK_CUR, -ESPIPE, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd fd = openDevice(c.flags | O_NONBLOCK);
    Record r;
    // Moves the cursor to seq 2, which is neither the oldest record nor the end, so a refused seek
    // that moved it to either would be noticed below.
    ASSERT_GT(readRecord(fd.get(), &r), 0);
    ASSERT_EQ(r.header.seq, 1u);
    zoev_info info = {};
    // Asked for in each case because the cases that seek past the newest record write one more.
    // The SEEK_END case stores seq 4, so the "next seq" case seeks to 5 and stores it, and the one
    // past it then tries 7.
    ASSERT_EQ(ioctl(fd.get(), ZOEV_IOC_INFO, &info), 0) << strerror(errno);
    off_t offset = c.offset;
    if (offset == kNextSeq) offset = static_cast<off_t>(info.next_seq);
    if (offset == kPastNextSeq) offset = static_cast<off_t>(info.next_seq + 1);
    const off_t result = lseek(fd.get(), offset, c.whence);
    // A successful seek returns 0 and not the position reached: seeking to seq 2 expects the
    // result 0, and only the read below shows where the cursor went.
    EXPECT_EQ(result < 0 ? -errno : result, c.result);
    if (c.next_seq == kAfterNewest) {
      // The -EAGAIN shows that no older record is left, and the write after it that the cursor
      // stands right before the next record, not beyond it.
      EXPECT_EQ(readRecord(fd.get(), &r), -EAGAIN);
      ASSERT_GT(reportRecord("new"), 0);
      ASSERT_GT(readRecord(fd.get(), &r), 0);
      EXPECT_EQ(r.data, "new");
    } else {
      ASSERT_GT(readRecord(fd.get(), &r), 0);
      EXPECT_EQ(r.header.seq, c.next_seq);
    }
  }
  const Fd writer = openDevice(O_WRONLY);
  EXPECT_EQ(lseek(writer.get(), 0, SEEK_SET), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(DriverRead, PollSaysReadableWhenARecordWaitsAndWritableWhenOpenForWriting) {
  constexpr short kIn = POLLIN | POLLRDNORM;
  constexpr short kOut = POLLOUT | POLLWRNORM;
  struct Case {
    const char* name;
    int flags;
    short empty;
    short waiting;
  };
  const Case cases[] = {
      {"read-only", O_RDONLY, 0, kIn},
      {"read-write", O_RDWR, kOut, kIn | kOut},
      {"write-only", O_WRONLY, kOut, kOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd fd = openDevice(c.flags | O_NONBLOCK);
    ASSERT_GE(fd.get(), 0);
    const bool readable = c.flags != O_WRONLY;
    if (readable) {
      // Records left by earlier tests would make the file readable from the start.
      ASSERT_EQ(lseek(fd.get(), 0, SEEK_END), 0);
    }
    // Asks for all four bits in every mode, because poll leaves out of revents a ready event that
    // was not asked for. A read-only file wrongly reported writable would then show up.
    pollfd p = {fd.get(), POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM, 0};
    // 0 is a valid result here: a read-only file with nothing to read has no event to report.
    ASSERT_GE(poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents, c.empty);
    Record r;
    if (readable) {
      EXPECT_EQ(readRecord(fd.get(), &r), -EAGAIN);
    }
    ASSERT_GT(reportRecord("waiting"), 0);
    ASSERT_GE(poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents, c.waiting);
    if (!readable) continue;
    ASSERT_GT(readRecord(fd.get(), &r), 0);
    ASSERT_GE(poll(&p, 1, 0), 0);
    EXPECT_EQ(p.revents, c.empty) << "still readable after the only record was read";
  }
}

TEST(DriverRead, WakesPollAndEpollWaitersOnAWrite) {
  // The two waiters use open files of their own, so one write has to wake both.
  const Fd polled = openReaderAtEnd();
  const Fd epolled = openReaderAtEnd();
  const Fd epoll(epoll_create1(EPOLL_CLOEXEC));
  epoll_event event{};
  event.events = EPOLLIN;
  ASSERT_EQ(epoll_ctl(epoll.get(), EPOLL_CTL_ADD, epolled.get(), &event), 0);

  std::atomic<pid_t> poll_tid = 0;
  std::atomic<pid_t> epoll_tid = 0;
  short revents = 0;
  int ready = 0;
  std::thread poller([&] {
    poll_tid = gettid();
    pollfd p = {polled.get(), POLLIN, 0};
    // The time limits here and in epoll_pwait turn a missed wake-up into a failed check instead of
    // a hang.
    const timespec timeout = {10, 0};
    // waitUntilBlocked() looks for SYS_ppoll by number, so the wait has to enter through ppoll.
    // The same holds for epoll_pwait in the other thread.
    if (ppoll(&p, 1, &timeout, nullptr) == 1) revents = p.revents;
  });
  std::thread epoller([&] {
    epoll_tid = gettid();
    epoll_event got{};
    ready = epoll_pwait(epoll.get(), &got, 1, 10000, nullptr);
  });
  while (poll_tid == 0 || epoll_tid == 0) std::this_thread::yield();
  // The record may be written only once both threads sleep. Written earlier, it would be found
  // waiting and no wake-up would be tested.
  const bool blocked =
      waitUntilBlocked(poll_tid, SYS_ppoll) && waitUntilBlocked(epoll_tid, SYS_epoll_pwait);
  // Has to be an EXPECT: an ASSERT would return with both threads unjoined, and destroying a
  // joinable std::thread ends the whole process.
  EXPECT_TRUE(blocked);
  EXPECT_GT(reportRecord("wake"), 0);
  poller.join();
  epoller.join();
  // The plain variables may be read here because the joins order the threads' writes before these
  // checks.
  EXPECT_EQ(revents, POLLIN);
  EXPECT_EQ(ready, 1);
}

// Counted in the reader's process, so each case starts from the parent's untouched 0.
volatile sig_atomic_t g_signals = 0;
void countSignal(int) {
  g_signals = g_signals + 1;
}

TEST(DriverRead, WakesABlockedReaderOnAWriteOrASignal) {
  enum class Wake { kWrite, kSignal, kSignalThenWrite };
  struct Case {
    const char* name;
    Wake wake;
    int sa_flags;
    int read_errno;  // 0: the read returns the record written
  };
  const Case cases[] = {
      {"a write", Wake::kWrite, 0, 0},
      {"a signal", Wake::kSignal, 0, EINTR},
      {"a signal with SA_RESTART, then a write", Wake::kSignalThenWrite, SA_RESTART, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is a child of its own, so that a reader the driver never wakes is killed.
    const int status = runChild(
        [&] {
          struct sigaction sa {};
          sa.sa_handler = countSignal;
          sa.sa_flags = c.sa_flags;
          sigaction(SIGUSR1, &sa, nullptr);
          const Fd reader = openDevice(O_RDONLY);
          // At the end of the records the blocking read has to sleep; at the oldest one it could
          // return at once. The exit codes from 80 on tell which step failed.
          if (reader.get() < 0 || lseek(reader.get(), 0, SEEK_END) != 0) return 80;
          Record r;
          const ssize_t n = readRecord(reader.get(), &r);
          // The signal must both have run the handler once and have ended the read with EINTR.
          if (c.read_errno != 0) return n == -c.read_errno && g_signals == 1 ? 0 : 81;
          // Without this check the case would also pass if the signal never arrived and the write
          // alone woke the reader.
          if (c.wake == Wake::kSignalThenWrite && g_signals != 1) return 82;
          return n == 45 && r.data == "woken" ? 0 : 83;
        },
        20000,
        [&](pid_t pid) {
          // A signal sent before the child is in read would be handled too early, and the read
          // would then sleep with nothing left to interrupt it. If an ASSERT fails here, the child
          // is left to the 20 s limit and the status check fails.
          ASSERT_TRUE(waitUntilBlocked(pid, SYS_read));
          if (c.wake != Wake::kWrite) {
            ASSERT_EQ(kill(pid, SIGUSR1), 0);
            if (c.wake == Wake::kSignal) return;
            // Restarted after the handler: blocked in read again, not returned.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The pause comes first because this check could otherwise see the read as it was
            // before the signal took effect.
            ASSERT_TRUE(waitUntilBlocked(pid, SYS_read));
          }
          ASSERT_EQ(reportRecord("woken"), 5);
        });
    EXPECT_EQ(status, 0);
  }
}

TEST(DriverRead, ASeekWakesAReadWaitingAtTheEnd) {
  // Makes "held" seq 1, the record the seek below goes to.
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  ASSERT_EQ(reportRecord("held"), 4);
  const int status = runChild(
      [] {
        const Fd reader = openDevice(O_RDONLY);
        if (reader.get() < 0 || lseek(reader.get(), 0, SEEK_END) != 0) return 80;
        // A thread shares the open file and thus the cursor, which another open of the device
        // would not.
        std::thread seeker([&reader] {
          // The process id is also the thread id of the main thread, the one that reads.
          const pid_t main = getpid();
          if (!waitUntilBlocked(main, SYS_read)) return;
          lseek(reader.get(), 1, SEEK_SET);
        });
        Record r;
        const ssize_t n = readRecord(reader.get(), &r);
        seeker.join();
        // 40 + 4 bytes. The record was held before the read began and nothing writes during it, so
        // only the seek can have made it available.
        return n == 44 && r.data == "held" && r.header.seq == 1 ? 0 : 81;
      },
      20000, [](pid_t) {});
  EXPECT_EQ(status, 0) << "the read was not woken by the seek (-1: killed at the time limit)";
}

TEST(DriverRead, RefusesPreadAndPwrite) {
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  ASSERT_EQ(reportRecord("one"), 3);
  char buf[kReadSize];
  for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
    SCOPED_TRACE("open flags " + std::to_string(flags));
    const Fd fd = openDevice(flags | O_NONBLOCK);
    ASSERT_GE(fd.get(), 0);
    // A write-only file is left out since its pread would fail for its mode, with EBADF, before
    // the refusal under test could show.
    if (flags != O_WRONLY) {
      // A record is held at the cursor, so a lack of data cannot be the reason for the failure.
      EXPECT_EQ(pread(fd.get(), buf, sizeof(buf), 0), -1);
      EXPECT_EQ(errno, ESPIPE);
    }
    if (flags != O_RDONLY) {
      EXPECT_EQ(pwrite(fd.get(), "x", 1, 0), -1);
      EXPECT_EQ(errno, ESPIPE);
    }
  }
  const Counters c = readCounters();
  EXPECT_EQ(c.records, 1u) << "a pwrite stored a record";
}

volatile sig_atomic_t g_restarted_handler = 0;
void noteSignal(int) {
  g_restarted_handler = 1;
}

// A read whose copy to user space stalls (a page userfaultfd holds back) keeps its file's
// mutex: a non-blocking read of the same file fails at once with EAGAIN, a blocking one waits
// and restarts after a signal with SA_RESTART, and both go on once the page arrives.
TEST(DriverRead, AReadStalledInItsCopyHoldsNoOtherReadOfItsFileBeyondItsRights) {
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  for (const char* data : {"first", "second"}) ASSERT_GT(reportRecord(data), 0);
  const int status = runChild(
      [] {
        const int uffd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC));
        // 70 is set apart from the other exit codes: the test turns it into a skip at the end.
        if (uffd < 0) return errno == ENOSYS ? 70 : 71;
        uffdio_api api = {UFFD_API, 0, 0};
        if (ioctl(uffd, UFFDIO_API, &api) != 0) return 72;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Nothing may touch this area before the stalled read does. Only the first access to a
        // page counts as missing, and that fault is what holds the copy.
        const size_t length = 32 * page;
        void* area =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return 73;
        uffdio_register reg = {
            {reinterpret_cast<uintptr_t>(area), length}, UFFDIO_REGISTER_MODE_MISSING, 0};
        if (ioctl(uffd, UFFDIO_REGISTER, &reg) != 0) return 74;
        struct sigaction sa {};
        sa.sa_handler = noteSignal;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);

        const Fd reader = openDevice(O_RDONLY | O_NONBLOCK);
        if (reader.get() < 0) return 75;
        // 0 stands for a read that has not returned yet, as it does for `waited` below; a finished
        // one stores its size or a negative value.
        std::atomic<ssize_t> stalled{0};
        std::thread copier([&] { stalled = read(reader.get(), area, length); });
        uffd_msg msg = {};
        // Blocks until the copier faults on the area, which proves that its read has reached the
        // copy before anything else is tried.
        if (read(uffd, &msg, sizeof(msg)) != sizeof(msg) || msg.event != UFFD_EVENT_PAGEFAULT) {
          return 76;
        }
        // The copier sits in copy_to_user() with the mutex held.
        char buf[kReadSize];
        // This buffer is ordinary memory and "second" is waiting, so only the stalled read can be
        // the cause of EAGAIN.
        if (read(reader.get(), buf, sizeof(buf)) != -1 || errno != EAGAIN) return 77;
        // Now blocking: a second reader waits for the mutex, and a signal restarts the wait.
        if (fcntl(reader.get(), F_SETFL, 0) != 0) return 78;
        std::atomic<ssize_t> waited{0};
        std::atomic<pid_t> waiter_tid{0};
        std::thread waiter([&] {
          waiter_tid = static_cast<pid_t>(syscall(SYS_gettid));
          waited = read(reader.get(), buf, sizeof(buf));
          if (waited < 0) waited = -errno;
        });
        while (waiter_tid == 0) std::this_thread::yield();
        if (!waitUntilBlocked(waiter_tid, SYS_read)) return 79;
        // Aimed at the waiting thread itself: a signal sent to the process could be handled by
        // another thread and leave the wait undisturbed.
        syscall(SYS_tgkill, getpid(), waiter_tid.load(), SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // An interrupted read would have stored -EINTR in `waited`. The result is kept for later,
        // so that the page is still supplied and both threads are joined first.
        const bool restarted = waitUntilBlocked(waiter_tid, SYS_read) && waited == 0;
        uffdio_zeropage zero = {};
        // The ioctl takes whole pages, so the address is rounded down: with 4096-byte pages, an
        // offset of 0x1234 becomes 0x1000. One page is enough for a record of 45 bytes.
        zero.range.start = msg.arg.pagefault.address & ~(page - 1);
        zero.range.len = page;
        if (ioctl(uffd, UFFDIO_ZEROPAGE, &zero) != 0) return 80;
        copier.join();
        waiter.join();
        if (!restarted || !g_restarted_handler) return 81;
        // One record each, in order, whoever got which.
        if (stalled != 45 || waited != 46) return 82;
        // The stalled read took its record first, so it has "first", and the read that waited has
        // "second". The data follows the 40-byte header in both buffers.
        return std::memcmp(static_cast<char*>(area) + 40, "first", 5) == 0 &&
                       std::memcmp(buf + 40, "second", 6) == 0
                   ? 0
                   : 83;
      },
      20000, [](pid_t) {});
  if (status == 70) GTEST_SKIP() << "no userfaultfd in this kernel";
  EXPECT_EQ(status, 0);
}

// Sets the capabilities of the calling thread to CAP_SYSLOG alone, or to all but it.
bool setSyslogOnly(bool only) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface splits the capability sets into two 32-bit words. CAP_SYSLOG is 34,
  // so it lies in element 1 under the mask 1 << 2.
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned index = CAP_TO_INDEX(CAP_SYSLOG);
  const unsigned mask = CAP_TO_MASK(CAP_SYSLOG);
  for (auto& d : data) {
    if (only) {
      d.effective = d.permitted = 0;
      d.inheritable = 0;
    } else {
      d.effective = d.permitted;
    }
  }
  if (only) {
    // Effective has to be set again as well: leaving uid 0 with PR_SET_KEEPCAPS keeps the
    // permitted set but clears the effective one.
    data[index].effective = data[index].permitted = mask;
  } else {
    // Taken out of permitted too, so that the thread cannot raise the capability again.
    data[index].effective &= ~mask;
    data[index].permitted &= ~mask;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(DriverRead, NeedsCapSyslogToOpenForReading) {
  enum class Who { kRoot, kRootWithoutSyslog, kOtherUser, kOtherUserWithSyslog };
  struct Case {
    const char* name;
    Who who;
    int read_only;  // errno of each open, 0 when it opens
    int read_write;
    int write_only;
  };
  const Case cases[] = {
      {"root", Who::kRoot, 0, 0, 0},
      {"root without CAP_SYSLOG", Who::kRootWithoutSyslog, EPERM, EPERM, 0},
      {"uid 1234", Who::kOtherUser, EPERM, EPERM, 0},
      {"uid 1234 with CAP_SYSLOG", Who::kOtherUserWithSyslog, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (const auto& [flags, expected] :
         {std::pair{O_RDONLY, c.read_only}, {O_RDWR, c.read_write}, {O_WRONLY, c.write_only}}) {
      SCOPED_TRACE(std::string(c.name) + ", open flags " + std::to_string(flags));
      // Every open gets a child of its own, because the dropped ids and capabilities could not be
      // regained for the next case.
      const int status = runChild([&, flags = flags] {
        if (c.who == Who::kOtherUser || c.who == Who::kOtherUserWithSyslog) {
          // The order matters: keeping capabilities must be chosen before the uid changes, and the
          // gid must change while the process still has the right to do so.
          if (prctl(PR_SET_KEEPCAPS, c.who == Who::kOtherUserWithSyslog ? 1 : 0) != 0 ||
              setresgid(1234, 1234, 1234) != 0 || setresuid(1234, 1234, 1234) != 0) {
            return 100;
          }
        }
        // Comes after the change of ids, which would otherwise clear the effective set made here.
        if ((c.who == Who::kRootWithoutSyslog || c.who == Who::kOtherUserWithSyslog) &&
            !setSyslogOnly(c.who == Who::kOtherUserWithSyslog)) {
          return 101;
        }
        const Fd fd = openDevice(flags);
        // openDevice() hands back a negative errno on failure, so the exit status is that errno
        // and is compared with the table directly.
        return fd.get() >= 0 ? 0 : -fd.get();
      });
      EXPECT_EQ(status, expected) << strerror(status);
    }
  }
}

}  // namespace
}  // namespace vantrel_test
