#pragma once

// One-call reporting for callers of the object interface.
//
//   android::Vantrel::sendEvent(1001, R"({"reason":"boot"})");
//
// Results are the bytes the device accepted, or -1 with errno set as for report() (EINVAL for
// refused text); the log says more. Neither call throws: out of memory is -1 with ENOMEM. The
// device and cancellation are as for report(): close-on-exec, and never cancelled while open.

#include <string>

#include "vantrel/ZoEvent.h"

namespace android {

class VANTREL_EXPORT Vantrel {
 public:
  Vantrel() = delete;

  // Reports an event with `eventId` and the JSON object in `json`. Text that does not parse or
  // is no object is not reported: -1 with the ERROR line "event invalid %s" under "Vantrel".
  static int sendEvent(int eventId, const std::string& json);

  // Reports `event` as it stands, leaving it to the caller unchanged: the result of its report().
  static int sendEvent(ZoEvent& event);
};

}  // namespace android
