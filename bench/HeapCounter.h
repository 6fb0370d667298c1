#pragma once

// Counts heap allocations. The bench executable defines malloc, calloc and realloc over glibc's
// own, and the dynamic linker binds every library of the process to them, so operator new,
// jsoncpp's string copies and the standard library's all pass through; only the thread that
// counts is counted (the stand-in device serves on a thread of its own).

#include <cstddef>

namespace vantrel_bench {

class HeapCounter {
 public:
  // Counts this thread's allocations from now until destruction.
  HeapCounter();
  ~HeapCounter();
  HeapCounter(const HeapCounter&) = delete;
  HeapCounter& operator=(const HeapCounter&) = delete;

  size_t allocations() const;

 private:
  const size_t start_;
};

}  // namespace vantrel_bench
