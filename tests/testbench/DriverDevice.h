#pragma once

// What the driver's suite shares: descriptors of /dev/zoev, one record read or written with the
// errno kept, the counters and parameters under /sys, reloading the module from ZOEV_MODULE, and
// running a piece of a test in a child process with a time limit. The suite runs as root inside
// a guest whose kernel has the module loaded (tests/kernel/run_driver_suite.sh), never on the
// build machine.

#include <sys/types.h>
#include <vantrel/zoev.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vantrel_test {

inline constexpr char kDevice[] = "/dev/zoev";
// The module's defaults, which run_driver_suite.sh leaves loaded.
inline constexpr size_t kDefaultMaxRecord = 65536;
inline constexpr size_t kHeaderSize = 40;
// Takes any record of the default module.
inline constexpr size_t kReadSize = kHeaderSize + kDefaultMaxRecord;

// An owned descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// open(2) of /dev/zoev with `flags` (close-on-exec added): the descriptor, or -errno in get().
Fd openDevice(int flags);
// Opens /dev/zoev for reading with its cursor past the newest record, failing the test if it
// cannot: the reader sees only what the test writes from then on.
Fd openReaderAtEnd(int flags = 0);

struct Record {
  zoev_record header{};
  std::string data;
};

// One read(2) of `size` bytes into a buffer of exactly that size: the count, or -errno. A
// record is parsed into `out` only when the count is at least a header's.
ssize_t readRecord(int fd, Record* out, size_t size = kReadSize);
// write(2) of `data`: the count, or -errno.
ssize_t writeRecord(int fd, const std::string& data);
// Opens /dev/zoev write-only, writes `data` and closes, as the library does.
ssize_t reportRecord(const std::string& data);

// Bytes that tell records apart and show any byte out of place: the same for the same seed.
std::string pattern(size_t len, unsigned seed);

// Record `n` of writer `writer`: a prefix that names both, then pattern() bytes, `len` bytes in
// all (at least kNumberedMin).
inline constexpr size_t kNumberedMin = 16;
std::string numberedRecord(unsigned writer, unsigned n, size_t len);
// True when `data` is exactly the numberedRecord() of the writer and number that it names,
// which it then stores: a record torn, cut or mixed with another is false.
bool parseNumberedRecord(const std::string& data, unsigned* writer, unsigned* n);

struct Counters {
  uint64_t records = 0;
  uint64_t bytes = 0;
  uint64_t overwritten = 0;
  uint64_t refused = 0;
};
// /sys/class/misc/zoev/{records,bytes,overwritten,refused}, each checked to be decimal digits
// and a newline (a test failure otherwise).
Counters readCounters();
// A whole small text file, or "" when it cannot be read.
std::string readText(const std::string& path);

// finit_module(2) of $ZOEV_MODULE with `params`: 0 or errno (ENOENT when ZOEV_MODULE is unset).
int loadModule(const std::string& params);
// delete_module(2) of zoev without waiting: 0 or errno.
int unloadModule();
// Unloads and loads the module with `params`, failing the test if either step fails. Every
// descriptor of the device must be closed.
void reloadModule(const std::string& params = "");

// Runs `body` in a child process and returns its exit status, or -1 when it did not end within
// `timeout_ms` (it is killed) or died by a signal. The parent calls `meanwhile` with the child's
// pid before it waits. Test macros work in `meanwhile`, not in `body`.
int runChild(const std::function<int()>& body, int timeout_ms = 20000,
             const std::function<void(pid_t)>& meanwhile = nullptr);
// Waits up to `timeout_ms` for thread or process `tid` to sleep in the system call `nr`
// (/proc/TID/stat and /proc/TID/syscall): true once it does.
bool waitUntilBlocked(pid_t tid, long nr, int timeout_ms = 10000);

}  // namespace vantrel_test
