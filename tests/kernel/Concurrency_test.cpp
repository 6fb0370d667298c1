// Eight writers at once, on every CPU the guest has, against two readers: every record arrives
// whole and once, both readers see the same order, and each record carries its writer's thread.
// Then writers of three uids into a small ring while two readers and a seeker share one file:
// every record whole, and the counters agree with what is held.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

// The first test expects none of these 2400 records to be overwritten, so raising either number,
// or the lengths below, can make it fail on a default ring.
constexpr unsigned kWriters = 8;
constexpr unsigned kPerWriter = 300;
constexpr unsigned kTotal = kWriters * kPerWriter;

// Depends on the writer and number alone, so the test can add up the expected bytes itself.
// Results run from kNumberedMin to kNumberedMin + 399: writer 1, record 20 gives 131 + 340 = 471,
// which wraps to kNumberedMin + 71.
size_t lengthOf(unsigned writer, unsigned n) {
  return kNumberedMin + (writer * 131 + n * 17) % 400;
}

// What one reader got, in the order it got it.
struct Seen {
  // headers and ids grow together, so index k in both is the same record; a torn one is still
  // entered.
  std::vector<zoev_record> headers;
  std::vector<std::pair<unsigned, unsigned>> ids;  // writer, number
  unsigned torn = 0;
};

void readAll(int fd, Seen* seen) {
  const auto idle_limit = std::chrono::seconds(10);
  auto last = std::chrono::steady_clock::now();
  Record r;
  // The limit runs from the last record received, not from the start, so a slow run goes on while
  // a lost record cannot hang the test. The 100 ms poll lets the limit be checked while nothing
  // arrives.
  while (seen->headers.size() < kTotal && std::chrono::steady_clock::now() - last < idle_limit) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    // Drains without looking at kTotal, so surplus records waiting here are kept and fail the size
    // check later.
    while (readRecord(fd, &r) > 0) {
      unsigned w = 0;
      unsigned n = 0;
      if (!parseNumberedRecord(r.data, &w, &n)) ++seen->torn;
      seen->headers.push_back(r.header);
      seen->ids.emplace_back(w, n);
      last = std::chrono::steady_clock::now();
    }
  }
}

// Half the writers open, write and close for every record, as the library does; the other half
// keep a descriptor and send each record as a writev of three segments.
void writeAll(unsigned w, const std::atomic<bool>& go, unsigned* failures) {
  // Opened before the wait on go, so that the odd writers start with a write.
  const Fd own = openDevice(O_WRONLY);
  while (!go) std::this_thread::yield();
  for (unsigned n = 0; n < kPerWriter; ++n) {
    std::string data = numberedRecord(w, n, lengthOf(w, n));
    ssize_t result = 0;
    if (w % 2 == 0) {
      result = reportRecord(data);
    } else {
      // The last segment takes the remainder: 100 bytes go out as 33, 33 and 34.
      const size_t third = data.size() / 3;
      iovec iov[3] = {
          {&data[0], third}, {&data[third], third}, {&data[2 * third], data.size() - 2 * third}};
      result = writev(own.get(), iov, 3);
    }
    if (result != static_cast<ssize_t>(data.size())) ++*failures;
  }
}

TEST(DriverConcurrency, EightWritersTwoReadersGetEveryRecordWholeAndOnce) {
  // The reload restarts numbering and counters, which the checks for seq k + 1 and for exact
  // totals rely on.
  ASSERT_NO_FATAL_FAILURE(reloadModule());
  Fd fds[2] = {openDevice(O_RDONLY | O_NONBLOCK), openDevice(O_RDONLY | O_NONBLOCK)};
  ASSERT_GE(fds[0].get(), 0);
  ASSERT_GE(fds[1].get(), 0);

  Seen seen[2];
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) threads.emplace_back(readAll, fds[k].get(), &seen[k]);
  std::atomic<bool> go{false};
  std::atomic<pid_t> tids[kWriters] = {};
  // Plain integers suffice: each thread touches its own element, and they are read only after the
  // joins.
  unsigned failures[kWriters] = {};
  for (unsigned w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      tids[w] = gettid();
      writeAll(w, go, &failures[w]);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();

  uint64_t bytes = 0;
  for (unsigned w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[w], 0u) << "writer " << w;
    for (unsigned n = 0; n < kPerWriter; ++n) bytes += lengthOf(w, n);
  }
  for (const Seen& s : seen) {
    // Must stop the test on a mismatch, as the loop below indexes headers and ids up to kTotal.
    ASSERT_EQ(s.headers.size(), kTotal);
    EXPECT_EQ(s.torn, 0u);
    std::set<std::pair<unsigned, unsigned>> distinct(s.ids.begin(), s.ids.end());
    EXPECT_EQ(distinct.size(), kTotal) << "records doubled";
    std::vector<int> last(kWriters, -1);
    for (size_t k = 0; k < kTotal; ++k) {
      const auto [w, n] = s.ids[k];
      // Guards the indexing of tids and last by a number parsed from the record.
      ASSERT_LT(w, kWriters);
      EXPECT_EQ(s.headers[k].seq, k + 1);
      EXPECT_EQ(s.headers[k].pid, static_cast<uint32_t>(getpid()));
      EXPECT_EQ(s.headers[k].tid, static_cast<uint32_t>(tids[w]));
      EXPECT_GT(static_cast<int>(n), last[w]) << "writer " << w << "'s records out of order";
      last[w] = static_cast<int>(n);
    }
  }
  EXPECT_TRUE(seen[0].ids == seen[1].ids) << "the readers saw different orders";
  const Counters counters = readCounters();
  EXPECT_EQ(counters.records, kTotal);
  EXPECT_EQ(counters.bytes, bytes);
  EXPECT_EQ(counters.overwritten, 0u);
  EXPECT_EQ(counters.refused, 0u);
}

TEST(DriverConcurrency, SeeksRaceReadsWhileThreeUidsFillASmallRing) {
  ASSERT_NO_FATAL_FAILURE(reloadModule("buffer_kib=8 max_record=1024"));
  // One open file for both readers and the seeker, so they all move the same cursor.
  const Fd reader = openDevice(O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader.get(), 0);
  std::atomic<bool> writing{true};
  std::atomic<unsigned> failures{0};
  std::atomic<unsigned> torn{0};
  std::atomic<unsigned> read_count{0};
  std::vector<std::thread> writers;
  // Writers 0 and 3 share uid 2000, 1 and 4 have 2001, 2 and 5 have 2002; the readers work out the
  // same uid from the writer number in the data.
  for (unsigned w = 0; w < 6; ++w) {
    writers.emplace_back([w, &failures] {
      // The raw call changes this thread's ids alone; the open takes them.
      const uid_t uid = 2000 + w % 3;
      if (syscall(SYS_setresuid, uid, uid, 0) != 0) ++failures;
      const Fd own = openDevice(O_WRONLY);
      for (unsigned n = 0; n < 1500; ++n) {
        const std::string data = numberedRecord(w, n, lengthOf(w, n));
        if (writeRecord(own.get(), data) != static_cast<ssize_t>(data.size())) ++failures;
      }
    });
  }
  std::vector<std::thread> readers;
  for (int k = 0; k < 2; ++k) {
    readers.emplace_back([&] {
      Record r;
      while (writing) {
        const ssize_t n = readRecord(reader.get(), &r);
        if (n > 0) {
          unsigned w = 0;
          unsigned i = 0;
          if (!parseNumberedRecord(r.data, &w, &i) || r.header.uid != 2000 + w % 3) ++torn;
          // Records may be overwritten or skipped by a seek here, so readers check each record by
          // itself and expect no total or order.
          ++read_count;
        } else if (n != -EAGAIN) {
          ++failures;
        }
      }
    });
  }
  std::thread seeker([&] {
    unsigned k = 0;
    while (writing) {
      zoev_info info = {};
      if (ioctl(reader.get(), ZOEV_IOC_INFO, &info) != 0) ++failures;
      // The cursor must stand at or after the oldest held record, or at the next number to be
      // written.
      if (info.cursor < info.first_seq && info.cursor != info.next_seq) ++failures;
      const off_t to = static_cast<off_t>(k % 3 == 0 ? 0 : info.first_seq + k % 97);
      // With first_seq 500, next_seq 505 and k = 10, 510 is cut to 505. Writers go on meanwhile,
      // so the target may be overwritten before the seek, which must still succeed.
      const off_t target = std::min<off_t>(to, static_cast<off_t>(info.next_seq));
      // Success is 0 here, not the new position.
      if (lseek(reader.get(), k % 7 == 0 ? 0 : target, k % 7 == 0 ? SEEK_END : SEEK_SET) != 0) {
        ++failures;
      }
      ++k;
    }
  });
  for (std::thread& t : writers) t.join();
  // Cleared only once the writers are done, so reads and seeks race them to the last record.
  writing = false;
  for (std::thread& t : readers) t.join();
  seeker.join();
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(torn, 0u);
  // Without a single read, the torn count of 0 would prove nothing.
  EXPECT_GT(read_count, 0u);

  // A new open, because the shared cursor may stand anywhere; with all threads joined, what it
  // counts no longer changes.
  const Fd fresh = openDevice(O_RDONLY | O_NONBLOCK);
  Record r;
  uint64_t held = 0;
  uint64_t held_bytes = 0;
  while (readRecord(fresh.get(), &r) > 0) {
    ++held;
    held_bytes += kHeaderSize + r.data.size();
  }
  EXPECT_EQ(readText("/sys/class/misc/zoev/held"), std::to_string(held) + "\n");
  EXPECT_EQ(readText("/sys/class/misc/zoev/held_bytes"), std::to_string(held_bytes) + "\n");
  EXPECT_LE(held_bytes, 8192u);
  const Counters c = readCounters();
  EXPECT_EQ(c.records, 6u * 1500u);
  // Each stored record is either still held or was overwritten: with 20 of the 9000 held, 8980
  // must be counted.
  EXPECT_EQ(c.overwritten, c.records - held);
}

}  // namespace
}  // namespace vantrel_test
