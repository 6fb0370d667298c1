/*
 * Turns a Subject into a printable name and a callable that makes one report. reportOf settles the
 * side, the entry point and the formatted call up front, so the callable it returns spends no time
 * on those choices. Apart from the floor, the callables refer to the Shape instead of copying it,
 * so the Shape must outlive them; the Subject itself need not.
 */
#include "Subjects.h"

#include <vantrel/JsonEventData.h>
#include <vantrel/Vantrel.h>
#include <vantrel/ZoEvent.h>
#include <vantrel/send_event.h>

#include <cstdio>
#include <cstdlib>

#include "Formatted.h"
#include "Minimum.h"

namespace vantrel_bench {

using android::ZoEvent;

// Adds the members in their stored order. The switch has no default, so a new Kind needs its own
// case here or its members are passed over silently.
void fillEvent(ZoEvent& event, const Shape& shape) {
  for (const Member& member : shape.members) {
    switch (member.kind) {
      case Kind::kString:
        event.putString(member.key, member.text);
        break;
      case Kind::kInt:
        event.putInt(member.key, member.integer);
        break;
      case Kind::kShort:
        event.putShort(member.key, member.shortValue);
        break;
      case Kind::kFloat:
        event.putFloat(member.key, member.real);
        break;
      case Kind::kLong:
        event.putLong(member.key, member.longValue);
        break;
      case Kind::kStrings:
        event.putString(member.key, member.texts);
        break;
      case Kind::kInts:
        event.putInt(member.key, member.integers);
        break;
      case Kind::kFloats:
        event.putFloat(member.key, member.reals);
        break;
      case Kind::kLongs:
        event.putLong(member.key, member.longValues);
        break;
    }
  }
}

namespace {

// Finds the call made for this number of members and ends the process if there is none, or if a
// member has no conversion, as in the large event. An empty format is accepted only for an event
// without members.
FormattedCall formattedCallOf(const Shape& shape) {
  const FormattedCall call = formattedCall(shape.members.size());
  if (call == nullptr || (shape.format.empty() && !shape.members.empty())) {
    std::fprintf(stderr, "vantrel_bench: no formatted call for the event %s\n", shape.name.c_str());
    std::abort();
  }
  return call;
}

}  // namespace

const char* entryName(Entry entry) {
  switch (entry) {
    case Entry::kSendEventVantrel:
      return "sendEventVantrel";
    case Entry::kVantrelSendEvent:
      return "Vantrel::sendEvent";
    case Entry::kSetters:
      return "setters+report";
    case Entry::kFormatted:
      return "sendEventVantrelF";
  }
  return "?";
}

const char* sideName(Side side) {
  switch (side) {
    case Side::kFloor:
      return "floor";
    case Side::kMinimum:
      return "minimum";
    case Side::kLibrary:
      return "library";
  }
  return "?";
}

// A library subject with the setters and the typical event is named
// "setters+report/typical/library". The shape pointer must be set, though it is null by default.
std::string subjectName(const Subject& subject) {
  if (subject.side == Side::kFloor) return std::string("floor/") + subject.shape->name;
  return std::string(entryName(subject.entry)) + "/" + subject.shape->name + "/" +
         sideName(subject.side);
}

std::function<int()> reportOf(const Subject& subject) {
  const Shape& shape = *subject.shape;
  const int eventId = static_cast<int>(shape.eventId);
  if (subject.side == Side::kFloor) {
    // The entry is ignored for the floor. The event is built and flattened once, here, and the
    // callable owns the finished line, so repeated calls write the same bytes, timestamp included.
    ZoEvent event(shape.eventId);
    fillEvent(event, shape);
    return [line = event.flatten()] { return floorReport(line); };
  }
  const bool library = subject.side == Side::kLibrary;
  switch (subject.entry) {
    case Entry::kSendEventVantrel:
      if (library) {
        return [&shape, eventId] { return sendEventVantrel(eventId, shape.json.c_str()); };
      }
      return [&shape, eventId] { return minimumJsonText(eventId, shape.json.c_str()); };
    case Entry::kVantrelSendEvent:
      if (library) {
        return [&shape, eventId] { return android::Vantrel::sendEvent(eventId, shape.json); };
      }
      return [&shape, eventId] { return minimumJsonString(eventId, shape.json); };
    case Entry::kSetters:
      if (library) {
        return [&shape] {
          // The event is made inside the callable, so each report includes construction and
          // filling, as minimumSetters does on its side.
          ZoEvent event(shape.eventId);
          fillEvent(event, shape);
          return static_cast<int>(event.report());
        };
      }
      return [&shape] { return minimumSetters(shape); };
    case Entry::kFormatted: {
      // Looked up before the callable is made, so an event without a formatted call stops the
      // program here and not during a measurement. Both sides go through the same call and differ
      // only in the function passed to it.
      const FormattedCall call = formattedCallOf(shape);
      if (library) return [&shape, call] { return call(sendEventVantrelF, shape); };
      return [&shape, call] { return call(minimumFormatted, shape); };
    }
  }
  // Reached only if entry holds a value outside its enumerators; the callable then reports
  // failure.
  return [] { return -1; };
}

}  // namespace vantrel_bench
