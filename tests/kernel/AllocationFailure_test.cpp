// A write whose copy of the caller's bytes the kernel cannot allocate: the next slab allocation
// of the writing thread fails (failslab through /proc/thread-self/fail-nth), and the write
// returns ENOMEM, stores nothing and uses up no sequence number. Needs a kernel with
// CONFIG_FAILSLAB and CONFIG_FAULT_INJECTION_DEBUG_FS; run_driver_suite.sh --debug then has
// kmemleak look for anything left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

constexpr char kIgnoreSleeping[] = "/sys/kernel/debug/failslab/ignore-gfp-wait";
constexpr char kVerbose[] = "/sys/kernel/debug/failslab/verbose";

bool writeText(const char* path, const std::string& text) {
  const Fd fd(open(path, O_WRONLY | O_CLOEXEC));
  return fd.get() >= 0 &&
         write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

class DriverAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    ASSERT_EQ(stat(kIgnoreSleeping, &st), 0)
        << "no failslab in debugfs: the kernel needs CONFIG_FAILSLAB and "
           "CONFIG_FAULT_INJECTION_DEBUG_FS, and debugfs mounted";
    verbose_ = readText(kVerbose);
    // The driver allocates with GFP_KERNEL, which may sleep: failslab passes those by default.
    ASSERT_TRUE(writeText(kIgnoreSleeping, "N"));
    ASSERT_TRUE(writeText(kVerbose, "0"));
    ASSERT_NO_FATAL_FAILURE(reloadModule());
  }
  void TearDown() override {
    EXPECT_TRUE(writeText(kIgnoreSleeping, "Y"));
    if (!verbose_.empty()) {
      EXPECT_TRUE(writeText(kVerbose, verbose_));
    }
  }

 private:
  std::string verbose_;
};

TEST_F(DriverAllocationFailure, WriteReturnsEnomemAndStoresNothing) {
  struct Case {
    const char* name;
    std::vector<size_t> segments;
  };
  // Records whose allocation (the bytes, their header and the store's few words) fits a page:
  // above that kvmalloc falls back to vmalloc once kmalloc fails, which one injected failure
  // does not reach.
  const Case cases[] = {
      {"write of 1 byte", {1}},
      {"write of a record line", {120}},
      {"write of most of a page", {3968}},
      {"writev of three segments", {40, 40, 40}},
  };
  const Fd reader = openDevice(O_RDONLY | O_NONBLOCK);
  const Fd writer = openDevice(O_WRONLY);
  const Fd nth(open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  ASSERT_GE(writer.get(), 0);
  ASSERT_GE(nth.get(), 0) << strerror(errno);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> parts;
    std::vector<iovec> iov;
    for (size_t len : c.segments) parts.push_back(pattern(len, static_cast<unsigned>(len)));
    for (std::string& p : parts) iov.push_back({p.data(), p.size()});
    const Counters before = readCounters();

    // Nothing but the write between arming and reading back, so that the failure is its own.
    ASSERT_EQ(pwrite(nth.get(), "1", 1, 0), 1);
    const ssize_t result = iov.size() == 1
                               ? write(writer.get(), iov[0].iov_base, iov[0].iov_len)
                               : writev(writer.get(), iov.data(), static_cast<int>(iov.size()));
    const int error = errno;
    char left[16] = {};
    const ssize_t got = pread(nth.get(), left, sizeof(left) - 1, 0);
    ASSERT_EQ(pwrite(nth.get(), "0", 1, 0), 1);
    EXPECT_GT(got, 0);
    EXPECT_STREQ(left, "0\n") << "the write made no allocation that could fail";

    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ENOMEM) << strerror(error);
    const Counters after = readCounters();
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.refused, before.refused);
    Record r;
    EXPECT_EQ(readRecord(reader.get(), &r), -EAGAIN);

    // The next write stores its record under the next number.
    ASSERT_EQ(writeRecord(writer.get(), "after"), 5);
    ASSERT_GT(readRecord(reader.get(), &r), 0);
    EXPECT_EQ(r.data, "after");
    EXPECT_EQ(r.header.seq, before.records + 1);
  }
}

}  // namespace
}  // namespace vantrel_test
