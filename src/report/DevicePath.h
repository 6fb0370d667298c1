#pragma once

// The event device's path, the same for every caller and every build: the library opens it for
// each report, the stand-in serves it and the reader reads it, so that all of them name it from
// here. (bench/Minimum.cpp writes it out on purpose: the minimum does not borrow the library's
// code.)

namespace android::vantrel_internal {

inline constexpr char kEventDevicePath[] = "/dev/zoev";

}  // namespace android::vantrel_internal
