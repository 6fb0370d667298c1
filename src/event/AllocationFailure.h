#pragma once

// jsoncpp reports a failed allocation of its own string buffers as its own exception, not as
// std::bad_alloc; this tells that exception from a refusal of the input. The message is fixed in
// jsoncpp's source.

#include <json/value.h>

#include <cstring>

namespace android::vantrel_internal {

inline bool isAllocationFailure(const Json::Exception& e) {
  return std::strstr(e.what(), "Failed to allocate") != nullptr;
}

}  // namespace android::vantrel_internal
