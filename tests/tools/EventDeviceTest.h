#pragma once

// The device of the tests that hold for the driver and for the stand-in alike. One switch says
// where their /dev/zoev comes from, and nothing else differs:
//
// - by default, on any host (make test): zoevd serves it in this process's private mount
//   namespace, started afresh for each case;
// - with VANTREL_TEST_DEVICE=driver, inside a guest of scripts/vm-run (make test-kernel): it is
//   the driver's, the module ZOEV_MODULE names loaded afresh for each case.
//
// Either way each case starts with an empty ring and sequence numbers from 1, and reads back
// through the read protocol of <vantrel/zoev.h>.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <vantrel/zoev.h>

#include <memory>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace vantrel_test {

// The ring's size, the longest record and a uid's share: zoevd's --buffer-kib, --max-record and
// --uid-share, the module's buffer_kib, max_record and uid_share. A maxRecord of 0 gives none,
// and the device picks its default.
struct DeviceLimits {
  int bufferKib = 1024;
  int maxRecord = 65536;
  int uidShare = 50;
};

class EventDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves /dev/zoev anew with `limits`: an empty ring, sequence numbers from 1.
  void restart(const DeviceLimits& limits);
  // Leaves /dev/zoev absent: zoevd stopped, or the module unloaded.
  void stop();

 private:
  std::unique_ptr<Zoevd> zoevd_;
  bool served_ = false;
};

// Whether the tests run against the driver (VANTREL_TEST_DEVICE=driver).
bool onDriver();

// A record as one read of /dev/zoev returns it.
struct ReadRecord {
  zoev_record header = {};
  std::string bytes;
};

// A reader of /dev/zoev with an open file, and so a cursor, of its own.
class DeviceReader {
 public:
  explicit DeviceReader(int flags = O_RDONLY | O_NONBLOCK);
  ~DeviceReader();
  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

  int fd() const { return fd_; }
  // The open's errno when it failed, else 0.
  int openErrno() const { return openErrno_; }

  // One read into a buffer of `size` bytes: the record, or false with errno.
  bool next(ReadRecord* record, size_t size = kBuffer);
  // Every record there is to read now (the descriptor is non-blocking).
  std::vector<ReadRecord> drain();

  static constexpr size_t kBuffer = sizeof(zoev_record) + (1U << 20);

 private:
  int fd_ = -1;
  int openErrno_ = 0;
  std::vector<char> buffer_;  // grown to the largest read asked for, then kept
};

// The record bytes of `records`, in order.
std::vector<std::string> bytesOf(const std::vector<ReadRecord>& records);

// Writes `bytes` to /dev/zoev in one write of a descriptor of its own: the write's result, with
// errno for -1.
ssize_t writeRecord(const std::string& bytes);

// /dev/zoev opened for writing with `uid` and `gid` as the effective ids (the test runs as
// root), which the records written through it carry whoever writes.
class UidWriter {
 public:
  UidWriter(uid_t uid, gid_t gid);
  ~UidWriter();
  UidWriter(const UidWriter&) = delete;
  UidWriter& operator=(const UidWriter&) = delete;

  int fd() const { return fd_; }
  // One write of `bytes`: true when it stored them whole.
  bool write(const std::string& bytes) const;

 private:
  int fd_ = -1;
};

// ZOEV_IOC_INFO on `fd`, which must succeed.
zoev_info deviceInfo(int fd);

}  // namespace vantrel_test
