/*
 * Replaces clock_gettime for the process and lets a FixedClock steer its real-time reads through
 * shared atomics, so two alive at once would overwrite each other's setting.
 */
#include "testbench/FixedClock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

enum class Mode { kReal, kFixed, kFailing };

std::atomic<Mode> gMode{Mode::kReal};
std::atomic<int64_t> gSeconds{0};
std::atomic<long> gNanoseconds{0};  // NOLINT(google-runtime-int)

}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* value) {
  if (clock == CLOCK_REALTIME) {
    switch (gMode.load()) {
      case Mode::kFixed:
        value->tv_sec = static_cast<time_t>(gSeconds.load());
        value->tv_nsec = gNanoseconds.load();
        return 0;
      case Mode::kFailing:
        errno = EINVAL;
        return -1;
      case Mode::kReal:
        break;
    }
  }
  // The raw system call, since calling clock_gettime here would recurse.
  return static_cast<int>(syscall(SYS_clock_gettime, clock, value));
}

namespace vantrel_test {

FixedClock::FixedClock(int64_t seconds, long nanoseconds) {  // NOLINT(google-runtime-int)
  gSeconds = seconds;
  gNanoseconds = nanoseconds;
  // Set last: a thread that sees kFixed also sees both values.
  gMode = Mode::kFixed;
}

FixedClock FixedClock::failing() {
  gMode = Mode::kFailing;
  // Built directly in the caller's object, so no temporary's destructor resets the mode.
  return FixedClock();
}

FixedClock::~FixedClock() {
  gMode = Mode::kReal;
}

}  // namespace vantrel_test
