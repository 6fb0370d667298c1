#pragma once

// What the library keeps of its caller's thread state: errno across its own log calls and
// closes, and the cancellation state where no unwinding may start.

#include <pthread.h>

#include <cerrno>

namespace android::vantrel_internal {

// Puts errno back as it was on construction. A log call or a close may change errno, and a
// caller reads it after the -1 that came before them.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  const int saved_;
};

// Holds off cancellation of the calling thread while alive; a request made meanwhile stays
// pending. Needed around a cancellation point in a destructor, where an unwind terminates the
// process. It costs two calls of about 25 instructions each, so it is taken only where such a
// point is reached.
class CancellationHold {
 public:
  CancellationHold() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  ~CancellationHold() {
    int held = 0;
    pthread_setcancelstate(previous_, &held);
  }
  CancellationHold(const CancellationHold&) = delete;
  CancellationHold& operator=(const CancellationHold&) = delete;

 private:
  int previous_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace android::vantrel_internal
