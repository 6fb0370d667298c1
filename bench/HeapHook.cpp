// The allocation counter, preloaded into the bench's allocation child only (LD_PRELOAD), so that
// the processes that time and count instructions run the allocator untouched. It defines malloc,
// calloc and realloc over glibc's own; the dynamic linker binds every library of the process to
// them, so operator new, jsoncpp's string copies and the standard library's all pass through.

#include <cstddef>

// glibc's own allocator behind its malloc, calloc and realloc.
extern "C" {
void* __libc_malloc(size_t size);                  // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(size_t count, size_t size);    // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* pointer, size_t size);  // NOLINT(bugprone-reserved-identifier)
}

namespace {

// The child that counts runs a single thread.
size_t gAllocations = 0;

}  // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" __attribute__((visibility("default"))) void* malloc(size_t size) {
  ++gAllocations;
  return __libc_malloc(size);
}

extern "C" __attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  ++gAllocations;
  return __libc_calloc(count, size);
}

extern "C" __attribute__((visibility("default"))) void* realloc(void* pointer, size_t size) {
  ++gAllocations;
  return __libc_realloc(pointer, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

// Allocations so far, for HeapCounter.
extern "C" __attribute__((visibility("default"))) size_t vantrel_bench_allocations() {
  return gAllocations;
}
