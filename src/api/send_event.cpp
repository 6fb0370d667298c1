// The C entry points: thin shims that copy C strings and call the C++ core.

#include "vantrel/send_event.h"

#include <android/log.h>

#include <cerrno>
#include <string>

#include "api/ApiLog.h"
#include "api/CBoundary.h"
#include "api/FormatWalk.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"

using android::Vantrel;
using android::ZoEvent;
using android::vantrel_internal::fillFromFormat;
using android::vantrel_internal::kApiLogTag;
using android::vantrel_internal::stopExceptions;

namespace {

// A va_list of our own, ended on every path out of the walk.
class ArgumentCopy {
 public:
  // Each va_copy needs its own va_end, hence the destructor and the deleted copies.
  explicit ArgumentCopy(va_list args) { va_copy(list_, args); }
  ~ArgumentCopy() { va_end(list_); }
  ArgumentCopy(const ArgumentCopy&) = delete;
  ArgumentCopy& operator=(const ArgumentCopy&) = delete;

  va_list* get() { return &list_; }

 private:
  va_list list_;
};

}  // namespace

extern "C" int sendEventVantrel(int eventId, const char* json) {
  if (json == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "event text missing (null), not reported");
    // Set after the log call, which may itself change errno.
    errno = EINVAL;
    return -1;
  }
  // The string is built inside the lambda, so a failed allocation is thrown within stopExceptions
  // and not outside it.
  return stopExceptions("sendEventVantrel",
                        [&] { return Vantrel::sendEvent(eventId, std::string(json)); });
}

extern "C" int sendEventVantrelV(int eventId, const char* format, va_list args) {
  return stopExceptions("sendEventVantrelF", [&] {
    // A negative id wraps to unsigned: -1 goes into the record line as 4294967295.
    ZoEvent event(static_cast<uint32_t>(eventId));
    ArgumentCopy arguments(args);
    if (!fillFromFormat(event, format, arguments.get())) {
      // Survives the return: ~ZoEvent restores errno after its own log line.
      errno = EINVAL;
      return -1;
    }
    // The byte count the device accepted, or -1 with errno set.
    return event.report();
  });
}

extern "C" int sendEventVantrelF(int eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Kept in a local because va_end must run in this function before it returns.
  const int result = sendEventVantrelV(eventId, format, args);
  va_end(args);
  return result;
}
