#include "HeapCounter.h"

#include <cstdlib>

// glibc's own allocator behind its malloc, calloc and realloc.
extern "C" {
void* __libc_malloc(size_t size);                  // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(size_t count, size_t size);    // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* pointer, size_t size);  // NOLINT(bugprone-reserved-identifier)
}

namespace {

// Plain thread-locals in the executable: initial-exec TLS, usable before main and without
// allocating.
thread_local size_t tAllocations = 0;
thread_local unsigned tCounters = 0;

void counted() {
  if (tCounters != 0) ++tAllocations;
}

}  // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,bugprone-reserved-identifier)
extern "C" void* malloc(size_t size) {
  counted();
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
  counted();
  return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size) {
  counted();
  return __libc_realloc(pointer, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name,bugprone-reserved-identifier)

namespace vantrel_bench {

HeapCounter::HeapCounter() : start_(tAllocations) {
  ++tCounters;
}

HeapCounter::~HeapCounter() {
  --tCounters;
}

size_t HeapCounter::allocations() const {
  return tAllocations - start_;
}

}  // namespace vantrel_bench
