/*
 * Loads registry files into one table of events, found by id or by name, and gives up on the whole
 * set at the first thing wrong. load() calls add() for each path; add() parses the JSON, reads the
 * types and then the events through a RegistryReader, and only then compares the events with what
 * earlier files declared or reserved. Parameters of a nested type point into the Component of
 * their file, which the registry keeps for that reason. Functions that return a string give the
 * reason of a failure, and an empty one for success.
 */
#include "schema/EventRegistry.h"

#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "schema/JsonText.h"
#include "vantrel/limits.h"

namespace vantrel_tools {

namespace {

// The registry format this reader knows; a newer one may mean something else by the same keys.
constexpr int kFormat = 1;
// The library's own limits, which a registry that says nothing leaves in force.
constexpr size_t kDefaultMaxBytes = VANTREL_STRING_MAX_BYTES;
constexpr size_t kDefaultMaxItems = VANTREL_VECTOR_MAX_ITEMS;

// Looked up before the declared types, so these names mean the scalars even where a file declares
// a type of the same name.
const std::map<std::string, ValueKind>& scalarKinds() {
  static const std::map<std::string, ValueKind> kinds = {
      {"string", ValueKind::kString}, {"bool", ValueKind::kBool}, {"short", ValueKind::kShort},
      {"int", ValueKind::kInt},       {"long", ValueKind::kLong}, {"float", ValueKind::kFloat},
  };
  return kinds;
}

std::string readText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot read it: ") + std::strerror(errno);
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return "cannot read it";
  *text = contents.str();
  return "";
}

// Reads one registry's parts, saying where a part is wrong ("events[1].params[0]: ...").
class RegistryReader {
 public:
  explicit RegistryReader(const std::map<std::string, TypeDecl>* types) : types_(types) {}

  const std::string& error() const { return error_; }

  // Keeps the first error and returns false, so that a check can end by returning this call.
  bool fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = where + ": " + what;
    return false;
  }

  // The object must be a JSON object or null, which the callers check first, since JsonCpp's
  // lookup by key does not accept other kinds. A missing key reads as null and so is refused.
  bool string(const Json::Value& object, const char* key, const std::string& where,
              std::string* value) {
    const Json::Value& member = object[key];
    if (!member.isString()) return fail(where, std::string("\"") + key + "\" must be a string");
    *value = member.asString();
    return true;
  }

  bool count(const Json::Value& object, const char* key, size_t fallback, const std::string& where,
             size_t* value) {
    const Json::Value& member = object[key];
    if (member.isNull()) {
      *value = fallback;
      return true;
    }
    // JsonCpp's isUInt() also takes a real that is whole, so 4096.0 has to be refused by its type.
    // A count of 0 is accepted.
    if (!member.isUInt() || member.isBool() || member.type() == Json::realValue) {
      return fail(where, std::string("\"") + key + "\" must be a count");
    }
    *value = member.asUInt();
    return true;
  }

  // Splits "string[]" into the array flag and the element "string". Only one pair of brackets is
  // taken off: "int[][]" leaves "int[]", which is no scalar and is looked for among the declared
  // types. A bare "[]" is too short to count as an array.
  bool type(const std::string& text, const std::string& where, ParamDecl* param) {
    std::string element = text;
    param->array = text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0;
    if (param->array) element.resize(text.size() - 2);
    const auto scalar = scalarKinds().find(element);
    if (scalar != scalarKinds().end()) {
      param->kind = scalar->second;
    } else {
      const auto nested = types_->find(element);
      if (nested == types_->end()) return fail(where, "unknown type \"" + text + "\"");
      param->kind = ValueKind::kNested;
      // The address stays good because a std::map does not move its elements, and the parameters
      // of that type may still be unread. Nothing here follows the pointer, so a type may name
      // itself.
      param->nested = &nested->second;
    }
    if (param->array && param->kind == ValueKind::kBool) {
      return fail(where, "there is no array of bool");
    }
    return true;
  }

  bool values(const Json::Value& object, const std::string& where, ParamDecl* param) {
    const Json::Value& values = object["values"];
    if (values.isNull()) return true;
    if (!values.isObject() || param->kind != ValueKind::kInt || param->array) {
      return fail(where, "\"values\" must be an object, and only of an int");
    }
    for (const std::string& name : values.getMemberNames()) {
      const Json::Value& value = values[name];
      if (!value.isInt() || value.type() == Json::realValue) {
        return fail(where, "enum value \"" + name + "\" must be an int");
      }
      param->values[name] = value.asInt();
    }
    return true;
  }

  // The order matters: type() sets kind and array, by which the limits and values() are judged.
  // The name comes first so that later errors can carry it, as in "events[1].params[0] (uid)".
  bool param(const Json::Value& object, const std::string& where, ParamDecl* param) {
    if (!object.isObject()) return fail(where, "a parameter must be an object");
    if (!string(object, "name", where, &param->name)) return false;
    const std::string named = where + " (" + param->name + ")";
    if (!string(object, "type", named, &param->type) || !type(param->type, named, param)) {
      return false;
    }
    const Json::Value& required = object["required"];
    if (!required.isBool()) return fail(named, "\"required\" must be true or false");
    param->required = required.asBool();
    const bool strings = param->kind == ValueKind::kString;
    // A limit is read only where it applies: "string[]" takes both max_bytes and max_items,
    // "int[]" only max_items, and "int" neither. One given where it does not apply is passed over
    // without an error.
    return (!strings || count(object, "max_bytes", kDefaultMaxBytes, named, &param->maxBytes)) &&
           (!param->array ||
            count(object, "max_items", kDefaultMaxItems, named, &param->maxItems)) &&
           values(object, named, param);
  }

  // The retired parameters of an event or a type; a registry written before types had them
  // has none there.
  bool retired(const Json::Value& object, const std::string& where, std::set<std::string>* names) {
    const Json::Value& list = object["reserved_params"];
    if (!list.isNull() && !list.isArray()) {
      return fail(where, "\"reserved_params\" must be an array");
    }
    for (const Json::Value& name : list) {
      if (!name.isString()) return fail(where, "\"reserved_params\" must hold names");
      names->insert(name.asString());
    }
    return true;
  }

  bool params(const Json::Value& object, const std::string& where, std::vector<ParamDecl>* params) {
    const Json::Value& list = object["params"];
    if (!list.isArray()) return fail(where, "\"params\" must be an array");
    std::set<std::string> names;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
      ParamDecl decl;
      if (!param(list[i], where + ".params[" + std::to_string(i) + "]", &decl)) return false;
      if (!names.insert(decl.name).second) {
        return fail(where, "parameter \"" + decl.name + "\" is declared twice");
      }
      params->push_back(std::move(decl));
    }
    return true;
  }

 private:
  const std::map<std::string, TypeDecl>* types_;
  std::string error_;
};

bool readId(const Json::Value& value, uint32_t* id) {
  if (!value.isUInt() || value.isBool() || value.type() == Json::realValue) return false;
  *id = value.asUInt();
  return true;
}

}  // namespace

// The types of one file, whose names are known only there: two files may each declare a different
// type under the same name. It lives on the heap, so handing it to components_ leaves the
// addresses in ParamDecl::nested valid.
struct EventRegistry::Component {
  std::map<std::string, TypeDecl> types;
};

// Defined below Component because destroying the owned components needs the complete type.
EventRegistry::EventRegistry() = default;
EventRegistry::~EventRegistry() = default;

std::unique_ptr<const EventRegistry> EventRegistry::load(const std::vector<std::string>& paths,
                                                         std::string* error) {
  std::unique_ptr<EventRegistry> registry(new EventRegistry());
  for (const std::string& path : paths) {
    const std::string why = registry->add(path);
    if (!why.empty()) {
      *error = path;
      *error += ": " + why;
      return nullptr;
    }
  }
  return registry;
}

// Events go into the shared maps one by one as they are checked, so a failure can leave part of
// the file behind, with nested pointers into a Component that is gone. The registry must be
// dropped then, as load() does.
std::string EventRegistry::add(const std::string& path) {
  std::string text;
  Json::Value root;
  std::string why = readText(path, &text);
  if (!why.empty()) return why;
  why = readJson(text, &root, /*rejectDupKeys=*/true);
  if (!why.empty()) return "no JSON: " + why;
  if (!root.isObject()) return "no registry: the top is no object";
  const Json::Value& format = root["format"];
  if (!format.isInt() || format.type() == Json::realValue || format.asInt() != kFormat) {
    return "no registry of format " + std::to_string(kFormat) + " (see its \"format\")";
  }

  auto component = std::make_unique<Component>();
  RegistryReader reader(&component->types);
  const Json::Value& types = root["types"];
  const Json::Value& events = root["events"];
  if (!types.isNull() && !types.isObject()) return "\"types\" must be an object";
  if (!events.isArray()) return "\"events\" must be an array";
  // Every name first, so that a type may use one declared after it.
  for (const std::string& name : types.getMemberNames()) component->types[name].name = name;
  for (auto& [name, decl] : component->types) {
    const std::string where = "types." + name;
    if (!types[name].isObject()) return where + ": a type must be an object";
    if (!reader.params(types[name], where, &decl.params) ||
        !reader.retired(types[name], where, &decl.reservedParams)) {
      return reader.error();
    }
  }

  const char* const lists[] = {"reserved_ids", "reserved_names"};
  // Either list may be missing: it then reads as null, and the loop over it below does nothing.
  const auto* const notArray = std::find_if(
      std::begin(lists), std::end(lists),
      [&root](const char* list) { return !root[list].isNull() && !root[list].isArray(); });
  if (notArray != std::end(lists)) return std::string("\"") + *notArray + "\" must be an array";
  // Held apart from reservedIds_ until this file's events are checked, so that a clash inside the
  // file can be told from one with an earlier file.
  std::map<uint32_t, std::string> reserved;
  for (const Json::Value& id : root["reserved_ids"]) {
    uint32_t value = 0;
    if (!readId(id, &value)) return "\"reserved_ids\" must hold event ids";
    reserved[value] = path;
  }
  std::vector<EventDecl> declared;
  for (Json::ArrayIndex i = 0; i < events.size(); ++i) {
    const Json::Value& event = events[i];
    std::string where = "events[" + std::to_string(i) + "]";
    EventDecl decl;
    decl.source = path;
    if (!event.isObject()) return where + ": an event must be an object";
    if (!reader.string(event, "name", where, &decl.name)) return reader.error();
    where += " (" + decl.name + ")";
    if (!readId(event["id"], &decl.id)) return where + ": \"id\" must be an event id";
    if (!reader.params(event, where, &decl.params)) return reader.error();
    if (!reader.retired(event, where, &decl.reservedParams)) return reader.error();
    declared.push_back(std::move(decl));
  }

  // Ids and names are one space on the device, whichever registry declares them.
  for (const EventDecl& decl : declared) {
    // If a.json declares 7 as boot and b.json declares 7 as halt, adding b.json gives "event 7
    // (halt): the id is declared in a.json too (boot)", and load() puts "b.json: " in front. Each
    // event is entered before the next is checked, so two in one file clash as well.
    const std::string event = "event " + std::to_string(decl.id) + " (" + decl.name + ")";
    const auto sameId = byId_.find(decl.id);
    if (sameId != byId_.end()) {
      return event + ": the id is declared in " + sameId->second.source + " too (" +
             sameId->second.name + ")";
    }
    const auto sameName = byName_.find(decl.name);
    if (sameName != byName_.end()) {
      return event + ": the name is declared in " + byId_.at(sameName->second).source +
             " too (id " + std::to_string(sameName->second) + ")";
    }
    const auto reservedId = reservedIds_.find(decl.id);
    if (reservedId != reservedIds_.end()) {
      return event + ": the id is reserved in " + reservedId->second;
    }
    const auto reservedName = reservedNames_.find(decl.name);
    if (reservedName != reservedNames_.end()) {
      return event + ": the name is reserved in " + reservedName->second;
    }
    if (reserved.count(decl.id) != 0) return event + ": the id is reserved in the same file";
    // Both maps are filled together: an id found in byName_ is also in byId_, which the at() calls
    // rely on.
    byName_[decl.name] = decl.id;
    byId_[decl.id] = decl;
  }
  // The other direction: this file may reserve an id that an earlier one declares, so the clash is
  // found whichever of the two comes first.
  for (const auto& [id, file] : reserved) {
    const auto used = byId_.find(id);
    if (used != byId_.end() && used->second.source != path) {
      return "reserved id " + std::to_string(id) + " is declared in " + used->second.source + " (" +
             used->second.name + ")";
    }
    // Several files may reserve the same id; emplace keeps the first of them, which later errors
    // name.
    reservedIds_.emplace(id, file);
  }
  for (const Json::Value& name : root["reserved_names"]) {
    if (!name.isString()) return "\"reserved_names\" must hold names";
    const auto used = byName_.find(name.asString());
    if (used != byName_.end() && byId_.at(used->second).source != path) {
      return "reserved name " + name.asString() + " is declared in " +
             byId_.at(used->second).source + " (id " + std::to_string(used->second) + ")";
    }
    reservedNames_.emplace(name.asString(), path);
  }
  components_.push_back(std::move(component));
  return "";
}

// Null for an id that no file declares, a reserved one included. Otherwise the declaration stays
// owned by the registry and must not be used after it.
const EventDecl* EventRegistry::find(uint32_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &found->second;
}

const EventDecl* EventRegistry::find(const std::string& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : find(found->second);
}

bool EventRegistry::isReserved(uint32_t id) const {
  return reservedIds_.count(id) != 0;
}

}  // namespace vantrel_tools
