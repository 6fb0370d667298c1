#pragma once

// The log tag of the entry points; the event code logs under its own.

namespace android::vantrel_internal {

inline constexpr char kApiLogTag[] = "Vantrel";

}  // namespace android::vantrel_internal
