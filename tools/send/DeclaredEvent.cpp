#include "send/DeclaredEvent.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>

#include "schema/JsonText.h"
#include "schema/ParameterCheck.h"
#include "send/SendArguments.h"

namespace vantrel_tools {

namespace {

using android::ZoEvent;

// JSON's true and false as putBool writes them, wherever `param` declares a bool.
void boolsAsIntegers(const ParamDecl& param, Json::Value* value) {
  if (param.kind == ValueKind::kBool && value->isBool()) {
    *value = value->asBool() ? 1 : 0;
  } else if (param.kind == ValueKind::kNested && param.array && value->isArray()) {
    ParamDecl element = param;
    element.array = false;
    for (Json::Value& item : *value) boolsAsIntegers(element, &item);
  } else if (param.kind == ValueKind::kNested && value->isObject()) {
    for (const ParamDecl& member : param.nested->params) {
      if (value->isMember(member.name)) boolsAsIntegers(member, &(*value)[member.name]);
    }
  }
}

bool holdsReal(const Json::Value& value) {
  if (value.type() == Json::realValue) return true;
  if (!value.isArray() && !value.isObject()) return false;
  return std::any_of(value.begin(), value.end(), holdsReal);
}

// "" unless the JSON `text` that gave `value` writes an integer beyond 64 bits, which jsoncpp
// reads as a real: then why no declared type takes it, as vantrel-send says without --schema.
// An integer up to 2^64 - 1 is read as one, and the check says which range it is outside.
std::string beyondLong(const std::string& text, const Json::Value& value) {
  if (!holdsReal(value) || !writesIntegerBeyondLong(text)) return "";
  return value.isNumeric() ? "the integer does not fit 64 bits"
                           : "an element: the integer does not fit 64 bits";
}

// Retired parameters (reserved_params) have no declared type: they are sent as vantrel-send sends
// a key without --schema, so that an older record can be sent again. "" or why no setter takes
// one of those in `object` (of `params`), at any depth.
std::string retiredWithoutSetter(const std::vector<ParamDecl>& params,
                                 const std::set<std::string>& retired, const Json::Value& object,
                                 const std::string& prefix) {
  if (!object.isObject()) return "";
  for (const std::string& name : object.getMemberNames()) {
    const Json::Value& value = object[name];
    if (retired.count(name) != 0) {
      Setter setter = Setter::kString;
      const std::string why = chooseSetter(value, &setter);
      if (why.empty()) continue;
      std::string line = prefix + name;
      line += ": ";
      line += why;
      return line;
    }
    const auto param = std::find_if(params.begin(), params.end(),
                                    [&name](const ParamDecl& p) { return p.name == name; });
    if (param == params.end() || param->kind != ValueKind::kNested) continue;
    const TypeDecl& type = *param->nested;
    std::string why;
    if (!param->array) {
      why = retiredWithoutSetter(type.params, type.reservedParams, value, prefix + name + ".");
    } else if (value.isArray()) {
      for (Json::ArrayIndex i = 0; i < value.size() && why.empty(); ++i) {
        why = retiredWithoutSetter(type.params, type.reservedParams, value[i],
                                   prefix + name + "[" + std::to_string(i) + "].");
      }
    }
    if (!why.empty()) return why;
  }
  return "";
}

// What VALUE of KEY=VALUE means for `param`: "" and the value, or why it means nothing.
std::string readPlain(const ParamDecl& param, const std::string& text, Json::Value* value) {
  if (param.array || param.kind == ValueKind::kNested) {
    const std::string why = readJson(text, value);
    return why.empty() ? beyondLong(text, *value) : "no JSON (" + why + ")";
  }
  switch (param.kind) {
    case ValueKind::kString:
      *value = text;
      return "";
    case ValueKind::kBool:
      if (text == "true" || text == "1" || text == "false" || text == "0") {
        *value = text == "true" || text == "1" ? 1 : 0;
        return "";
      }
      return "bool expected (true, false, 1 or 0), found '" + text + "'";
    default:
      break;
  }
  const auto named = param.values.find(text);
  if (named != param.values.end()) {
    *value = static_cast<Json::Int64>(named->second);
    return "";
  }
  const bool parsed = readJson(text, value).empty();
  const bool number = value->isNumeric() && !value->isBool();
  if (!parsed || !(number || (value->isNull() && param.kind == ValueKind::kFloat))) {
    return param.type + " expected" + (param.values.empty() ? "" : " or the name of a value") +
           ", found '" + text + "'";
  }
  return beyondLong(text, *value);
}

// Reads one KEY=VALUE or KEY:=JSON into `list`: "" or why it is refused.
std::string readPair(const EventDecl& event, const std::string& argument, Json::Value* list,
                     std::set<std::string>* given, std::string* key) {
  const size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    return "'" + argument + "' is no KEY=VALUE or KEY:=JSON pair";
  }
  const bool raw = argument[equals - 1] == ':';
  *key = argument.substr(0, raw ? equals - 1 : equals);
  const std::string text = argument.substr(equals + 1);
  if (!given->insert(*key).second) return *key + ": given twice";
  const auto param = std::find_if(event.params.begin(), event.params.end(),
                                  [key](const ParamDecl& p) { return p.name == *key; });
  if (param == event.params.end()) {
    if (raw && event.reservedParams.count(*key) != 0) {
      Json::Value value;
      std::string why = readJson(text, &value);
      if (!why.empty()) return *key + ": no JSON (" + why + ")";
      why = beyondLong(text, value);
      if (!why.empty()) return *key + ": " + why;
      (*list)[*key] = value;
      return "";
    }
    // A string, as without --schema; the check names an undeclared key, as zoevd would.
    (*list)[*key] = text;
    return "";
  }
  Json::Value value;
  std::string why;
  if (raw) {
    why = readJson(text, &value);
    if (!why.empty()) return *key + ": no JSON (" + why + ")";
    why = beyondLong(text, value);
    if (!why.empty()) return *key + ": " + why;
  } else {
    why = readPlain(*param, text, &value);
    if (!why.empty()) return *key + ": " + why;
  }
  // A float's null is what the library writes for one that is no number; a nested event's null
  // is one with no member set.
  if (value.isNull() && param->kind != ValueKind::kNested && param->kind != ValueKind::kFloat) {
    return *key + ": no setter of a " + param->type + " stores null (leave the key out)";
  }
  boolsAsIntegers(*param, &value);
  (*list)[*key] = value;
  return "";
}

void putMembers(ZoEvent& event, const std::vector<ParamDecl>& params,
                const std::set<std::string>& retired, const Json::Value& list);

float asFloat(const Json::Value& value) {
  return value.isNull() ? std::numeric_limits<float>::quiet_NaN() : value.asFloat();
}

ZoEvent nestedEvent(const ParamDecl& param, const Json::Value& object) {
  // Only the nested event's parameter list is stored; its id is never seen.
  ZoEvent nested(0);
  if (object.isObject()) {
    putMembers(nested, param.nested->params, param.nested->reservedParams, object);
  }
  return nested;
}

void putArray(ZoEvent& event, const ParamDecl& param, const Json::Value& value) {
  const std::string& key = param.name;
  switch (param.kind) {
    case ValueKind::kString:
      event.putString(
          key, elements<std::string>(value, [](const Json::Value& v) { return v.asString(); }));
      return;
    case ValueKind::kShort:
      event.putShort(key, elements<int16_t>(value, [](const Json::Value& v) {
                       return static_cast<int16_t>(v.asInt());
                     }));
      return;
    case ValueKind::kInt:
      event.putInt(key, elements<int>(value, [](const Json::Value& v) { return v.asInt(); }));
      return;
    case ValueKind::kLong:
      event.putLong(key, elements<int64_t>(value, [](const Json::Value& v) {
                      return static_cast<int64_t>(v.asInt64());
                    }));
      return;
    case ValueKind::kFloat:
      event.putFloat(key, elements<float>(value, asFloat));
      return;
    case ValueKind::kNested: {
      std::vector<ZoEvent> nested = elements<ZoEvent>(
          value, [&param](const Json::Value& v) { return nestedEvent(param, v); });
      event.putZoEvent(key, nested);
      return;
    }
    case ValueKind::kBool:
      // No array of bool is declared: there is no such setter.
      return;
  }
}

void putValue(ZoEvent& event, const ParamDecl& param, const Json::Value& value) {
  if (param.array) return putArray(event, param, value);
  const std::string& key = param.name;
  switch (param.kind) {
    case ValueKind::kString:
      event.putString(key, value.asString());
      return;
    case ValueKind::kBool:
      event.putBool(key, value.asInt() == 1);
      return;
    case ValueKind::kShort:
      event.putShort(key, static_cast<int16_t>(value.asInt()));
      return;
    case ValueKind::kInt:
      event.putInt(key, value.asInt());
      return;
    case ValueKind::kLong:
      event.putLong(key, static_cast<int64_t>(value.asInt64()));
      return;
    case ValueKind::kFloat:
      event.putFloat(key, asFloat(value));
      return;
    case ValueKind::kNested: {
      ZoEvent nested = nestedEvent(param, value);
      event.putZoEvent(key, nested);
      return;
    }
  }
}

void putMembers(ZoEvent& event, const std::vector<ParamDecl>& params,
                const std::set<std::string>& retired, const Json::Value& list) {
  for (const ParamDecl& param : params) {
    const Json::Value* value = list.find(param.name.data(), param.name.data() + param.name.size());
    if (value != nullptr) putValue(event, param, *value);
  }
  std::vector<Parameter> older;
  for (const std::string& name : list.getMemberNames()) {
    if (retired.count(name) == 0) continue;
    Parameter parameter{name, list[name], Setter::kString};
    chooseSetter(parameter.value, &parameter.setter);  // checked when the list was read
    older.push_back(std::move(parameter));
  }
  putParameters(event, older);
}

}  // namespace

std::string parseDeclaredEvent(const std::vector<std::string>& schemas,
                               const std::vector<std::string>& args, DeclaredEvent* declared) {
  std::string error;
  declared->registry = EventRegistry::load(schemas, &error);
  if (declared->registry == nullptr) return "--schema " + error;
  if (args.empty()) return "an event NAME is needed";
  declared->event = declared->registry->find(args.front());
  if (declared->event == nullptr) return "no event is declared as '" + args.front() + "'";

  std::vector<std::string> refused;
  std::set<std::string> unread;
  std::set<std::string> given;
  declared->list = Json::Value(Json::objectValue);
  for (auto argument = std::next(args.begin()); argument != args.end(); ++argument) {
    std::string key;
    const std::string why = readPair(*declared->event, *argument, &declared->list, &given, &key);
    if (why.empty()) continue;
    refused.push_back(why);
    if (!declared->list.isMember(key)) unread.insert(key);
  }
  const std::string retired = retiredWithoutSetter(
      declared->event->params, declared->event->reservedParams, declared->list, "");
  if (!retired.empty()) refused.push_back(retired);
  // What was read goes through the rules zoevd applies to what arrives; a key refused above is
  // not said to be missing as well.
  for (const std::string& problem : checkParameters(*declared->event, declared->list)) {
    const std::string key = problem.substr(0, problem.find_first_of(":.["));
    if (unread.count(key) == 0) refused.push_back(problem);
  }
  std::string lines;
  for (const std::string& line : refused) lines += (lines.empty() ? "" : "\n") + line;
  return lines;
}

void putDeclared(ZoEvent& event, const DeclaredEvent& declared) {
  putMembers(event, declared.event->params, declared.event->reservedParams, declared.list);
}

}  // namespace vantrel_tools
