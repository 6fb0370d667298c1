/*
 * Helpers that drive the zoev device and its module through system calls and hand failures back as
 * values, so a later call cannot overwrite the errno. An Fd carries either an owned descriptor or
 * the negative errno of a failed open, and the record calls borrow its plain number. Numbered
 * records are generated from their writer and number alone, so a reader can rebuild the expected
 * bytes without sharing state with the writer.
 */
#include "DriverDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vantrel_test {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The temporary closes the previous descriptor when the block ends. Without the self check, an
    // Fd moved onto itself would keep a number that had just been closed.
    Fd old(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  // A negative value is the empty -1 or a stored -errno, neither of which is a descriptor.
  if (fd_ >= 0) close(fd_);
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Fd openDevice(int flags) {
  const int fd = open(kDevice, flags | O_CLOEXEC);
  return Fd(fd < 0 ? -errno : fd);
}

Fd openReaderAtEnd(int flags) {
  Fd fd = openDevice(O_RDONLY | flags);
  EXPECT_GE(fd.get(), 0) << "open: " << strerror(-fd.get());
  if (fd.get() >= 0) {
    // The seek is expected to return 0, so any other position fails the test as well.
    EXPECT_EQ(lseek(fd.get(), 0, SEEK_END), 0) << strerror(errno);
  }
  return fd;
}

ssize_t readRecord(int fd, Record* out, size_t size) {
  std::vector<char> buf(size);
  const ssize_t n = read(fd, buf.data(), size);
  if (n < 0) return -errno;
  // A shorter count leaves out untouched, so a reused Record keeps its earlier contents. A count
  // of 50 gives the 40-byte header and 10 bytes of data.
  if (static_cast<size_t>(n) >= sizeof(zoev_record)) {
    memcpy(&out->header, buf.data(), sizeof(zoev_record));
    out->data.assign(buf.data() + sizeof(zoev_record), n - sizeof(zoev_record));
  }
  return n;
}

ssize_t writeRecord(int fd, const std::string& data) {
  const ssize_t n = write(fd, data.data(), data.size());
  return n < 0 ? -errno : n;
}

ssize_t reportRecord(const std::string& data) {
  const Fd fd = openDevice(O_WRONLY);
  if (fd.get() < 0) return fd.get();
  return writeRecord(fd.get(), data);
}

std::string pattern(size_t len, unsigned seed) {
  std::string out(len, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < len; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The top byte is taken
    // because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

std::string numberedRecord(unsigned writer, unsigned n, size_t len) {
  char prefix[kNumberedMin + 1];
  // The fixed widths fill exactly 16 characters: writer 7 and n 42 give "w007 n00000042: ". The
  // remainders keep larger numbers within those widths.
  snprintf(prefix, sizeof(prefix), "w%03u n%08u: ", writer % 1000, n % 100000000);
  return std::string(prefix, kNumberedMin) + pattern(len - kNumberedMin, writer * 100003u + n);
}

bool parseNumberedRecord(const std::string& data, unsigned* writer, unsigned* n) {
  if (data.size() < kNumberedMin) return false;
  unsigned w = 0;
  unsigned i = 0;
  if (sscanf(data.c_str(), "w%3u n%8u: ", &w, &i) != 2) return false;
  // sscanf looks only at the prefix, so the comparison is what checks the bytes after it.
  if (data != numberedRecord(w, i, data.size())) return false;
  *writer = w;
  *n = i;
  return true;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

uint64_t readCounter(const char* name) {
  const std::string path = std::string("/sys/class/misc/zoev/") + name;
  const std::string text = readText(path);
  // The first non-digit must be the final newline: "42\n" passes, a lone newline or an empty file
  // does not. stoull then never sees text without digits.
  const bool decimal = text.size() >= 2 && text.back() == '\n' &&
                       text.find_first_not_of("0123456789") == text.size() - 1;
  EXPECT_TRUE(decimal) << path << " reads \"" << text << "\"";
  return decimal ? std::stoull(text) : 0;
}

}  // namespace

Counters readCounters() {
  Counters c;
  // The four files are read one after another, so the values form a consistent set only while no
  // other process uses the device.
  c.records = readCounter("records");
  c.bytes = readCounter("bytes");
  c.overwritten = readCounter("overwritten");
  c.refused = readCounter("refused");
  return c;
}

int loadModule(const std::string& params) {
  const char* path = getenv("ZOEV_MODULE");
  if (path == nullptr || *path == '\0') return ENOENT;
  const Fd ko(open(path, O_RDONLY | O_CLOEXEC));
  if (ko.get() < 0) return errno;
  if (syscall(SYS_finit_module, ko.get(), params.c_str(), 0) != 0) return errno;
  return 0;
}

int unloadModule() {
  if (syscall(SYS_delete_module, "zoev", O_NONBLOCK) != 0) return errno;
  return 0;
}

void reloadModule(const std::string& params) {
  const int unloaded = unloadModule();
  // ENOENT means the module was not loaded, which is an acceptable start for a reload.
  ASSERT_TRUE(unloaded == 0 || unloaded == ENOENT) << "unload: " << strerror(unloaded);
  const int loaded = loadModule(params);
  ASSERT_EQ(loaded, 0) << "load \"" << params << "\" from $ZOEV_MODULE: " << strerror(loaded);
}

int runChild(const std::function<int()>& body, int timeout_ms,
             const std::function<void(pid_t)>& meanwhile) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
  // buffers. Only the low 8 bits of the result reach the parent.
  if (pid == 0) _exit(body());
  if (meanwhile) meanwhile(pid);
  // The clock starts here, so time spent in meanwhile does not count against the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A child stuck in an uninterruptible sleep outlives even that: then it is left behind,
      // so that the test fails rather than hangs.
      for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitUntilBlocked(pid_t tid, long nr, int timeout_ms) {
  const std::string proc = "/proc/" + std::to_string(tid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // "pid (comm) S ...": the state follows the last parenthesis.
    const std::string stat = readText(proc + "/stat");
    const size_t paren = stat.rfind(')');
    const bool sleeping = paren != std::string::npos && stat.compare(paren, 3, ") S") == 0;
    long current = -1;
    std::istringstream(readText(proc + "/syscall")) >> current;
    // Both are needed: a thread inside the call may still be running, and a sleeping one may be in
    // another call.
    if (sleeping && current == nr) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace vantrel_test
