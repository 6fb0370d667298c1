#pragma once

// A successful call may leave errno changed: POSIX allows it of any function that does not
// document otherwise, and a libc or a logger may do so. While a NoisyErrno lives,
// pthread_setcancelstate() on its thread, which the library calls around an event's destruction
// line, succeeds and leaves errno at kNoise. The program that links NoisyErrno.cpp defines it,
// ahead of libc's. (liblog itself puts errno back around every log call, whatever its logger
// does, and the library closes the device by the system call, which keeps errno on success.)

#include <cerrno>

namespace vantrel_test {

// No call of the library fails with it, so a result's errno equal to it was overwritten.
inline constexpr int kNoise = ENOTRECOVERABLE;

class NoisyErrno {
 public:
  NoisyErrno();
  ~NoisyErrno();
  NoisyErrno(const NoisyErrno&) = delete;
  NoisyErrno& operator=(const NoisyErrno&) = delete;

  // The noisy calls made so far on this thread: a test that saw none proved nothing.
  static int calls();
};

}  // namespace vantrel_test
