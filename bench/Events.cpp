/*
 * Builds the events to report as plain member lists and derives from each list its JSON text, its
 * format string and its size class. The public functions build an event on first use, pass it
 * through finish() and keep it in static storage, so a returned reference can be held until the
 * program exits. Every value is computed from its index, so each run reports the same bytes.
 * fillEvent() replays a member list on an android::ZoEvent.
 */
#include "Events.h"

#include <json/value.h>
#include <vantrel/ZoEvent.h>

#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>

#include "Minimum.h"

namespace vantrel_bench {

namespace {

constexpr size_t kVectorElements = 100;
constexpr size_t kLongString = 128;
constexpr size_t kShortString = 16;
constexpr size_t kLargeMembers = 257;
// Record lines beyond this make an event large.
constexpr size_t kLargeLineBytes = 4096;

// Steps through the alphabet by 7, which shares no factor with 26, so all 26 letters pass before
// the text repeats. Seed 0 starts "ahovc". Only lowercase letters appear, so JSON never has to
// escape them.
std::string filler(size_t length, size_t seed) {
  std::string text(length, 'a');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return text;
}

// Padding to three digits keeps every key up to index 999 at ten bytes, so key length does not
// vary with the index: 7 gives "member_007".
std::string memberKey(size_t index) {
  char key[32];
  std::snprintf(key, sizeof(key), "member_%03zu", index);
  return key;
}

// `kVectorElements` values, the i-th made by `make(i)`.
template <typename Make>
auto vectorOf(const Make& make) {
  std::vector<decltype(make(size_t{0}))> values;
  for (size_t i = 0; i < kVectorElements; ++i) values.push_back(make(i));
  return values;
}

// A member's value of the given kind, derived from its index: string, int, short, float, then
// vectors of int, float, long and strings.
Value valueAt(size_t kind, size_t index, size_t stringLength) {
  switch (kind) {
    case 0:
      return filler(stringLength, index);
    case 1:
      return static_cast<int>(index * 7919 + 3);
    case 2:
      // For an index below 33 the subtraction wraps in size_t and the cast brings the value back
      // below zero: index 2 gives 62 - 1000 = -938.
      return static_cast<int16_t>(index * 31 - 1000);
    case 3:
      return static_cast<float>(index) * 0.37F + 0.5F;
    case 4:
      // The cast fixes the element type, and through it which vector alternative of Value is
      // chosen.
      return vectorOf([=](size_t i) { return static_cast<int>((index * 100 + i) * 37 % 100000); });
    case 5:
      return vectorOf(
          [=](size_t i) { return static_cast<float>(i) * 0.25F + static_cast<float>(index); });
    case 6:
      // The base is 2 to the power 40, so no element fits in 32 bits.
      return vectorOf(
          [=](size_t i) { return 1099511627776 + static_cast<int64_t>(index * 1000 + i); });
    default:
      return vectorOf([=](size_t i) { return filler(kShortString, index + i); });
  }
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
Json::Value toJson(const T& value) {
  if constexpr (std::is_same_v<T, int16_t>) {
    return Json::Value{static_cast<int>(value)};
  } else if constexpr (std::is_same_v<T, float>) {
    return Json::Value{static_cast<double>(value)};
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return Json::Value{static_cast<Json::Int64>(value)};
  } else {
    return Json::Value{value};
  }
}

// Fills in the JSON text (the members whole: text is not cut as the setters cut), the format
// where every member has a conversion, and whether the event is large.
Event finish(Event event) {
  // An explicit object, because a default Json::Value is null and an event without members must
  // still render as "{}".
  Json::Value document(Json::objectValue);
  bool formattable = true;
  for (const Member& member : event.members) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (IsVector<T>::value) {
            for (const auto& element : value) document[member.key].append(toJson(element));
            // One vector is enough to drop the whole format, since a partial one would describe
            // fewer members than the event has.
            formattable = false;
          } else {
            document[member.key] = toJson(value);
            // Each member takes two conversions, the key's and then the value's. The typical event
            // becomes "%s%s%s%d%s%u%s%f%s%s".
            event.format += "%s";
            event.format += std::is_same_v<T, std::string> ? "%s"
                            : std::is_same_v<T, int>       ? "%d"
                            : std::is_same_v<T, int16_t>   ? "%u"
                                                           : "%f";
            // A lone int64_t falls into the "%f" branch above, so it has to mark the format as
            // unusable here.
            formattable = formattable && !std::is_same_v<T, int64_t>;
          }
        },
        member.value);
  }
  if (!formattable) event.format.clear();
  event.json = compactJson(document);
  // The size of the text decides, not the member count: a single string of 8192 bytes is already
  // large.
  event.large = event.json.size() > kLargeLineBytes;
  return event;
}

// `count` members cycling string, int, short and float: what the format language can express.
Event formattedCycle(std::string name, uint32_t id, size_t count, size_t stringLength) {
  Event event{std::move(name), id, {}, {}, {}, false};
  for (size_t i = 0; i < count; ++i) {
    // Index and kind advance together, so a count of 1 gives just a string, which is what
    // stringEvent() relies on; 257 gives 64 full cycles and one more string.
    event.members.push_back({memberKey(i), valueAt(i % 4, i, stringLength)});
  }
  return finish(std::move(event));
}

// Runs `make` once per key. The event sits behind a unique_ptr in a map, so adding other keys
// never moves it. Nothing locks the map, so threads must not call this at the same time.
template <typename Make>
const Event& cached(std::map<size_t, std::unique_ptr<Event>>& events, size_t key,
                    const Make& make) {
  std::unique_ptr<Event>& event = events[key];
  if (!event) event = std::make_unique<Event>(make());
  return *event;
}

}  // namespace

const Event& emptyEvent() {
  static const Event event = finish({"empty", 1000, {}, {}, {}, false});
  return event;
}

const Event& typicalEvent() {
  // The C++ type of each literal picks the alternative of Value, and with it the setter and the
  // conversion: int16_t{-3} goes through putShort(), a plain -3 would go through putInt().
  static const Event event = finish({"typical",
                                     1001,
                                     {{"reason", std::string("boot_complete")},
                                      {"attempt", 2},
                                      {"level", int16_t{-3}},
                                      {"temp", 36.5F},
                                      {"source", std::string("init.rc")}},
                                     {},
                                     {},
                                     false});
  return event;
}

const Event& largeEvent() {
  // String, then vectors of int, float, long and strings.
  static const Event event = [] {
    // Kinds 1 to 3, the scalar numbers, are left out. 257 members are 51 full cycles and two more:
    // 52 strings, 52 int vectors and 51 of each other vector.
    constexpr size_t kCycle[] = {0, 4, 5, 6, 7};
    Event large{"large", 1002, {}, {}, {}, false};
    for (size_t i = 0; i < kLargeMembers; ++i) {
      large.members.push_back({memberKey(i), valueAt(kCycle[i % 5], i, kLongString)});
    }
    return finish(std::move(large));
  }();
  return event;
}

const Event& largeScalarEvent() {
  static const Event event = formattedCycle("large-scalar", 1003, kLargeMembers, kLongString);
  return event;
}

const Event& membersEvent(size_t count) {
  static std::map<size_t, std::unique_ptr<Event>> events;
  return cached(events, count, [count] {
    // The count is part of the name because probes are looked up by event name; two sizes under
    // one name would share a measurement.
    return formattedCycle("members-" + std::to_string(count), 1004, count, kShortString);
  });
}

const Event& stringEvent(size_t length) {
  static std::map<size_t, std::unique_ptr<Event>> events;
  return cached(events, length, [length] {
    return formattedCycle("string-" + std::to_string(length), 1005, 1, length);
  });
}

void fillEvent(android::ZoEvent& event, const Event& shape) {
  for (const Member& member : shape.members) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string> ||
                        std::is_same_v<T, std::vector<std::string>>) {
            event.putString(member.key, value);
          } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, std::vector<int>>) {
            event.putInt(member.key, value);
          } else if constexpr (std::is_same_v<T, int16_t>) {
            event.putShort(member.key, value);
          } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, std::vector<float>>) {
            event.putFloat(member.key, value);
          } else {
            // Takes what the branches above leave: int64_t and its vector. A new alternative in
            // Value would land here too.
            event.putLong(member.key, value);
          }
        },
        member.value);
  }
}

}  // namespace vantrel_bench
