#pragma once

// The declared events that zoevd checks records against and vantrel-send builds events from:
// one or more `<component>_events.registry.json` files, as vantrel-gen writes them, merged into
// one table by id and by name. Read-only once loaded; safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantrel_tools {

// The kind of one value, or of each element of an array.
enum class ValueKind { kString, kBool, kShort, kInt, kLong, kFloat, kNested };

struct TypeDecl;

struct ParamDecl {
  std::string name;
  std::string type;  // as the registry spells it: "int", "cell[]", "cell"
  ValueKind kind = ValueKind::kString;
  bool array = false;
  const TypeDecl* nested = nullptr;  // for kNested: the declared type, owned by its registry
  bool required = false;
  size_t maxBytes = 0;                    // strings and string arrays
  size_t maxItems = 0;                    // arrays
  std::map<std::string, int64_t> values;  // an enum's named values; empty for no enum
};

struct TypeDecl {
  std::string name;
  std::vector<ParamDecl> params;         // in declared order
  std::set<std::string> reservedParams;  // retired members: known, in older records
};

struct EventDecl {
  uint32_t id = 0;
  std::string name;
  std::string source;  // the registry file that declares it
  std::vector<ParamDecl> params;
  std::set<std::string> reservedParams;  // retired parameters: known, in older records
};

class EventRegistry {
 public:
  EventRegistry();
  ~EventRegistry();
  EventRegistry(const EventRegistry&) = delete;
  EventRegistry& operator=(const EventRegistry&) = delete;

  // Reads the registry files at `paths` and merges them. Returns null and sets `error` (one
  // line naming the file and what is wrong) when one cannot be read, is no registry, or declares
  // an id or event name that another one declares or reserves.
  static std::unique_ptr<const EventRegistry> load(const std::vector<std::string>& paths,
                                                   std::string* error);

  // The event declared with `id`, or null.
  const EventDecl* find(uint32_t id) const;
  // The event declared as `name`, or null.
  const EventDecl* find(const std::string& name) const;
  // Whether a registry keeps `id` reserved (retired).
  bool isReserved(uint32_t id) const;

 private:
  struct Component;
  std::string add(const std::string& path);

  std::vector<std::unique_ptr<Component>> components_;
  std::map<uint32_t, EventDecl> byId_;
  std::map<std::string, uint32_t> byName_;
  std::map<uint32_t, std::string> reservedIds_;       // id -> the file that reserves it
  std::map<std::string, std::string> reservedNames_;  // name -> the file that reserves it
};

}  // namespace vantrel_tools
