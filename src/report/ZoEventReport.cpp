// Rendering an event as its record line, and reporting that line to the device.

#include <android/log.h>

#include <charconv>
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
  // The line is complete before the device is opened, so the driver sees it in one write.
  const std::string line = flatten();
  const EventDevice device;
  if (!device.isOpen()) {
    __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "report:open zoev fail, %s", line.c_str());
    return -1;
  }
  const int32_t result = device.write(line);
  if (result < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "report:%s fail", line.c_str());
  } else {
    __android_log_print(ANDROID_LOG_DEBUG, kEventLogTag, "report:%s success", line.c_str());
  }
  return result;
}

}  // namespace android
