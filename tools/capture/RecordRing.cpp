/*
 * Keeps the newest records within a byte budget: store evicts from the front and numbers at the
 * back, so the sequence numbers held stay consecutive and from can turn one into an index.
 */
#include "capture/RecordRing.h"

#include <utility>

namespace vantrel_tools {

const HeldRecord& RecordRing::store(std::string bytes, const WriterIds& ids, int64_t realtimeNs) {
  const size_t cost = kHeaderSize + bytes.size();
  while (!records_.empty() && used_ + cost > capacity_) {
    used_ -= kHeaderSize + records_.front().bytes.size();
    records_.pop_front();
  }
  HeldRecord& record = records_.emplace_back();
  record.seq = nextSeq_++;
  record.realtimeNs = realtimeNs;
  record.ids = ids;
  record.bytes = std::move(bytes);
  used_ += cost;
  return record;
}

const HeldRecord* RecordRing::from(uint64_t seq) const {
  if (records_.empty() || seq >= nextSeq_) return nullptr;
  const uint64_t oldest = records_.front().seq;
  // With 5 to 9 held, seq 7 gives index 2 and seq 3 index 0.
  return &records_[seq <= oldest ? 0 : static_cast<size_t>(seq - oldest)];
}

}  // namespace vantrel_tools
