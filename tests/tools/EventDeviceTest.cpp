/*
 * Puts a fresh device in place for each case and wraps its reads and writes. Unless the driver is
 * tested, SetUp first checks that the host can serve a device at all; restart then stops whatever
 * was serving and starts anew, so a test may call it again with other limits. served_ tells
 * TearDown whether a start was tried and needs undoing. The readers, writers and ioctl helper work
 * on whichever device is then in place.
 */
#include "EventDeviceTest.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testbench/DeviceSandbox.h"

namespace vantrel_test {

namespace {

constexpr char kModuleName[] = "zoev";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A guest of scripts/vm-run sees the host's /usr through 9p, which no machine booted from its own
// disk does.
bool inGuest() {
  std::istringstream mounts(readFile("/proc/self/mounts"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string source;
    std::string target;
    std::string type;
    // Each line starts with source, target and type: "hostusr /usr 9p ro 0 0" matches, and the
    // fields after the type are ignored.
    if (fields >> source >> target >> type && target == "/usr" && type == "9p") return true;
  }
  return false;
}

// The driver's module, from the file ZOEV_MODULE names, with `limits` as its parameters. Only
// inside a guest of scripts/vm-run: a test never loads a module into the kernel of the machine
// it runs on.
std::string loadModule(const DeviceLimits& limits) {
  const std::string module = environment("ZOEV_MODULE");
  if (module.empty()) return "ZOEV_MODULE names no module";
  if (!inGuest()) return "not inside a guest of scripts/vm-run: no module is loaded here";
  const int fd = open(module.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + module + ": " + std::strerror(errno);
  // The default limits give "buffer_kib=1024 uid_share=50 max_record=65536"; a maxRecord of 0 ends
  // the string after uid_share.
  std::string parameters = "buffer_kib=" + std::to_string(limits.bufferKib) +
                           " uid_share=" + std::to_string(limits.uidShare);
  if (limits.maxRecord != 0) parameters += " max_record=" + std::to_string(limits.maxRecord);
  const long loaded = syscall(SYS_finit_module, fd, parameters.c_str(), 0);
  // close may overwrite errno, and the message below needs the one finit_module left.
  const int error = errno;
  close(fd);
  if (loaded != 0) return "cannot load " + module + " " + parameters + ": " + std::strerror(error);
  return "";
}

std::string unloadModule() {
  // O_NONBLOCK makes a module still in use fail at once instead of waiting. ENOENT means that it
  // was not loaded, which counts as success, so stop can come before the first load.
  if (syscall(SYS_delete_module, kModuleName, O_NONBLOCK) == 0 || errno == ENOENT) return "";
  return std::string("cannot unload the module: ") + std::strerror(errno);
}

}  // namespace

bool onDriver() {
  return environment("VANTREL_TEST_DEVICE") == "driver";
}

void EventDeviceTest::SetUp() {
  if (!onDriver()) {
    const std::string& error = vantrel_tools::enterDeviceNamespace();
    if (!error.empty()) {
      cannotRun("device namespace unavailable: " + error);
      return;
    }
    vantrel_tools::removeEventDevice();
    const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0) {
      cannotRun(std::string("/dev/fuse unusable: ") + std::strerror(errno));
      return;
    }
    close(fuse);
  }
  restart(DeviceLimits{});
}

void EventDeviceTest::TearDown() {
  // gtest calls TearDown even when SetUp gave up early; then nothing was served and there is
  // nothing to undo.
  if (!served_) return;
  stop();
  if (onDriver()) {
    // As the guest began: the module loaded with its defaults, for what runs next.
    const std::string error = loadModule(DeviceLimits{});
    EXPECT_EQ(error, "");
  } else {
    vantrel_tools::removeEventDevice();
  }
}

void EventDeviceTest::restart(const DeviceLimits& limits) {
  stop();
  // Set before the start is tried, so that TearDown also cleans up after one that failed.
  served_ = true;
  if (onDriver()) {
    const std::string error = loadModule(limits);
    ASSERT_EQ(error, "");
    return;
  }
  std::vector<std::string> options = {"--output",     "/dev/null",
                                      "--buffer-kib", std::to_string(limits.bufferKib),
                                      "--uid-share",  std::to_string(limits.uidShare)};
  if (limits.maxRecord != 0) {
    options.insert(options.end(), {"--max-record", std::to_string(limits.maxRecord)});
  }
  zoevd_ = std::make_unique<Zoevd>(options);
  ASSERT_TRUE(zoevd_->serving()) << zoevd_->finish().err;
}

void EventDeviceTest::stop() {
  if (onDriver()) {
    const std::string error = unloadModule();
    EXPECT_EQ(error, "");
  } else if (zoevd_ != nullptr) {
    const ToolResult stopped = zoevd_->finish(SIGTERM);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    // With no object left, a second stop does nothing.
    zoevd_.reset();
  }
}

DeviceReader::DeviceReader(int flags) : fd_(open(kDevicePath, flags | O_CLOEXEC)) {
  if (fd_ < 0) openErrno_ = errno;
}

DeviceReader::~DeviceReader() {
  if (fd_ >= 0) close(fd_);
}

bool DeviceReader::next(ReadRecord* record, size_t size) {
  // The buffer never shrinks, but the read below still asks for `size` bytes alone, so a test can
  // try a read that is too small.
  if (buffer_.size() < size) buffer_.resize(size);
  const ssize_t got = read(fd_, buffer_.data(), size);
  if (got < 0) return false;
  const auto length = static_cast<size_t>(got);
  EXPECT_GE(length, sizeof(zoev_record)) << "a read shorter than the header";
  // EXPECT_GE does not return, so this does. EPROTO also fails drain's check for EAGAIN, so a
  // broken read cannot pass for the end of the records.
  if (length < sizeof(zoev_record)) {
    errno = EPROTO;
    return false;
  }
  std::memcpy(&record->header, buffer_.data(), sizeof(zoev_record));
  EXPECT_EQ(record->header.hdr_size, sizeof(zoev_record));
  EXPECT_EQ(record->header.flags, 0);
  EXPECT_EQ(length, sizeof(zoev_record) + record->header.len) << "not one record per read";
  // The length comes from the read, not from header.len, so a wrong len cannot reach past the
  // bytes received.
  record->bytes.assign(buffer_.data() + sizeof(zoev_record), length - sizeof(zoev_record));
  return true;
}

std::vector<ReadRecord> DeviceReader::drain() {
  std::vector<ReadRecord> records;
  ReadRecord record;
  while (next(&record)) records.push_back(record);
  EXPECT_EQ(errno, EAGAIN) << std::strerror(errno);
  return records;
}

std::vector<std::string> bytesOf(const std::vector<ReadRecord>& records) {
  std::vector<std::string> bytes;
  bytes.reserve(records.size());
  for (const ReadRecord& record : records) bytes.push_back(record.bytes);
  return bytes;
}

ssize_t writeRecord(const std::string& bytes) {
  const int fd = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  const int error = errno;
  close(fd);
  errno = error;
  return written;
}

UidWriter::UidWriter(uid_t uid, gid_t gid) {
  // Effective ids only, and back at once: the open takes them, the records keep them.
  EXPECT_EQ(setegid(gid), 0) << std::strerror(errno);
  // The group changes first, while the effective uid is still root's; once it is another user's,
  // setegid could be refused. The way back runs in reverse for the same reason.
  EXPECT_EQ(seteuid(uid), 0) << std::strerror(errno);
  fd_ = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  const int error = errno;
  EXPECT_EQ(seteuid(0), 0) << std::strerror(errno);
  EXPECT_EQ(setegid(0), 0) << std::strerror(errno);
  EXPECT_GE(fd_, 0) << "open as uid " << uid << ": " << std::strerror(error);
}

UidWriter::~UidWriter() {
  if (fd_ >= 0) close(fd_);
}

bool UidWriter::write(const std::string& bytes) const {
  // The `::` reaches the system call, which this method's name hides. A short write counts as a
  // failure.
  return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

zoev_info deviceInfo(int fd) {
  zoev_info info = {};
  EXPECT_EQ(ioctl(fd, ZOEV_IOC_INFO, &info), 0) << std::strerror(errno);
  return info;
}

}  // namespace vantrel_test
