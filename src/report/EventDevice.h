#pragma once

// The kernel's event device, held open for exactly one report. This is the only code in the
// library that touches a descriptor.
//
// The device is opened write-only with no other flag, written once and closed: its driver takes
// one record per write and counts on seeing neither O_APPEND nor O_NONBLOCK, and nothing of a
// report may outlive it, so there is no descriptor cache, no close-on-exec juggling and no retry.

#include <cstdint>
#include <string>

namespace android::vantrel_internal {

class EventDevice {
 public:
  static constexpr char kPath[] = "/dev/zoev";

  // Opens the device; isOpen() says whether that worked.
  EventDevice();
  ~EventDevice();
  EventDevice(const EventDevice&) = delete;
  EventDevice& operator=(const EventDevice&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // One write of all of `line`: the count the device accepted, or -1. A short count is returned
  // as it is; the rest of the line is not sent.
  int32_t write(const std::string& line) const;

 private:
  int fd_;
};

}  // namespace android::vantrel_internal
