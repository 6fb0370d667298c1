#include "capture/RecordRing.h"

#include <utility>

namespace vantrel_tools {

const HeldRecord& RecordRing::store(std::string bytes, const WriterIds& ids, int64_t realtimeNs) {
  const size_t cost = kHeaderSize + bytes.size();
  while (!records_.empty() && used_ + cost > capacity_) drop(victim());
  HeldRecord& record = records_[nextSeq_];
  record.seq = nextSeq_++;
  record.realtimeNs = realtimeNs;
  record.ids = ids;
  record.bytes = std::move(bytes);
  used_ += cost;
  UidHolding& holding = holdings_[ids.uid];
  holding.bytes += cost;
  holding.seqs.push_back(record.seq);
  return record;
}

std::map<uint64_t, HeldRecord>::iterator RecordRing::victim() {
  // The uid holding the most; of two holding as much, the one whose oldest record is older.
  const UidHolding* top = nullptr;
  for (const auto& entry : holdings_) {
    const UidHolding& holding = entry.second;
    if (top == nullptr || holding.bytes > top->bytes ||
        (holding.bytes == top->bytes && holding.seqs.front() < top->seqs.front())) {
      top = &holding;
    }
  }
  // More than uidShare_ percent of the ring, counted without rounding. A record is held, so a
  // uid holds it.
  if (top == nullptr) return records_.begin();
  if (top->bytes * 100 <= capacity_ * static_cast<size_t>(uidShare_)) return records_.begin();
  return records_.find(top->seqs.front());
}

void RecordRing::drop(std::map<uint64_t, HeldRecord>::iterator record) {
  const size_t cost = sizeOf(record->second);
  const auto holding = holdings_.find(record->second.ids.uid);
  holding->second.bytes -= cost;
  holding->second.seqs.pop_front();
  if (holding->second.seqs.empty()) holdings_.erase(holding);
  used_ -= cost;
  overwritten_++;
  records_.erase(record);
}

const HeldRecord* RecordRing::from(uint64_t seq) const {
  const auto record = records_.lower_bound(seq);
  return record == records_.end() ? nullptr : &record->second;
}

}  // namespace vantrel_tools
