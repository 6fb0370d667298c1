#include "vantrel/Vantrel.h"

#include <android/log.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "api/ApiLog.h"

namespace android {

using vantrel_internal::kApiLogTag;

int Vantrel::sendEvent(int eventId, const std::string& json) {
  try {
    // The identifier's 32 bits are carried unchanged: -1 is reported as 4294967295.
    ZoEvent event(static_cast<uint32_t>(eventId));
    if (!event.setPayload(json)) {
      // setPayload has said why in errno; a text it could not take for want of memory is no
      // invalid event.
      if (errno != ENOMEM) {
        __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "event invalid %s", json.c_str());
        errno = EINVAL;
      }
      return -1;
    }
    return event.report();
  } catch (const std::bad_alloc&) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "sendEvent: out of memory, not reported");
    errno = ENOMEM;
    return -1;
  }
}

// The event is taken as the public signature declares it, non-const, though reporting it
// changes nothing.
// cppcheck-suppress constParameter
int Vantrel::sendEvent(ZoEvent& event) {
  return event.report();
}

}  // namespace android
