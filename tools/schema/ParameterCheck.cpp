#include "schema/ParameterCheck.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>

#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

// A value quoted in a problem is cut here: the line names it, the record shows it whole.
constexpr size_t kMaxQuoted = 40;

// The rules below read a value through one of two views with the same operations: a jsoncpp
// document, or the tokens of a text the scan found in the printed form (what the library
// writes), which mean what a document read from the text would hold. One set of rules serves
// both, so that a record is judged alike whichever way it is read.

// A value of a jsoncpp document.
class DocumentView {
 public:
  explicit DocumentView(const Json::Value& value) : value_(&value) {}

  Json::ValueType type() const { return value_->type(); }
  bool isInt64() const { return value_->isInt64(); }
  int64_t asInt64() const { return value_->asInt64(); }
  bool fitsFloat() const { return std::fabs(value_->asDouble()) <= FLT_MAX; }
  // As zoevd prints records, so that the line quotes what the record shows.
  std::string text() const { return writeJson(*value_); }
  // A string's bytes, which `storage` may hold, and whether they are valid UTF-8.
  std::string_view string(std::string* storage, bool* valid) const {
    *storage = value_->asString();
    *valid = isValidUtf8(*storage);
    return *storage;
  }
  size_t size() const { return value_->size(); }

  template <typename Visit>
  void forEachElement(Visit visit) const {
    for (const Json::Value& element : *value_) visit(DocumentView(element));
  }
  bool find(const std::string& name, DocumentView* member) const {
    const Json::Value* hit = value_->find(name.data(), name.data() + name.size());
    if (hit != nullptr) *member = DocumentView(*hit);
    return hit != nullptr;
  }
  template <typename Visit>
  void forEachName(Visit visit) const {
    for (const std::string& name : value_->getMemberNames()) visit(std::string_view{name});
  }

 private:
  const Json::Value* value_;
};

// A value of a text in the printed form, through its scan's tokens (JsonScan.h).
class TokenView {
 public:
  TokenView(const std::string& text, const std::vector<JsonToken>& tokens, uint32_t index)
      : text_(&text), tokens_(&tokens), index_(index) {
    // jsoncpp keeps an integer as unsigned only where no 64-bit long holds it.
    if (token().kind == JsonKind::kInteger) isInt64_ = parse(&integer_);
  }

  Json::ValueType type() const {
    switch (token().kind) {
      case JsonKind::kNull:
        return Json::nullValue;
      case JsonKind::kFalse:
      case JsonKind::kTrue:
        return Json::booleanValue;
      case JsonKind::kInteger:
        return isInt64_ ? Json::intValue : Json::uintValue;
      case JsonKind::kReal:
        return Json::realValue;
      case JsonKind::kString:
        return Json::stringValue;
      case JsonKind::kArray:
        return Json::arrayValue;
      case JsonKind::kObject:
        return Json::objectValue;
    }
    return Json::nullValue;
  }
  bool isInt64() const { return isInt64_; }
  int64_t asInt64() const { return integer_; }
  bool fitsFloat() const {
    const std::string_view digits = text();
    // Below 10^38 a number is within FLT_MAX (3.4e38) whatever its digits after the point.
    constexpr size_t kWithinFloat = 38;
    if (digits.find_first_of("eE") == std::string_view::npos) {
      const size_t sign = digits[0] == '-' ? 1 : 0;
      const size_t whole = std::min(digits.find('.'), digits.size()) - sign;
      if (whole <= kWithinFloat) return true;
    }
    if (token().kind == JsonKind::kInteger) {
      if (isInt64_) return std::fabs(static_cast<double>(integer_)) <= FLT_MAX;
      uint64_t large = 0;
      parse(&large);
      return static_cast<double>(large) <= FLT_MAX;
    }
    // A real of the printed form has at most 15 digits, a point and an exponent.
    constexpr size_t kLongestReal = 32;
    char copy[kLongestReal + 1] = {};
    if (digits.size() > kLongestReal) {
      return std::fabs(std::strtod(std::string(digits).c_str(), nullptr)) <= FLT_MAX;
    }
    digits.copy(copy, digits.size());
    return std::fabs(std::strtod(copy, nullptr)) <= FLT_MAX;
  }
  // The printed form is the form zoevd prints.
  std::string_view text() const {
    return std::string_view{*text_}.substr(token().begin, token().end - token().begin);
  }
  std::string_view string(std::string* storage, bool* valid) const {
    const std::string_view inner = text().substr(1, text().size() - 2);
    // The scan takes only valid UTF-8 into a string; an escape may still make a byte that is no
    // UTF-8 of its own.
    *valid = true;
    if (!token().escaped) return inner;
    *storage = unescape(inner);
    *valid = isValidUtf8(*storage);
    return *storage;
  }
  size_t size() const {
    size_t items = 0;
    forEachItem([&items](uint32_t) { ++items; });
    return items;
  }

  template <typename Visit>
  void forEachElement(Visit visit) const {
    forEachItem([&](uint32_t item) { visit(TokenView(*text_, *tokens_, item)); });
  }
  bool find(const std::string& name, TokenView* member) const {
    const uint32_t end = token().after;
    for (uint32_t item = index_ + 1; item < end; item = (*tokens_)[item].after) {
      if (key(item) == name) {
        *member = TokenView(*text_, *tokens_, item);
        return true;
      }
    }
    return false;
  }
  template <typename Visit>
  void forEachName(Visit visit) const {
    forEachItem([&](uint32_t item) { visit(key(item)); });
  }

 private:
  const JsonToken& token() const { return (*tokens_)[index_]; }

  template <typename Visit>
  void forEachItem(Visit visit) const {
    const uint32_t end = token().after;
    for (uint32_t item = index_ + 1; item < end; item = (*tokens_)[item].after) visit(item);
  }
  std::string_view key(uint32_t item) const {
    const JsonToken& member = (*tokens_)[item];
    return std::string_view{*text_}.substr(member.keyBegin, member.keyEnd - member.keyBegin);
  }
  template <typename T>
  bool parse(T* number) const {
    const std::string_view digits = text();
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *number);
    return error == std::errc() && end == digits.data() + digits.size();
  }

  // The escapes the printed form has: \", \\, the short ones and \u for the other C0 controls.
  static std::string unescape(std::string_view inner) {
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\\' || i + 1 >= inner.size()) {
        out.push_back(inner[i]);
        continue;
      }
      const char kind = inner[++i];
      switch (kind) {
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned unit = 0;
          const std::string_view hex = inner.substr(i + 1, 4);
          std::from_chars(hex.data(), hex.data() + hex.size(), unit, 16);
          appendUtf8(unit, &out);
          i += hex.size();
          break;
        }
        default:
          out.push_back(kind);
          break;
      }
    }
    return out;
  }
  static void appendUtf8(unsigned unit, std::string* out) {
    if (unit < 0x80) {
      out->push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (unit >> 6)));
      out->push_back(static_cast<char>(0x80 | (unit & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xe0 | (unit >> 12)));
      out->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (unit & 0x3f)));
    }
  }

  const std::string* text_;
  const std::vector<JsonToken>* tokens_;
  uint32_t index_;
  int64_t integer_ = 0;
  bool isInt64_ = false;
};

// Where a value stands, spelt only for a problem: "serving.band", "cells[1].id".
class Path {
 public:
  // A member of `parent`, or the list's own member or a whole path without one.
  Path(const Path* parent, std::string_view name) : parent_(parent), name_(name) {}
  // Element `index` of `parent`'s array.
  Path(const Path* parent, size_t index) : parent_(parent), index_(index), element_(true) {}

  std::string text() const {
    if (element_) return parent_->text() + "[" + std::to_string(index_) + "]";
    if (parent_ == nullptr) return std::string(name_);
    return parent_->text() + "." + std::string(name_);
  }

 private:
  const Path* parent_;
  std::string_view name_;
  size_t index_ = 0;
  bool element_ = false;
};

template <typename View>
std::string quoted(const View& value) {
  std::string text(value.text());
  if (text.size() > kMaxQuoted) {
    text.resize(kMaxQuoted);
    text += "...";
  }
  return text;
}

template <typename View>
std::string found(const View& value) {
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

template <typename View>
bool isInteger(const View& value) {
  const Json::ValueType type = value.type();
  return type == Json::intValue || type == Json::uintValue;
}

// The element type of `param`: its type without "[]".
std::string elementType(const ParamDecl& param) {
  // "cell[]" gives "cell". The cut relies on the reader setting `array` just for a spelling that
  // ends in "[]".
  return param.array ? param.type.substr(0, param.type.size() - 2) : param.type;
}

template <typename View>
void wrongType(const Path& path, const std::string& expected, const View& value,
               std::vector<std::string>* problems) {
  problems->push_back(path.text() + ": " + expected + " expected, found " + found(value));
}

template <typename View>
void checkInteger(const ParamDecl& param, const View& value, const Path& path, int64_t lowest,
                  int64_t highest, std::vector<std::string>* problems) {
  if (!isInteger(value)) return wrongType(path, elementType(param), value, problems);
  // A uintValue beyond int64_t is beyond every declared type.
  const bool fits = value.isInt64() && value.asInt64() >= lowest && value.asInt64() <= highest;
  if (!fits) {
    problems->push_back(path.text() + ": " + quoted(value) + " outside " + elementType(param) +
                        "'s range [" + std::to_string(lowest) + ", " + std::to_string(highest) +
                        "]");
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
  problems->push_back(path.text() + ": " + quoted(value) + " is no value of its enum (" + names +
                      ")");
}

template <typename View>
void checkValueOf(const ParamDecl& param, const View& value, const Path& path,
                  std::vector<std::string>* problems);

template <typename View>
void checkMembers(const std::vector<ParamDecl>& params, const std::set<std::string>& reserved,
                  const View& object, const Path* parent, std::vector<std::string>* problems) {
  const bool isObject = object.type() == Json::objectValue;
  size_t matched = 0;
  for (const ParamDecl& param : params) {
    const Path path(parent, param.name);
    View value = object;
    if (!isObject || !object.find(param.name, &value)) {
      if (param.required) {
        problems->push_back(path.text() + ": missing (a required " + param.type + ")");
      }
      continue;
    }
    ++matched;
    checkValueOf(param, value, path, problems);
  }
  // No two parameters share a name (the registry refuses that), nor do two members: where
  // every member was matched, none is undeclared.
  if (!isObject || matched == object.size()) return;
  // Undeclared members are named, never dropped: an older registry reads newer records. A
  // retired one (reserved_params) is known: older records carry it.
  object.forEachName([&](std::string_view name) {
    const bool declared = std::any_of(params.begin(), params.end(), [name](const ParamDecl& param) {
      return param.name == name;
    });
    if (!declared && reserved.count(std::string(name)) == 0) {
      problems->push_back(Path(parent, name).text() + ": undeclared");
    }
  });
}

template <typename View>
void checkElement(const ParamDecl& param, const View& value, const Path& path,
                  std::vector<std::string>* problems) {
  switch (param.kind) {
    case ValueKind::kString: {
      if (value.type() != Json::stringValue) return wrongType(path, "string", value, problems);
      std::string storage;
      bool valid = false;
      const std::string_view text = value.string(&storage, &valid);
      if (!valid) problems->push_back(path.text() + ": not valid UTF-8");
      if (text.size() > param.maxBytes) {
        problems->push_back(path.text() + ": " + std::to_string(text.size()) +
                            " bytes, over its max_bytes " + std::to_string(param.maxBytes));
      }
      return;
    }
    case ValueKind::kBool:
      // putBool writes 1 or 0, never true or false.
      if (!isInteger(value)) return wrongType(path, "bool (1 or 0)", value, problems);
      if (!value.isInt64() || (value.asInt64() != 0 && value.asInt64() != 1)) {
        problems->push_back(path.text() + ": " + quoted(value) + " outside bool's 1 or 0");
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
      if (value.type() == Json::nullValue) return;
      if (!isInteger(value) && value.type() != Json::realValue) {
        return wrongType(path, "float", value, problems);
      }
      if (!value.fitsFloat()) {
        problems->push_back(path.text() + ": " + quoted(value) + " outside float's range");
      }
      return;
    case ValueKind::kNested:
      // A nested event with no member set arrives as null: every required member is missing.
      if (value.type() != Json::nullValue && value.type() != Json::objectValue) {
        return wrongType(path, elementType(param), value, problems);
      }
      return checkMembers(param.nested->params, param.nested->reservedParams, value, &path,
                          problems);
  }
}

template <typename View>
void checkValueOf(const ParamDecl& param, const View& value, const Path& path,
                  std::vector<std::string>* problems) {
  if (!param.array) return checkElement(param, value, path, problems);
  if (value.type() != Json::arrayValue) return wrongType(path, param.type, value, problems);
  const size_t items = value.size();
  // A vector setter given no element stores nothing, so no record holds an empty array.
  if (items == 0) problems->push_back(path.text() + ": an empty array, which no setter writes");
  if (items > param.maxItems) {
    problems->push_back(path.text() + ": " + std::to_string(items) + " items, over its max_items " +
                        std::to_string(param.maxItems));
  }
  size_t i = 0;
  value.forEachElement(
      [&](const View& element) { checkElement(param, element, Path(&path, i++), problems); });
}

template <typename View>
std::vector<std::string> checkList(const EventDecl& event, const View& list) {
  std::vector<std::string> problems;
  if (list.type() != Json::nullValue && list.type() != Json::objectValue) {
    wrongType(Path(nullptr, "paraList"), "an object or null", list, &problems);
    return problems;
  }
  checkMembers(event.params, event.reservedParams, list, nullptr, &problems);
  return problems;
}

}  // namespace

std::vector<std::string> checkParameters(const EventDecl& event, const Json::Value& list) {
  return checkList(event, DocumentView(list));
}

std::vector<std::string> checkParameters(const EventDecl& event, const std::string& text,
                                         const std::vector<JsonToken>& tokens) {
  if (!tokens.empty()) return checkList(event, TokenView(text, tokens, 0));
  Json::Value list;
  const std::string why = readJson(text, &list);
  if (!why.empty()) return {"paraList: " + why};
  return checkParameters(event, list);
}

void checkValue(const ParamDecl& param, const Json::Value& value, const std::string& path,
                std::vector<std::string>* problems) {
  checkValueOf(param, DocumentView(value), Path(nullptr, path), problems);
}

}  // namespace vantrel_tools
