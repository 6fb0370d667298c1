#include "zoevd/PrintQueue.h"

#include <signal.h>

#include <chrono>
#include <utility>

#include "capture/RecordRing.h"

namespace vantrel_tools {

namespace {

// What a record takes of the queue, as of the ring: its bytes and the header a reader gets.
size_t queuedBytes(const std::string& bytes) {
  return RecordRing::kHeaderSize + bytes.size();
}

// Interrupts a write(2) of the printing thread that an output no longer takes, at exit.
constexpr int kWakeSignal = SIGUSR1;

void installWakeHandler() {
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the write returns EINTR
  sigaction(kWakeSignal, &action, nullptr);
}

}  // namespace

PrintQueue::PrintQueue(RecordWriter* writer, size_t capacity)
    : writer_(writer), capacity_(capacity) {
  installWakeHandler();
  thread_ = std::thread([this] { print(); });
}

PrintQueue::~PrintQueue() {
  finish();
}

void PrintQueue::push(const std::string& bytes, int64_t accepted) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++received_;
    waiting_.push_back({bytes, accepted});
    waitingBytes_ += queuedBytes(bytes);
    while (waitingBytes_ > capacity_ && waiting_.size() > 1) {
      waitingBytes_ -= queuedBytes(waiting_.front().bytes);
      waiting_.pop_front();
    }
  }
  changed_.notify_all();
}

void PrintQueue::print() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (waiting_.empty()) break;
    Entry entry = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= queuedBytes(entry.bytes);
    printing_ = true;
    lock.unlock();
    const bool printed = writer_->write(entry.bytes, entry.accepted);
    lock.lock();
    printing_ = false;
    if (printed) ++printed_;
    changed_.notify_all();
  }
  stopped_ = true;
  changed_.notify_all();
}

void PrintQueue::finish() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  uint64_t seen = printed_;
  auto lastMove = std::chrono::steady_clock::now();
  const auto stalled = std::chrono::milliseconds(kStalledOutputMs);
  while (!stopped_) {
    changed_.wait_for(lock, std::chrono::milliseconds(50));
    if (printed_ != seen || (!printing_ && !waiting_.empty())) {
      seen = printed_;
      lastMove = std::chrono::steady_clock::now();
      continue;
    }
    if (stopped_ || std::chrono::steady_clock::now() - lastMove < stalled) continue;
    // The output takes nothing: drop what waits, and break the write in progress (again, should
    // the signal come just before the write began).
    waitingBytes_ = 0;
    waiting_.clear();
    writer_->abandon();
    pthread_kill(thread_.native_handle(), kWakeSignal);
  }
  lock.unlock();
  thread_.join();
}

uint64_t PrintQueue::received() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

uint64_t PrintQueue::notPrinted() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return received_ - printed_;
}

}  // namespace vantrel_tools
