#include "report/EventDevice.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace android::vantrel_internal {

namespace {

// glibc's open, write and close are cancellation points; these system calls are not. A request
// made while the device is open then stays pending until the report acts on it after the close,
// without holding cancellation off around them, and glibc's switches of a threaded caller into
// asynchronous cancellation around each call are left out as well.
int openDevice(const char* path) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC));
}

}  // namespace

EventDevice::EventDevice() : fd_(openDevice(kPath)) {}

EventDevice::~EventDevice() {
  // The result of close is of no use here: the write's count already is the report's result.
  if (fd_ >= 0) syscall(SYS_close, fd_);
}

int32_t EventDevice::write(const std::string& line) const {
  const auto written = syscall(SYS_write, fd_, line.data(), line.size());
  return written < 0 ? -1 : static_cast<int32_t>(written);
}

}  // namespace android::vantrel_internal
