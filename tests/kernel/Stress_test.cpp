// Everything at once for a few seconds, on a ring small enough to overwrite all the time:
// writers of every kind, readers that check each record whole and in order, a reader whose
// file another thread seeks, a poller, and opens and closes. Meant for the debug kernel, where
// KASAN, lockdep and kmemleak watch meanwhile (run_driver_suite.sh --debug reads what they say).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

// Bounded by time and by count, so that a slow emulated guest finishes as soon as a fast one.
constexpr auto kDuration = std::chrono::seconds(3);
constexpr unsigned kMaxOpsPerThread = 20000;
constexpr size_t kMaxRecord = 1024;

struct Tally {
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> refused{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> torn{0};
  std::atomic<uint64_t> disorder{0};
  std::atomic<uint64_t> errors{0};
};

class Stress {
 public:
  Stress() : deadline_(std::chrono::steady_clock::now() + kDuration) {}

  bool running(unsigned ops) const {
    return ops < kMaxOpsPerThread && std::chrono::steady_clock::now() < deadline_;
  }

  // Writes record `n` of `writer` through `fd`, or through an open of its own when fd < 0, in
  // `segments` pieces; now and then 0 bytes or one byte too many.
  void write(int fd, unsigned writer, unsigned n, int segments, std::mt19937* rng) {
    const unsigned pick = (*rng)() % 100;
    const size_t len = pick == 0   ? 0
                       : pick == 1 ? kMaxRecord + 1
                                   : kNumberedMin + (*rng)() % (kMaxRecord - kNumberedMin + 1);
    const std::string data =
        len < kNumberedMin ? std::string(len, 'x') : numberedRecord(writer, n, len);
    ssize_t result = 0;
    if (fd < 0) {
      result = reportRecord(data);
    } else if (segments == 1) {
      result = writeRecord(fd, data);
    } else {
      const size_t half = data.size() / 2;
      iovec iov[2] = {{const_cast<char*>(data.data()), half},
                      {const_cast<char*>(data.data()) + half, data.size() - half}};
      result = writev(fd, iov, 2);
      if (result < 0) result = -errno;
    }
    if (len > kMaxRecord && result == -EMSGSIZE) {
      ++tally_.refused;
    } else if (result == static_cast<ssize_t>(len)) {
      if (len > 0) ++tally_.written;
      tally_.bytes += len;
    } else {
      ++tally_.errors;
    }
  }

  // Reads what `fd` has now; `ordered` when no other thread moves its cursor.
  void readSome(int fd, bool ordered, uint64_t* last_seq) {
    Record r;
    ssize_t n = 0;
    while ((n = readRecord(fd, &r, 40 + kMaxRecord)) > 0) {
      ++tally_.read;
      unsigned w = 0;
      unsigned i = 0;
      if (!parseNumberedRecord(r.data, &w, &i)) ++tally_.torn;
      if (ordered && r.header.seq <= *last_seq) ++tally_.disorder;
      *last_seq = r.header.seq;
    }
    if (n != -EAGAIN) ++tally_.errors;
  }

  void writer(unsigned id) {
    std::mt19937 rng(id);
    // 0: open, write, close; 1: write on a kept descriptor; 2: writev on it; 3: a read-write one.
    const int kind = static_cast<int>(id % 4);
    const Fd fd = kind == 0 ? Fd() : openDevice(kind == 3 ? O_RDWR | O_NONBLOCK : O_WRONLY);
    uint64_t last = 0;
    for (unsigned n = 0; running(n); ++n) {
      write(kind == 0 ? -1 : fd.get(), id, n, kind == 2 ? 2 : 1, &rng);
      if (kind == 3 && n % 16 == 0) readSome(fd.get(), true, &last);
    }
  }

  void reader(int fd, bool ordered) {
    uint64_t last = 0;
    for (unsigned ops = 0; running(ops); ++ops) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 20) == 1) readSome(fd, ordered, &last);
    }
  }

  void seeker(int fd) {
    for (unsigned ops = 0; running(ops); ++ops) {
      if (lseek(fd, 0, ops % 2 == 0 ? SEEK_SET : SEEK_END) != 0) ++tally_.errors;
      if (lseek(fd, 0, SEEK_CUR) != -1 || errno != EINVAL) ++tally_.errors;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  void epoller() {
    const Fd fd = openDevice(O_RDONLY | O_NONBLOCK);
    const Fd epoll(epoll_create1(EPOLL_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN;
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd.get(), &event) != 0) ++tally_.errors;
    uint64_t last = 0;
    for (unsigned ops = 0; running(ops); ++ops) {
      epoll_event got{};
      if (epoll_wait(epoll.get(), &got, 1, 20) == 1) readSome(fd.get(), true, &last);
    }
  }

  // Opens and closes descriptors of every mode, doing a little with each.
  void opener() {
    std::mt19937 rng(99);
    for (unsigned n = 0; running(n); ++n) {
      const int modes[] = {O_RDONLY | O_NONBLOCK, O_WRONLY, O_RDWR | O_NONBLOCK};
      const Fd fd = openDevice(modes[n % 3]);
      if (fd.get() < 0) {
        ++tally_.errors;
        continue;
      }
      uint64_t last = 0;
      if (n % 3 != 1) readSome(fd.get(), true, &last);
      if (n % 3 != 0) write(fd.get(), 99, n, 1, &rng);
      pollfd p = {fd.get(), POLLIN | POLLOUT, 0};
      poll(&p, 1, 0);
    }
  }

  const Tally& tally() const { return tally_; }

 private:
  const std::chrono::steady_clock::time_point deadline_;
  Tally tally_;
};

class DriverStress : public ::testing::Test {
 protected:
  void TearDown() override { reloadModule(); }
};

TEST_F(DriverStress, WritersReadersSeeksPollsOpensAndClosesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(reloadModule("buffer_kib=8 max_record=1024"));
  const Fd own[2] = {openDevice(O_RDONLY | O_NONBLOCK), openDevice(O_RDONLY | O_NONBLOCK)};
  const Fd seeked = openDevice(O_RDONLY | O_NONBLOCK);
  ASSERT_GE(own[0].get(), 0);
  ASSERT_GE(own[1].get(), 0);
  ASSERT_GE(seeked.get(), 0);

  Stress stress;
  std::vector<std::thread> threads;
  for (unsigned id = 0; id < 4; ++id) threads.emplace_back([&, id] { stress.writer(id); });
  for (const Fd& fd : own) threads.emplace_back([&] { stress.reader(fd.get(), true); });
  threads.emplace_back([&] { stress.reader(seeked.get(), false); });
  threads.emplace_back([&] { stress.seeker(seeked.get()); });
  threads.emplace_back([&] { stress.epoller(); });
  threads.emplace_back([&] { stress.opener(); });
  for (std::thread& t : threads) t.join();

  const Tally& t = stress.tally();
  EXPECT_EQ(t.errors, 0u);
  EXPECT_EQ(t.torn, 0u);
  EXPECT_EQ(t.disorder, 0u);
  EXPECT_GT(t.read, 0u);
  EXPECT_GT(t.refused, 0u);

  // Everything written was counted, and the ring holds exactly the newest records of it.
  const Counters c = readCounters();
  EXPECT_EQ(c.records, t.written);
  EXPECT_EQ(c.bytes, t.bytes);
  EXPECT_EQ(c.refused, t.refused);
  EXPECT_GT(c.overwritten, 0u) << "the ring never filled";
  const Fd check = openDevice(O_RDONLY | O_NONBLOCK);
  Record r;
  uint64_t first = 0;
  uint64_t expected = 0;
  while (readRecord(check.get(), &r) > 0) {
    if (first == 0) expected = first = r.header.seq;
    unsigned w = 0;
    unsigned i = 0;
    EXPECT_TRUE(parseNumberedRecord(r.data, &w, &i)) << "record " << r.header.seq;
    ASSERT_EQ(r.header.seq, expected);
    ++expected;
  }
  EXPECT_EQ(expected - 1, c.records) << "the newest record held is not the last written";
  EXPECT_EQ(first - 1, c.overwritten);
}

}  // namespace
}  // namespace vantrel_test
