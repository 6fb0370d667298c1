#include "vantrel/ZoEvent.h"

#include <android/log.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "event/EventLog.h"
#include "event/ThreadState.h"
#include "vantrel/JsonEventData.h"

namespace android {

using vantrel_internal::kEventLogTag;

ZoEvent::ZoEvent(uint32_t eventId)
    : eventId(eventId), timestamp(getNowSeconds()), payload(std::make_unique<JsonEventData>()) {
  __android_log_print(ANDROID_LOG_DEBUG, kEventLogTag, "ZoEvent: this %p, paylod=%p", this,
                      payload.get());
}

ZoEvent::ZoEvent(const ZoEvent& other) : eventId(0), timestamp(0) {
  copyZoEvent(other);
}

// A const rvalue cannot give up its payload, so this is a copy like any other.
// NOLINTNEXTLINE(performance-noexcept-move-constructor)
ZoEvent::ZoEvent(const ZoEvent&& other) : eventId(0), timestamp(0) {
  copyZoEvent(other);
}

ZoEvent& ZoEvent::operator=(const ZoEvent& other) {
  copyZoEvent(other);
  return *this;
}

// NOLINTNEXTLINE(performance-noexcept-move-constructor,misc-unconventional-assign-operator)
ZoEvent& ZoEvent::operator=(const ZoEvent&& other) {
  copyZoEvent(other);
  return *this;
}

ZoEvent::~ZoEvent() {
  // The caller may still read the errno of a failed report made with this event.
  const vantrel_internal::ErrnoKeeper keepErrno;
  // A line that liblog keeps may reach a cancellation point of its logger, and an unwind out of
  // a destructor ends the process: cancellation is held off around it. liblog drops the line
  // before formatting it by the same test as this one, so a dropped line needs no hold.
  if (!__android_log_is_loggable(ANDROID_LOG_DEBUG, kEventLogTag, ANDROID_LOG_VERBOSE)) return;
  const vantrel_internal::CancellationHold noUnwindHere;
  __android_log_print(ANDROID_LOG_DEBUG, kEventLogTag, "~ZoEvent: this %p, paylod=%p", this,
                      payload.get());
}

void ZoEvent::copyZoEvent(const ZoEvent& other) {
  if (&other == this) return;
  eventId = other.eventId;
  timestamp = other.timestamp;
  // unique_ptr assignment installs the clone before it deletes the payload held so far.
  payload = other.payload->clone();
  __android_log_print(ANDROID_LOG_INFO, kEventLogTag, "copyZoEvent: this %p, paylod=%p", this,
                      payload.get());
}

uint32_t ZoEvent::getNowSeconds() {
  // The status is deliberately not examined: a failed read leaves the zeroed value, and an event
  // stamped 0 is still reportable.
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  // The record carries 32 bits of seconds; the value wraps rather than saturates.
  return static_cast<uint32_t>(now.tv_sec);
}

bool ZoEvent::setPayload(const std::string& json) {
  try {
    return payload->setEventData(json);
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "setPayload: out of memory, not set");
    errno = ENOMEM;
    return false;
  }
}

}  // namespace android
