#pragma once

// What one measurement reports: an entry point, the side (the library, its mandated minimum, or
// the floor) and the event.

#include <functional>
#include <string>

#include "Shapes.h"

namespace android {
class ZoEvent;
}  // namespace android

namespace vantrel_bench {

enum class Entry { kSendEventVantrel, kVantrelSendEvent, kSetters, kFormatted };
enum class Side { kFloor, kMinimum, kLibrary };

struct Subject {
  Entry entry = Entry::kSetters;
  Side side = Side::kLibrary;
  const Shape* shape = nullptr;
};

const char* entryName(Entry entry);
const char* sideName(Side side);
// "setters/typical/library"; the floor is named by its event alone ("floor/typical").
std::string subjectName(const Subject& subject);

// One report of the subject, returning what the report returned. The floor writes the record
// line of the event as the setters would render it, timestamp aside.
std::function<int()> reportOf(const Subject& subject);

// Fills `event` with the members of `shape` through the setters.
void fillEvent(android::ZoEvent& event, const Shape& shape);

}  // namespace vantrel_bench
