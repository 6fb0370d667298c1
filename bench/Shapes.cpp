/*
 * Builds the benchmark events as repeatable data, with generated keys and values computed from the
 * member's index. An event's members are put together first, and finish then derives the JSON text
 * and the format string from them, so a later change to a member would leave both out of step. The
 * accessors build each event once, keep it in static storage and return a reference that stays
 * valid, which lets callers hold on to it.
 */
#include "Shapes.h"

#include <json/value.h>

#include <cstdio>
#include <map>
#include <memory>

#include "Minimum.h"

namespace vantrel_bench {

namespace {

// The conversions of the format language, in the order the formatted shapes cycle through them.
constexpr Kind kFormattedCycle[] = {Kind::kString, Kind::kInt, Kind::kShort, Kind::kFloat};
// The vector size, the long string and the large member count equal the setters' limits in
// Minimum.cpp, so the large events reach those limits without being cut.
constexpr size_t kVectorElements = 100;
constexpr size_t kLongString = 128;
constexpr size_t kShortString = 16;
constexpr size_t kLargeMembers = 257;

// Since 7 and 26 share no factor, the text runs through all 26 letters before it repeats: seed 0
// starts a, h, o, v, c. Seeds 26 apart give the same text.
std::string filler(size_t length, size_t seed) {
  std::string text(length, 'a');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return text;
}

// Index 7 gives "member_007". The padding keeps keys up to 999 in numeric order when sorted as
// text.
std::string memberKey(size_t index) {
  char key[16];
  std::snprintf(key, sizeof(key), "member_%03zu", index);
  return key;
}

// Sets every scalar field whatever the kind, and kind tells readers which one counts. Index 1
// gives 7922, -969, 0.87 and 1099511732505.
Member scalar(Kind kind, size_t index, size_t stringLength) {
  Member member;
  member.key = memberKey(index);
  member.kind = kind;
  member.text = filler(stringLength, index);
  member.integer = static_cast<int>(index * 7919 + 3);
  // For small indexes the subtraction wraps in size_t, and the narrowing brings back the negative
  // value: index 0 gives -1000. The result fits int16_t up to index 1089.
  member.shortValue = static_cast<int16_t>(index * 31 - 1000);
  member.real = static_cast<float>(index) * 0.37F + 0.5F;
  member.longValue = 1099511627776 + static_cast<int64_t>(index) * 104729;
  return member;
}

// Meant for the vector kinds only, as a scalar kind would fall to the default branch and collect
// longs. The scalar call supplies the key and kind.
Member vectorMember(Kind kind, size_t index) {
  Member member = scalar(kind, index, 0);
  for (size_t i = 0; i < kVectorElements; ++i) {
    switch (kind) {
      case Kind::kStrings:
        member.texts.push_back(filler(kShortString, index + i));
        break;
      case Kind::kInts:
        // The remainder keeps values below 100000; index 1 starts at 100 * 37 = 3700.
        member.integers.push_back(static_cast<int>((index * 100 + i) * 37 % 100000));
        break;
      case Kind::kFloats:
        member.reals.push_back(static_cast<float>(i) * 0.25F + static_cast<float>(index));
        break;
      default:
        member.longValues.push_back(1099511627776 + static_cast<int64_t>(index * 1000 + i));
        break;
    }
  }
  return member;
}

// A null result means that the kind has no conversion. "%u" stands for a short here, matching how
// minimumFormatted reads it.
const char* conversion(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return "%s";
    case Kind::kInt:
      return "%d";
    case Kind::kShort:
      return "%u";
    case Kind::kFloat:
      return "%f";
    default:
      return nullptr;
  }
}

template <typename T>
void appendAll(Json::Value& array, const std::vector<T>& values) {
  for (const T& value : values) array.append(Json::Value(value));
}

// The members as a JSON object, whole: JSON text is not cut as the setters cut their values.
Json::Value wholeDocument(const Shape& shape) {
  // Starting as an object makes an event without members render as {}; a default value would
  // render as null and fail the object check in step::parse.
  Json::Value document(Json::objectValue);
  for (const Member& member : shape.members) {
    // The entry is created as null, and the vector cases rely on append turning it into an array.
    Json::Value& value = document[member.key];
    switch (member.kind) {
      case Kind::kString:
        value = member.text;
        break;
      case Kind::kInt:
        value = member.integer;
        break;
      case Kind::kShort:
        value = static_cast<int>(member.shortValue);
        break;
      case Kind::kFloat:
        value = static_cast<double>(member.real);
        break;
      case Kind::kLong:
        value = static_cast<Json::Int64>(member.longValue);
        break;
      case Kind::kStrings:
        appendAll(value, member.texts);
        break;
      case Kind::kInts:
        appendAll(value, member.integers);
        break;
      case Kind::kFloats:
        for (const float real : member.reals) value.append(static_cast<double>(real));
        break;
      case Kind::kLongs:
        for (const int64_t number : member.longValues) {
          value.append(static_cast<Json::Int64>(number));
        }
        break;
    }
  }
  return document;
}

// Fills in the JSON text and, where the members allow it, the format of `shape`.
Shape finish(Shape shape) {
  // jsoncpp keeps object members sorted by key, so the typical event's text begins with attempt
  // and level, although reason is its first member.
  shape.json = compactJson(wholeDocument(shape));
  for (const Member& member : shape.members) {
    const char* letter = conversion(member.kind);
    if (letter == nullptr) {
      // One vector member rules out the whole format, so the part built so far is dropped. An
      // event without members also ends with an empty format.
      shape.format.clear();
      break;
    }
    // Each member adds its key's conversion before its value's, so a string and an int give
    // "%s%s%s%d". The format must be empty on entry.
    shape.format += "%s";
    shape.format += letter;
  }
  return shape;
}

Shape formattedCycle(std::string name, uint32_t eventId, size_t count, size_t stringLength) {
  Shape shape{std::move(name), eventId, {}, {}, {}};
  for (size_t i = 0; i < count; ++i) {
    shape.members.push_back(scalar(kFormattedCycle[i % 4], i, stringLength));
  }
  return finish(std::move(shape));
}

}  // namespace

const Shape& emptyShape() {
  static const Shape shape = finish({"empty", 1000, {}, {}, {}});
  return shape;
}

const Shape& typicalShape() {
  static const Shape shape = [] {
    Shape typical{"typical", 1001, {}, {}, {}};
    typical.members = {scalar(Kind::kString, 0, 0), scalar(Kind::kInt, 1, 0),
                       scalar(Kind::kShort, 2, 0), scalar(Kind::kFloat, 3, 0),
                       scalar(Kind::kString, 4, 0)};
    // The generated keys and values are replaced before finish runs, so the JSON text carries
    // these.
    typical.members[0].key = "reason";
    typical.members[0].text = "boot_complete";
    typical.members[1].key = "attempt";
    typical.members[1].integer = 2;
    typical.members[2].key = "level";
    typical.members[2].shortValue = -3;
    typical.members[3].key = "temp";
    typical.members[3].real = 36.5F;
    typical.members[4].key = "source";
    typical.members[4].text = "init.rc";
    return finish(std::move(typical));
  }();
  return shape;
}

const Shape& largeShape() {
  static const Shape shape = [] {
    constexpr Kind kCycle[] = {Kind::kString, Kind::kInts, Kind::kFloats, Kind::kLongs,
                               Kind::kStrings};
    Shape large{"large", 1002, {}, {}, {}};
    for (size_t i = 0; i < kLargeMembers; ++i) {
      // 257 members are 51 full cycles and two more, which makes 52 strings, 52 int vectors and 51
      // of each other kind.
      const Kind kind = kCycle[i % 5];
      large.members.push_back(kind == Kind::kString ? scalar(kind, i, kLongString)
                                                    : vectorMember(kind, i));
    }
    return finish(std::move(large));
  }();
  return shape;
}

const Shape& largeScalarShape() {
  static const Shape shape = formattedCycle("large-scalar", 1003, kLargeMembers, kLongString);
  return shape;
}

const Shape& membersShape(size_t count) {
  // Each event sits behind its own pointer, so references returned earlier stay valid as the map
  // grows. The map has no lock, so calls must not overlap.
  static std::map<size_t, std::unique_ptr<Shape>> shapes;
  auto& shape = shapes[count];
  if (!shape) {
    shape = std::make_unique<Shape>(
        formattedCycle("members-" + std::to_string(count), 1004, count, kShortString));
  }
  return *shape;
}

const Shape& stringShape(size_t length) {
  static std::map<size_t, std::unique_ptr<Shape>> shapes;
  auto& shape = shapes[length];
  if (!shape) {
    // Lengths above 128 remain whole in the JSON text, while the setters' road stores only the
    // first 128 bytes.
    shape = std::make_unique<Shape>(
        formattedCycle("string-" + std::to_string(length), 1005, 1, length));
  }
  return *shape;
}

}  // namespace vantrel_bench
