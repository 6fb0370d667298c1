#pragma once

// Between zoevd's device and its printing. The device hands each record over without waiting and
// serves on; a thread of its own prints the records in order through a RecordWriter. When the
// output stalls and the queue is full, the oldest records waiting make room, as in the ring, and
// are counted: a writer never waits for zoevd's output, whatever that output does.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "zoevd/RecordWriter.h"

namespace vantrel_tools {

class PrintQueue {
 public:
  // Prints through `writer`, which must outlive the queue, keeping at most `capacity` bytes of
  // records waiting.
  PrintQueue(RecordWriter* writer, size_t capacity);
  // Finishes first, if finish() was not called.
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // Queues one record the device received; from any thread, and never waits for the printing.
  void push(const std::string& bytes, int64_t accepted);

  // Prints what is waiting and stops the thread. An output that takes nothing for
  // kStalledOutputMs is given up, and what it did not take counts as not printed.
  void finish();

  // Once finished: every record pushed, and those that were not printed.
  uint64_t received() const;
  uint64_t notPrinted() const;

 private:
  struct Entry {
    std::string bytes;
    int64_t accepted;
  };
  // A stalled output at exit: the printing gets this long to move before zoevd leaves without it.
  static constexpr int kStalledOutputMs = 1000;

  void print();

  RecordWriter* const writer_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> waiting_;
  size_t waitingBytes_ = 0;
  bool printing_ = false;  // the thread holds a record it took from waiting_
  bool stopping_ = false;
  bool stopped_ = false;
  uint64_t received_ = 0;
  uint64_t printed_ = 0;
  std::thread thread_;
};

}  // namespace vantrel_tools
