#pragma once

// The C entry points run the C++ core under stopExceptions(): whatever a dependency throws
// (std::bad_alloc above all) becomes an ERROR line and -1 instead of terminating a C caller.
// glibc's forced unwind of a cancelled thread is no exception to stop: swallowing it aborts the
// process, so it goes on, releasing what the call held, and the thread ends as cancelled.

#include <android/log.h>
#include <cxxabi.h>

#include <cerrno>
#include <exception>
#include <new>

#include "api/ApiLog.h"
#include "event/AllocationFailure.h"

namespace android::vantrel_internal {

// The handler for the forced unwind binds a reference to no object: glibc's unwind is no C++
// exception. That is how the C++ runtime hands it over, not a null dereference, so the
// undefined-behaviour sanitizer is off here.
template <typename Call>
__attribute__((no_sanitize("undefined"))) int stopExceptions(const char* entry, const Call& call) {
  try {
    return call();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc& e) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed: %s", entry, e.what());
    errno = ENOMEM;
  } catch (const Json::Exception& e) {
    const bool memory = isAllocationFailure(e);
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed: %s", entry,
                        memory ? "out of memory" : e.what());
    errno = memory ? ENOMEM : EINVAL;
  } catch (const std::exception& e) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed: %s", entry, e.what());
    errno = EINVAL;
  } catch (...) {
    __android_log_print(ANDROID_LOG_ERROR, kApiLogTag, "%s failed", entry);
    errno = EINVAL;
  }
  return -1;
}

}  // namespace android::vantrel_internal
