#pragma once

// Pins the real-time clock that the library reads. The test executable defines clock_gettime
// itself, which the dynamic linker binds in place of libc's for every library in the process;
// other clocks, and the real-time clock outside a FixedClock, read the kernel as usual.

#include <cstdint>

namespace vantrel_test {

class FixedClock {
 public:
  // CLOCK_REALTIME reads `seconds` and `nanoseconds`.
  explicit FixedClock(int64_t seconds, long nanoseconds = 0);  // NOLINT(google-runtime-int)
  // CLOCK_REALTIME reads fail with EINVAL, leaving the caller's value untouched.
  static FixedClock failing();
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  FixedClock() = default;
};

}  // namespace vantrel_test
