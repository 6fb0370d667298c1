#pragma once

// The log tag shared by the event, payload and reporting code. Entry points log under their own.

namespace android::vantrel_internal {

inline constexpr char kEventLogTag[] = "ZoEvent";

}  // namespace android::vantrel_internal
