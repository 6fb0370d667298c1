#pragma once

// A userspace stand-in for the event device driver: a FUSE file served on a regular file (normally
// /dev/zoev), with direct I/O so that every write(2) of a caller arrives here as one write, whole
// or not at all. It records every open, write and release, and on request refuses opens, fails
// writes or accepts only part of a write. Given a ring, it also serves the driver's read side.
//
// The device serves requests on a thread of its own; the accessors may be called from any thread.

#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/RecordRing.h"

struct fuse_session;

namespace vantrel_tools {

// The largest record the device takes and returns whole. FUSE carries a write or a read in
// requests of at most 256 pages (1 MiB with 4 KiB pages), one page fewer when the caller's buffer
// does not start on a page: a record and its header must fit in one, and a write over the limit
// must arrive in a first piece that is itself over it, to be refused rather than stored in parts.
inline constexpr size_t kLargestWholeRecord = size_t{255} * 4096 - RecordRing::kHeaderSize;

// One operation the device served, in arrival order.
struct DeviceOp {
  enum class Kind { kOpen, kWrite, kRelease, kTruncate };
  Kind kind;
  // kOpen: the open flags the kernel passed on. kWrite: the flags of the caller's descriptor as
  // /proc shows them (close-on-exec included), or -1 when they could not be read.
  int flags = 0;
  int64_t offset = 0;  // kWrite
  std::string bytes;   // kWrite: every byte the caller passed, accepted or not
  pid_t caller = 0;    // the calling thread
};

// Faults the device injects; the defaults serve every request.
struct DeviceFaults {
  int refuseOpenErrno = 0;  // non-zero: every open fails with this errno
  int failWriteErrno = 0;   // non-zero: every write fails with this errno
  int64_t shortWrite = -1;  // 0 or more: a write accepts at most this many bytes
};

struct DeviceOptions {
  // Let other users open the device (the FUSE option allow_other; root only).
  bool allowOther = false;
  // False: refuse to serve where something exists at the path already, rather than hide it.
  bool mayHideExisting = true;
  // False: keep no history of operations (ops() stays empty), for a server that runs for long.
  bool recordOps = true;
  // The faults from the first request on; setFaults() changes them later.
  DeviceFaults faults;
  // Non-zero: the driver's read side as well. Each write of 1 to maxRecord bytes (at most a
  // quarter of ringBytes and kLargestWholeRecord) is held as a record in a ring of ringBytes
  // (RecordRing.h), a longer one fails with EMSGSIZE, and an open for reading needs CAP_SYSLOG.
  // Each read returns one struct zoev_record and the record's bytes, as the driver's do.
  size_t ringBytes = 0;
  size_t maxRecord = 0;
  // The share of the ring, in percent (1 to 100), that a uid keeps when others write: the
  // driver's uid_share.
  int uidShare = RecordRing::kDefaultUidShare;
  // Called on the serving thread for every open, before it is answered.
  std::function<void()> onOpen;
  // Called on the serving thread for every write, with the bytes and the count accepted (or -1).
  std::function<void(const std::string& bytes, int64_t accepted)> onWrite;
};

class CaptureDevice {
 public:
  // Serves the device at `path`, creating a regular file there if nothing is there yet (over a
  // device node, a regular file is bound first; both go when the device does). Returns
  // null and sets `error` when FUSE is unavailable, the mount fails, or something is at `path`
  // that options.mayHideExisting does not allow to hide.
  static std::unique_ptr<CaptureDevice> serve(const std::string& path, DeviceOptions options,
                                              std::string* error);

  // Stops serving, unmounts, and removes the file if this device created it.
  ~CaptureDevice();
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  void setFaults(const DeviceFaults& faults);
  std::vector<DeviceOp> ops() const;
  // The bytes of every write, in order (what callers sent, whatever the device accepted).
  std::vector<std::string> writes() const;
  void clear();

  // Waits until `count` operations have been recorded or `timeout_ms` passed; true if they were.
  bool waitForOps(size_t count, int timeoutMs) const;

  const std::string& path() const { return path_; }
  // The ring's id, drawn when the device starts serving: what ZOEV_IOC_INFO returns.
  const std::array<uint8_t, 16>& ringId() const { return ringId_; }

 private:
  struct ReadSide;

  CaptureDevice(std::string path, DeviceOptions options, bool createdFile);
  void serveLoop();
  void record(DeviceOp op);

  const std::string path_;
  const DeviceOptions options_;
  const bool createdFile_;
  std::array<uint8_t, 16> ringId_ = {};
  struct fuse_session* session_ = nullptr;
  int stopFd_ = -1;
  bool mounted_ = false;
  std::string coverFile_;  // bound over what was at path_, under the mount; "" for none
  std::thread server_;
  std::unique_ptr<ReadSide> readSide_;  // the serving thread's alone

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DeviceFaults faults_;
  std::vector<DeviceOp> ops_;

  friend struct CaptureOps;
};

}  // namespace vantrel_tools
