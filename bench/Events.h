#pragma once

// The events the benchmarks report, as plain data: every entry point and its mandated minimum
// read the same members, so that both sides of a ratio report the same event.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace android {
class ZoEvent;
}  // namespace android

namespace vantrel_bench {

using Value = std::variant<std::string, int, int16_t, float, int64_t, std::vector<std::string>,
                           std::vector<int>, std::vector<float>, std::vector<int64_t>>;

struct Member {
  std::string key;
  Value value;
};

struct Event {
  std::string name;
  uint32_t id = 0;
  std::vector<Member> members;
  // The members as compact JSON object text, whole, as the one-call sends take them.
  std::string json;
  // The members in the format language (string, int, short and float only), else empty.
  std::string format;
  // Whether one report takes milliseconds: timed longer, counted over fewer runs.
  bool large = false;
};

// No members (JSON text "{}").
const Event& emptyEvent();
// Five members of mixed types: string, int, short, float, string.
const Event& typicalEvent();
// 257 members cycling a 128-byte string and 100-element vectors of int, float, long and strings.
const Event& largeEvent();
// 257 members the format language can express: 128-byte strings, ints, shorts and floats.
const Event& largeScalarEvent();
// `count` members cycling 16-byte string, int, short and float.
const Event& membersEvent(size_t count);
// One string member of `length` bytes.
const Event& stringEvent(size_t length);

inline constexpr size_t kMemberCounts[] = {1, 4, 16, 64, 257};
inline constexpr size_t kStringLengths[] = {16, 128, 1024, 8192};

// Gives `event` the members of `shape` through the setters.
void fillEvent(android::ZoEvent& event, const Event& shape);

}  // namespace vantrel_bench
