// The module itself: its parameters and their bounds, the device node and counters it makes,
// and unloading, refused while a descriptor is open and clean after the last close.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DriverDevice.h"

namespace vantrel_test {
namespace {

bool exists(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0;
}

// Tests that load the module with other parameters, and leave it with its defaults again.
class DriverModule : public ::testing::Test {
 protected:
  void TearDown() override { reloadModule(); }
};

TEST_F(DriverModule, RefusesToLoadWithParametersOutOfRange) {
  const char* const cases[] = {
      "buffer_kib=0",
      "buffer_kib=3",
      "buffer_kib=65537",
      "max_record=0",
      "max_record=262145",  // a quarter of the default ring, 1024 KiB, plus one
      "buffer_kib=4 max_record=1025",
      "buffer_kib=16 max_record=4097",  // given, it must fit; the default is made to
      "uid_share=0",
      "uid_share=101",
      "buffer_kib=4 uid_share=4294967295",
  };
  ASSERT_EQ(unloadModule(), 0);
  for (const char* params : cases) {
    SCOPED_TRACE(params);
    EXPECT_EQ(loadModule(params), EINVAL);
    EXPECT_FALSE(exists("/sys/module/zoev"));
    EXPECT_FALSE(exists(kDevice));
    if (exists("/sys/module/zoev")) {
      ASSERT_EQ(unloadModule(), 0);
    }
  }
}

TEST_F(DriverModule, LoadsAtTheBoundsOfItsParameters) {
  struct Case {
    const char* params;
    const char* buffer_kib;
    size_t max_record;
    const char* uid_share;
  };
  const Case cases[] = {
      {"", "1024\n", 65536, "50\n"},
      {"buffer_kib=4 max_record=1024", "4\n", 1024, "50\n"},
      {"buffer_kib=4 max_record=1", "4\n", 1, "50\n"},
      {"buffer_kib=65536 max_record=16777216", "65536\n", 16777216, "50\n"},
      // Without max_record, a quarter of a ring under 256 KiB.
      {"buffer_kib=4", "4\n", 1024, "50\n"},
      {"buffer_kib=64", "64\n", 16384, "50\n"},
      {"buffer_kib=255", "255\n", 65280, "50\n"},
      {"buffer_kib=4096", "4096\n", 65536, "50\n"},
      {"uid_share=1", "1024\n", 65536, "1\n"},
      {"uid_share=100", "1024\n", 65536, "100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    ASSERT_NO_FATAL_FAILURE(reloadModule(c.params));
    EXPECT_EQ(readText("/sys/module/zoev/parameters/buffer_kib"), c.buffer_kib);
    EXPECT_EQ(readText("/sys/module/zoev/parameters/max_record"),
              std::to_string(c.max_record) + "\n");
    EXPECT_EQ(readText("/sys/module/zoev/parameters/uid_share"), c.uid_share);
    for (const char* name : {"buffer_kib", "max_record", "uid_share"}) {
      struct stat param {};
      ASSERT_EQ(stat((std::string("/sys/module/zoev/parameters/") + name).c_str(), &param), 0);
      EXPECT_EQ(param.st_mode & 0777, 0444u) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat(kDevice, &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);

    const Fd reader = openDevice(O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader.get(), 0) << strerror(-reader.get());
    const std::string largest = pattern(c.max_record, 3);
    EXPECT_EQ(reportRecord(largest), static_cast<ssize_t>(c.max_record));
    EXPECT_EQ(reportRecord(largest + "x"), -EMSGSIZE);
    Record r;
    EXPECT_EQ(readRecord(reader.get(), &r, 40 + c.max_record),
              static_cast<ssize_t>(40 + c.max_record));
    EXPECT_TRUE(r.data == largest);
  }
}

TEST_F(DriverModule, CountsRecordsBytesOverwrittenAndRefusedSinceLoad) {
  ASSERT_NO_FATAL_FAILURE(reloadModule("buffer_kib=4 max_record=1024"));
  struct Counter {
    const char* name;
    unsigned mode;  // root alone reads what tells the length of others' records
  };
  const Counter counters[] = {{"records", 0444}, {"bytes", 0400}, {"overwritten", 0444},
                              {"refused", 0444}, {"held", 0444},  {"held_bytes", 0400}};
  for (const Counter& counter : counters) {
    SCOPED_TRACE(counter.name);
    const std::string path = std::string("/sys/class/misc/zoev/") + counter.name;
    EXPECT_EQ(readText(path), "0\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, counter.mode);
    // Not even root writes them.
    const Fd w(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_LT(w.get(), 0);
  }
  const Fd writer = openDevice(O_WRONLY);
  for (size_t len : {1, 10, 100}) EXPECT_EQ(writeRecord(writer.get(), pattern(len, 1)), len);
  EXPECT_EQ(writeRecord(writer.get(), ""), 0);
  EXPECT_EQ(writeRecord(writer.get(), pattern(1025, 1)), -EMSGSIZE);
  const iovec bad = {nullptr, 10};
  EXPECT_EQ(writev(writer.get(), &bad, 1), -1);
  Counters c = readCounters();
  EXPECT_EQ(c.records, 3u);
  EXPECT_EQ(c.bytes, 111u);
  EXPECT_EQ(c.overwritten, 0u);
  EXPECT_EQ(c.refused, 2u);
  EXPECT_EQ(readText("/sys/class/misc/zoev/held"), "3\n");
  EXPECT_EQ(readText("/sys/class/misc/zoev/held_bytes"), "231\n");

  // 231 bytes held, then records of 1040 bytes with their headers: the fourth drops the three
  // small records and the first large one, every one after it one more.
  for (int n = 0; n < 10; ++n) EXPECT_EQ(writeRecord(writer.get(), pattern(1000, n)), 1000);
  c = readCounters();
  EXPECT_EQ(c.records, 13u);
  EXPECT_EQ(c.bytes, 10111u);
  EXPECT_EQ(c.overwritten, 10u);
  EXPECT_EQ(c.refused, 2u);
  EXPECT_EQ(readText("/sys/class/misc/zoev/held"), "3\n");
  EXPECT_EQ(readText("/sys/class/misc/zoev/held_bytes"), "3120\n");
}

// The ring id: lowercase UUID text, the id the info returns, the same for every open and new at
// every load.
TEST_F(DriverModule, DrawsANewRingIdAtEveryLoad) {
  const std::string path = "/sys/class/misc/zoev/ring_id";
  std::vector<std::string> seen;
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE(load);
    ASSERT_NO_FATAL_FAILURE(reloadModule());
    const std::string text = readText(path);
    ASSERT_EQ(text.size(), 37u) << text;
    for (size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      EXPECT_TRUE(dash ? text[i] == '-' : std::isxdigit(text[i]) && !std::isupper(text[i])) << text;
    }
    EXPECT_EQ(text.back(), '\n');
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    for (int open = 0; open < 2; ++open) {
      const Fd reader = openDevice(O_RDONLY);
      zoev_info info = {};
      ASSERT_EQ(ioctl(reader.get(), ZOEV_IOC_INFO, &info), 0) << strerror(errno);
      char hex[40];
      const uint8_t* b = info.ring_id;
      std::snprintf(hex, sizeof(hex),
                    "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x\n", b[0],
                    b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                    b[13], b[14], b[15]);
      EXPECT_EQ(text, hex);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << "the same id after a reload";
    seen.push_back(text);
  }
}

TEST_F(DriverModule, UnloadsOnlyAfterTheLastClose) {
  for (int flags : {O_WRONLY, O_RDONLY, O_RDWR}) {
    SCOPED_TRACE("open flags " + std::to_string(flags));
    {
      const Fd fd = openDevice(flags);
      ASSERT_GE(fd.get(), 0) << strerror(-fd.get());
      EXPECT_EQ(unloadModule(), EWOULDBLOCK);
      // Still loaded and working.
      EXPECT_TRUE(exists("/sys/class/misc/zoev/records"));
      EXPECT_EQ(reportRecord("still here"), 10);
    }
    ASSERT_EQ(unloadModule(), 0);
    EXPECT_FALSE(exists(kDevice));
    EXPECT_FALSE(exists("/sys/class/misc/zoev"));
    EXPECT_FALSE(exists("/sys/module/zoev"));
    ASSERT_EQ(loadModule(""), 0);
    EXPECT_EQ(readCounters().records, 0u) << "a reload starts afresh";
  }
}

}  // namespace
}  // namespace vantrel_test
