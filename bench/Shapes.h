#pragma once

// The events the benchmarks report, as plain data: every entry point and its mandated minimum
// read the same members, so that both sides of a ratio report the same event.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel_bench {

enum class Kind { kString, kInt, kShort, kFloat, kLong, kStrings, kInts, kFloats, kLongs };

struct Member {
  std::string key;
  Kind kind = Kind::kInt;
  std::string text;  // kString
  int integer = 0;   // kInt
  int16_t shortValue = 0;
  float real = 0;
  int64_t longValue = 0;
  std::vector<std::string> texts;  // the vector kinds
  std::vector<int> integers;
  std::vector<float> reals;
  std::vector<int64_t> longValues;
};

struct Shape {
  std::string name;
  uint32_t eventId = 0;
  std::vector<Member> members;
  // The members as JSON object text, compact, as the one-call sends take them ("{}" when empty).
  std::string json;
  // The members in the format language, when every member has a formatted conversion.
  std::string format;
};

// The events of the figures.
const Shape& emptyShape();
// Five members of mixed types: string, int, short, float, string.
const Shape& typicalShape();
// 257 members cycling a 128-byte string, 100-element vectors of int, float and long, and a
// 100-element vector of strings.
const Shape& largeShape();
// 257 members the format language can express: 128-byte strings, ints, shorts and floats.
const Shape& largeScalarShape();

// `count` scalar members cycling string (16 bytes), int, short and float, as in the format
// language's conversions.
const Shape& membersShape(size_t count);
// One string member of `length` bytes.
const Shape& stringShape(size_t length);

// The member counts and string lengths of the scaling figures.
inline constexpr size_t kMemberCounts[] = {1, 4, 16, 64, 257};
inline constexpr size_t kStringLengths[] = {16, 128, 1024, 8192};

}  // namespace vantrel_bench
