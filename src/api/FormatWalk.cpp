#include "api/FormatWalk.h"

#include <android/log.h>

#include <cstdint>
#include <string>

#include "api/ApiLog.h"

namespace android::vantrel_internal {

namespace {

void warnNoKey(char letter) {
  __android_log_print(ANDROID_LOG_WARN, kApiLogTag, "%c not invaild, must be s", letter);
}

void warnUnsupported(char letter) {
  __android_log_print(ANDROID_LOG_WARN, kApiLogTag, "%c not support", letter);
}

void warn(const char* message) {
  __android_log_print(ANDROID_LOG_WARN, kApiLogTag, "%s", message);
}

}  // namespace

bool fillFromFormat(ZoEvent& event, const char* format, va_list* args) {
  if (format == nullptr) {
    warn("format is null, not reported");
    return false;
  }
  const char* key = nullptr;  // the pending key, held until its value arrives
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') continue;
    // Whatever follows the '%' is the letter, the terminating NUL included; every path below
    // either stops the walk or leaves `at` on a letter that is not the NUL.
    const char letter = *++at;
    if (key == nullptr) {
      if (letter != 's') {
        warnNoKey(letter);
        return false;
      }
      key = va_arg(*args, const char*);  // NOLINT(clang-analyzer-valist.Uninitialized)
      if (key == nullptr) {
        warn("key is null, not reported");
        return false;
      }
      continue;
    }
    switch (letter) {
      case 's': {
        const char* value = va_arg(*args, const char*);
        if (value == nullptr) {
          warn("string value is null, not reported");
          return false;
        }
        event.putString(std::string(key), std::string(value));
        break;
      }
      case 'd':
        event.putInt(std::string(key), va_arg(*args, int));
        break;
      case 'u':
        // The argument arrives promoted to int; its low 16 bits are kept, read as signed.
        event.putShort(std::string(key), static_cast<int16_t>(va_arg(*args, int)));
        break;
      case 'f':
        event.putFloat(std::string(key), static_cast<float>(va_arg(*args, double)));
        break;
      default:
        warnUnsupported(letter);
        return false;
    }
    key = nullptr;
  }
  // A key still pending here has no value and is dropped.
  return true;
}

}  // namespace android::vantrel_internal
