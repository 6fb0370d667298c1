#pragma once

// Counts heap allocations (malloc, calloc, realloc, and so operator new) in a process into which
// the bench's allocation hook (libvantrel_bench_heap.so) was preloaded.

#include <cstddef>

namespace vantrel_bench {

class HeapCounter {
 public:
  // Whether the hook is loaded; without it every count is 0.
  static bool available();

  // Counts from now on.
  HeapCounter();
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;

  // Allocations since construction.
  size_t allocations() const;

 private:
  const size_t start_;
};

// The name of the hook library, looked for beside the bench executable.
inline constexpr char kHeapHookLibrary[] = "libvantrel_bench_heap.so";

}  // namespace vantrel_bench
