/*
 * Finds the preloaded hook's running total by symbol name at run time and subtracts the total read
 * at construction.
 */
#include "HeapCounter.h"

#include <dlfcn.h>

namespace vantrel_bench {

namespace {

using Counter = size_t (*)();

Counter counter() {
  // Looked up once; later calls reuse the result, null included.
  static const auto found =
      reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "vantrel_bench_allocations"));
  return found;
}

size_t now() {
  const Counter count = counter();
  return count != nullptr ? count() : 0;
}

}  // namespace

bool HeapCounter::available() {
  return counter() != nullptr;
}

HeapCounter::HeapCounter() : start_(now()) {}

size_t HeapCounter::allocations() const {
  return now() - start_;
}

}  // namespace vantrel_bench
