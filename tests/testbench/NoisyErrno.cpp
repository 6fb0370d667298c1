#include "testbench/NoisyErrno.h"

#include <dlfcn.h>
#include <pthread.h>

namespace {

thread_local bool tNoisy = false;
thread_local int tCalls = 0;

// The result as it came, and on success the noise in errno.
int noisy(int result) {
  if (tNoisy && result == 0) {
    ++tCalls;
    errno = vantrel_test::kNoise;
  }
  return result;
}

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): libc's names are reserved
extern "C" int pthread_setcancelstate(int state, int* previous) {
  using Function = int (*)(int, int*);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is a function
  static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "pthread_setcancelstate"));
  return noisy(real(state, previous));
}

namespace vantrel_test {

NoisyErrno::NoisyErrno() {
  tNoisy = true;
}

NoisyErrno::~NoisyErrno() {
  tNoisy = false;
}

int NoisyErrno::calls() {
  return tCalls;
}

}  // namespace vantrel_test
