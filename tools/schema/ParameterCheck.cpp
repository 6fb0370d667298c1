/*
 * Compares a JSON parameter list with an event's declaration and collects the differences as lines
 * of text. checkParameters() starts checkMembers() at the top level; that matches members by name
 * and passes each declared one it finds to checkValue(), which unpacks arrays and hands single
 * values to checkElement(). A nested value leads back to checkMembers() with a longer path.
 * Problems are appended to one shared vector, and checking goes on after a problem, so one pass
 * reports several.
 */
#include "schema/ParameterCheck.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

// A value quoted in a problem is cut here: the line names it, the record shows it whole.
constexpr size_t kMaxQuoted = 40;

std::string quoted(const Json::Value& value) {
  // As zoevd prints records, so that the line quotes what the record shows.
  std::string text = writeJson(value);
  if (text.size() > kMaxQuoted) {
    text.resize(kMaxQuoted);
    text += "...";
  }
  return text;
}

// Describes the value for a "found ..." message. Arrays and objects are named without their
// contents, which could be long.
std::string found(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::booleanValue:
      return "a boolean (" + quoted(value) + ")";
    case Json::intValue:
    case Json::uintValue:
      return "an integer (" + quoted(value) + ")";
    case Json::realValue:
      return "a real (" + quoted(value) + ")";
    case Json::stringValue:
      return "a string (" + quoted(value) + ")";
    case Json::arrayValue:
      return "an array";
    case Json::objectValue:
      return "an object";
  }
  return "a value";
}

// Goes by the stored type, because jsoncpp's isInt() family also accepts a real with a whole
// value, such as 3.0.
bool isInteger(const Json::Value& value) {
  return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// The element type of `param`: its type without "[]".
std::string elementType(const ParamDecl& param) {
  // "cell[]" gives "cell". The cut relies on the reader setting `array` just for a spelling that
  // ends in "[]".
  return param.array ? param.type.substr(0, param.type.size() - 2) : param.type;
}

void wrongType(const std::string& path, const std::string& expected, const Json::Value& value,
               std::vector<std::string>* problems) {
  problems->push_back(path + ": " + expected + " expected, found " + found(value));
}

// Range first, then enum: a value out of range is reported once and not compared with the enum.
// For a short, 40000 lies outside [-32768, 32767].
void checkInteger(const ParamDecl& param, const Json::Value& value, const std::string& path,
                  int64_t lowest, int64_t highest, std::vector<std::string>* problems) {
  const std::string type = elementType(param);
  if (!isInteger(value)) return wrongType(path, type, value, problems);
  // A uintValue beyond int64_t is beyond every declared type.
  const bool fits = value.isInt64() && value.asInt64() >= lowest && value.asInt64() <= highest;
  if (!fits) {
    problems->push_back(path + ": " + quoted(value) + " outside " + type + "'s range [" +
                        std::to_string(lowest) + ", " + std::to_string(highest) + "]");
    return;
  }
  if (param.values.empty()) return;
  for (const auto& [name, number] : param.values) {
    if (number == value.asInt64()) return;
  }
  std::string names;
  for (const auto& [name, number] : param.values) {
    names += (names.empty() ? "" : ", ") + name + "=" + std::to_string(number);
  }
  problems->push_back(path + ": " + quoted(value) + " is no value of its enum (" + names + ")");
}

void checkMembers(const std::vector<ParamDecl>& params, const std::set<std::string>& reserved,
                  const Json::Value& object, const std::string& prefix,
                  std::vector<std::string>* problems) {
  std::set<std::string> declared;
  for (const ParamDecl& param : params) {
    declared.insert(param.name);
    const std::string path = prefix + param.name;
    // find() gives nullptr for an absent member, where operator[] would give null for both an
    // absent and a null one. The difference matters: a null float is accepted, a missing required
    // float is a problem.
    const Json::Value* value =
        object.isObject() ? object.find(param.name.data(), param.name.data() + param.name.size())
                          : nullptr;
    if (value == nullptr) {
      if (param.required) problems->push_back(path + ": missing (a required " + param.type + ")");
      continue;
    }
    checkValue(param, *value, path, problems);
  }
  // A null `object` has had its required parameters reported by the loop above and has no member
  // names to go through.
  if (!object.isObject()) return;
  // Undeclared members are named, never dropped: an older registry reads newer records. A
  // retired one (reserved_params) is known: older records carry it.
  for (const std::string& name : object.getMemberNames()) {
    if (declared.count(name) == 0 && reserved.count(name) == 0) {
      problems->push_back(prefix + name + ": undeclared");
    }
  }
}

// Checks a single value or one element of an array, so `array` plays no part here and max_bytes
// applies to each string of a "string[]" by itself.
void checkElement(const ParamDecl& param, const Json::Value& value, const std::string& path,
                  std::vector<std::string>* problems) {
  switch (param.kind) {
    case ValueKind::kString:
      if (!value.isString()) return wrongType(path, "string", value, problems);
      if (!isValidUtf8(value.asString())) problems->push_back(path + ": not valid UTF-8");
      // size() counts bytes, not characters: "é" counts as 2.
      if (value.asString().size() > param.maxBytes) {
        problems->push_back(path + ": " + std::to_string(value.asString().size()) +
                            " bytes, over its max_bytes " + std::to_string(param.maxBytes));
      }
      return;
    case ValueKind::kBool:
      // putBool writes 1 or 0, never true or false.
      if (!isInteger(value)) return wrongType(path, "bool (1 or 0)", value, problems);
      if (!value.isInt64() || (value.asInt64() != 0 && value.asInt64() != 1)) {
        problems->push_back(path + ": " + quoted(value) + " outside bool's 1 or 0");
      }
      return;
    case ValueKind::kShort:
      return checkInteger(param, value, path, std::numeric_limits<int16_t>::min(),
                          std::numeric_limits<int16_t>::max(), problems);
    case ValueKind::kInt:
      return checkInteger(param, value, path, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), problems);
    case ValueKind::kLong:
      return checkInteger(param, value, path, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), problems);
    case ValueKind::kFloat:
      // The library writes null for a float that is not finite.
      if (value.isNull()) return;
      if (!isInteger(value) && value.type() != Json::realValue) {
        return wrongType(path, "float", value, problems);
      }
      // Written as a negated <= so that NaN, for which comparisons are false, is reported too.
      // 1e39 fits a double but exceeds FLT_MAX, about 3.4e38.
      if (!(std::fabs(value.asDouble()) <= FLT_MAX)) {
        problems->push_back(path + ": " + quoted(value) + " outside float's range");
      }
      return;
    case ValueKind::kNested:
      // A nested event with no member set arrives as null: every required member is missing.
      if (!value.isNull() && !value.isObject()) {
        return wrongType(path, elementType(param), value, problems);
      }
      // The path grows with the depth, as in "cells[1].id". The recursion ends even for a type
      // that contains itself, because it goes on just for members present in the record, and a
      // null has none.
      return checkMembers(param.nested->params, param.nested->reservedParams, value, path + ".",
                          problems);
  }
}

}  // namespace

std::vector<std::string> checkParameters(const EventDecl& event, const Json::Value& list) {
  std::vector<std::string> problems;
  if (!list.isNull() && !list.isObject()) {
    wrongType("paraList", "an object or null", list, &problems);
    return problems;
  }
  // A null list goes through as well, so that an event sent without parameters still has its
  // required ones reported as missing.
  checkMembers(event.params, event.reservedParams, list, "", &problems);
  return problems;
}

void checkValue(const ParamDecl& param, const Json::Value& value, const std::string& path,
                std::vector<std::string>* problems) {
  // A null in place of an array is a wrong type, unlike a null for a nested event or a float.
  if (!param.array) return checkElement(param, value, path, problems);
  if (!value.isArray()) return wrongType(path, param.type, value, problems);
  // A vector setter given no element stores nothing, so no record holds an empty array.
  if (value.empty()) problems->push_back(path + ": an empty array, which no setter writes");
  if (value.size() > param.maxItems) {
    problems->push_back(path + ": " + std::to_string(value.size()) + " items, over its max_items " +
                        std::to_string(param.maxItems));
  }
  // Runs for an array over its max_items too, so problems in its elements are listed beside the
  // one about its length.
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    checkElement(param, value[i], path + "[" + std::to_string(i) + "]", problems);
  }
}

}  // namespace vantrel_tools
