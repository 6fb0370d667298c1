#pragma once

// The four ways a caller reports an event, for every suite that runs each of them: the C JSON
// text (sendEventVantrel), the C++ JSON text (Vantrel::sendEvent), an event of the caller's
// (Vantrel::sendEvent of a ZoEvent) and the C format string (sendEventVantrelF). One table and
// one dispatch, so that a suite cannot leave an entry point out or call it differently.

#include <cstdint>
#include <ostream>
#include <string>

#include "vantrel/ZoEvent.h"

namespace vantrel_test {

enum class Entry { kJsonText, kObjectJson, kEvent, kFormat };

struct EntryCase {
  const char* name;
  Entry entry;
};

inline constexpr EntryCase kEntries[] = {
    {"JsonText", Entry::kJsonText},
    {"ObjectJson", Entry::kObjectJson},
    {"Event", Entry::kEvent},
    {"Format", Entry::kFormat},
};

void PrintTo(const EntryCase& c, std::ostream* os);

// Reports event `id` with the members {"n": n, "s": s} through `entry` and returns its result.
// Entry::kEvent sets both members on `event`, the caller's own, and reports it, so that a caller
// may report the same event again and again; the other entry points leave it alone.
int sendThrough(Entry entry, uint32_t id, int n, const std::string& s, android::ZoEvent& event);

// The same with an event of the call's own for Entry::kEvent, made and destroyed within the call;
// the other entry points make none here.
int sendThrough(Entry entry, uint32_t id, int n, const std::string& s);

// The record line of such a report stamped `seconds`, as the contract renders it.
std::string lineThrough(uint32_t id, int64_t seconds, int n, const std::string& s);

}  // namespace vantrel_test
