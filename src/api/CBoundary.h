#pragma once

// The C entry points run the C++ core under stopExceptions(): whatever a dependency throws
// (std::bad_alloc above all) becomes an ERROR line and -1 instead of terminating a C caller.

#include <android/log.h>

#include <exception>

#include "api/ApiLog.h"

namespace android::vantrel_internal {

template <typename Call>
int stopExceptions(const char* entry, const Call& call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed: %s", entry, e.what());
  } catch (...) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed", entry);
  }
  return -1;
}

}  // namespace android::vantrel_internal
