#pragma once

// The records the stand-in device holds for its readers, as the driver holds them: each stamped
// with a sequence number (1, 2, 3, ...), the real-time clock and the writer's ids, in a ring
// bounded in bytes whose oldest records make room for new ones.
//
// Not thread-safe: the device's serving thread alone uses it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vantrel_tools {

// Who wrote a record: the writer's process (its thread group) and thread, effective uid and gid.
struct WriterIds {
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

struct HeldRecord {
  uint64_t seq = 0;
  int64_t realtimeNs = 0;
  WriterIds ids;
  std::string bytes;
};

class RecordRing {
 public:
  // What a record takes of the ring, as of a read: the header of the read protocol
  // (sizeof(struct zoev_record)) and its bytes.
  static constexpr size_t kHeaderSize = 40;

  // Holds at most `capacity` bytes of records, headers included.
  explicit RecordRing(size_t capacity) : capacity_(capacity) {}

  // Stores `bytes` as the newest record, dropping the oldest ones until it fits (the caller keeps
  // a record to a quarter of the capacity). Returns the record.
  const HeldRecord& store(std::string bytes, const WriterIds& ids, int64_t realtimeNs);

  // The record a cursor at `seq` reads: that one, or the oldest held when it was overwritten.
  // Null when nothing from `seq` on has been written yet.
  const HeldRecord* from(uint64_t seq) const;

  // The sequence number the next record gets: where a cursor moved past the newest stands.
  uint64_t nextSeq() const { return nextSeq_; }

 private:
  const size_t capacity_;
  size_t used_ = 0;
  uint64_t nextSeq_ = 1;
  std::deque<HeldRecord> records_;  // by seq, oldest first, without a gap
};

}  // namespace vantrel_tools
