#pragma once

// The kernel's event device, held open for exactly one report. This is the only code in the
// library that touches a descriptor.
//
// The device is opened write-only, written once and closed: its driver takes one record per write
// and counts on seeing neither O_APPEND nor O_NONBLOCK, and nothing of a report may outlive it, so
// there is no descriptor cache and no retry. The open also asks for O_CLOEXEC: without it a
// program that another thread of the caller execs meanwhile inherits a write descriptor to the
// device for its whole life. Close-on-exec is a flag of the descriptor, not of the open file, so
// the driver never sees it, and no caller can count on inheriting a descriptor that is closed
// before the report returns.
//
// None of the three calls is a cancellation point: a report acts on a cancellation request
// before the open and after the close, never while it holds the descriptor.

#include <cstdint>
#include <string>

#include "report/DevicePath.h"

namespace android::vantrel_internal {

class EventDevice {
 public:
  static constexpr const char* kPath = kEventDevicePath;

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
