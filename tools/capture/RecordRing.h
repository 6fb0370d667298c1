#pragma once

// The records the stand-in device holds for its readers, as the driver holds them: each stamped
// with a sequence number (1, 2, 3, ...), the real-time clock and the writer's ids, in a ring
// bounded in bytes. When a record does not fit, the uid holding the most gives up its oldest
// record while it holds more than its share of the ring; otherwise the oldest record goes.
//
// Not thread-safe: the device's serving thread alone uses it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace vantrel_tools {

// Who wrote a record: the writer's process (its thread group) and thread, and the effective uid
// and gid of whoever opened the device.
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
  // The share of the ring one uid keeps when others write, in percent, as the driver's uid_share.
  static constexpr int kDefaultUidShare = 50;

  // Holds at most `capacity` bytes of records, headers included; a uid holding more than
  // `uidSharePercent` (1 to 100) of it gives up its own records first.
  explicit RecordRing(size_t capacity, int uidSharePercent = kDefaultUidShare)
      : capacity_(capacity), uidShare_(uidSharePercent) {}

  // Stores `bytes` as the newest record, dropping others until it fits (the caller keeps a
  // record to a quarter of the capacity). Returns the record.
  const HeldRecord& store(std::string bytes, const WriterIds& ids, int64_t realtimeNs);

  // The record a cursor at `seq` reads: the first held whose seq is at least `seq`. Null when
  // nothing from `seq` on has been written yet.
  const HeldRecord* from(uint64_t seq) const;

  // The sequence number the next record gets: where a cursor moved past the newest stands.
  uint64_t nextSeq() const { return nextSeq_; }
  // The oldest record held, or nextSeq() when none is.
  uint64_t firstSeq() const { return records_.empty() ? nextSeq_ : records_.begin()->first; }
  uint64_t overwritten() const { return overwritten_; }
  size_t held() const { return records_.size(); }
  size_t heldBytes() const { return used_; }

 private:
  // A record only ever goes as the oldest of all or as the oldest of its uid, so a uid's
  // records leave its queue from the front.
  struct UidHolding {
    size_t bytes = 0;
    std::deque<uint64_t> seqs;  // oldest first
  };

  static size_t sizeOf(const HeldRecord& record) { return kHeaderSize + record.bytes.size(); }
  // The record to drop next, by the rule in the comment at the top.
  std::map<uint64_t, HeldRecord>::iterator victim();
  void drop(std::map<uint64_t, HeldRecord>::iterator record);

  const size_t capacity_;
  const int uidShare_;
  size_t used_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t overwritten_ = 0;
  std::map<uint64_t, HeldRecord> records_;   // by seq, oldest first, with the gaps of drops
  std::map<uint32_t, UidHolding> holdings_;  // each uid that holds a record
};

}  // namespace vantrel_tools
