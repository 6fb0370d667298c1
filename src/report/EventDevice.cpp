#include "report/EventDevice.h"

#include <fcntl.h>
#include <unistd.h>

namespace android::vantrel_internal {

EventDevice::EventDevice() : fd_(::open(kPath, O_WRONLY | O_CLOEXEC)) {}

EventDevice::~EventDevice() {
  // The result of close is of no use here: the write's count already is the report's result.
  if (fd_ >= 0) ::close(fd_);
}

int32_t EventDevice::write(const std::string& line) const {
  const ssize_t written = ::write(fd_, line.data(), line.size());
  return written < 0 ? -1 : static_cast<int32_t>(written);
}

}  // namespace android::vantrel_internal
