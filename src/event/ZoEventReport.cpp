// Rendering an event as its record line, and reporting that line to the device.

#include <android/log.h>

#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>

#include "event/EventLog.h"
#include "report/EventDevice.h"
#include "vantrel/ZoEvent.h"

namespace android {

using vantrel_internal::EventDevice;
using vantrel_internal::kEventLogTag;

namespace {

constexpr std::string_view kIdLabel = "EventId ";
constexpr std::string_view kTimeLabel = " -t ";
constexpr std::string_view kListLabel = " -paraList ";
// Decimal digits of the largest 32-bit unsigned value.
constexpr size_t kMaxDecimalDigits = 10;

class Decimal {
 public:
  explicit Decimal(uint32_t value)
      : length_(static_cast<size_t>(std::to_chars(digits_, digits_ + kMaxDecimalDigits, value).ptr -
                                    digits_)) {}
  std::string_view view() const { return {digits_, length_}; }

 private:
  char digits_[kMaxDecimalDigits] = {};
  size_t length_;
};

void outOfMemory() {
  __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "report: out of memory, not reported");
  errno = ENOMEM;
}

}  // namespace

std::string ZoEvent::flattenJson() const {
  return payload->toString();
}

std::string ZoEvent::flatten() const {
  const std::string list = payload->toString();
  const Decimal id(eventId);
  const Decimal seconds(timestamp);
  std::string line;
  // Sized up front so the line is built in one allocation.
  line.reserve(kIdLabel.size() + id.view().size() + kTimeLabel.size() + seconds.view().size() +
               kListLabel.size() + list.size());
  line.append(kIdLabel)
      .append(id.view())
      .append(kTimeLabel)
      .append(seconds.view())
      .append(kListLabel)
      .append(list);
  __android_log_print(ANDROID_LOG_DEBUG, kEventLogTag, "flatten %s", line.c_str());
  return line;
}

int32_t ZoEvent::report() const {
  try {
    // The line is complete before the device is opened, so the driver sees it in one write.
    const std::string line = flatten();
    // A request pending at the call ends the thread here, before anything reaches the device.
    // None of the device's calls acts on a request (EventDevice), so one made while the device
    // is open waits for the test after the close and the outcome's line.
    pthread_testcancel();
    bool opened = false;
    int32_t result = -1;
    int error = 0;
    {
      const EventDevice device;
      opened = device.isOpen();
      if (!opened) {
        error = errno;
      } else {
        result = device.write(line);
        if (result < 0) error = errno;
      }
    }
    if (!opened) {
      __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "report:open zoev fail, %s",
                          line.c_str());
    } else if (result < 0) {
      __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "report:%s fail", line.c_str());
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, kEventLogTag, "report:%s success", line.c_str());
    }
    pthread_testcancel();
    // The open's or the write's own errno, whatever the close and the log calls left.
    if (result < 0) errno = error;
    return result;
  } catch (const std::bad_alloc&) {
    // Also when the writer's stream cannot grow its text: the stream rethrows the sink's own
    // bad_alloc (JsonEventData.cpp), and its sink never writes short, so no ios_base::failure
    // can come of it.
    outOfMemory();
  }
  return -1;
}

}  // namespace android
