#pragma once

// The command line of vantrel-send: an event identifier, then either one JSON text or parameters
// given key by key, each stored through the setter that fits its value.

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "send/DeclaredEvent.h"
#include "vantrel/ZoEvent.h"

namespace vantrel_tools {

// The setter a parameter's value goes through.
enum class Setter {
  kString,   // putString
  kBool,     // putBool
  kInt,      // putInt: an integer that fits 32 bits
  kLong,     // putLong: a larger integer that fits 64 bits
  kFloat,    // putFloat: a real
  kEvent,    // putZoEvent: an object, as the payload of a nested event
  kStrings,  // the vector forms of the above, for arrays of one kind
  kInts,
  kLongs,
  kFloats,
  kEvents,
};

struct Parameter {
  std::string key;
  Json::Value value;
  Setter setter = Setter::kString;
};

struct SendArguments {
  bool help = false;
  bool version = false;  // --version
  bool verbose = false;
  int eventId = 0;
  bool isText = false;  // true: `text` is the JSON text; false: `parameters`
  std::string text;
  std::vector<Parameter> parameters;
  std::vector<std::string> schemas;  // --schema REGISTRY: the event is `declared`
  DeclaredEvent declared;
};

extern const char kSendUsage[];

// Chooses the setter that takes `value` when no declaration says which: "" or why none does.
std::string chooseSetter(const Json::Value& value, Setter* setter);

// Fills `arguments` from the command line. Returns "" or why it is refused.
std::string parseSendArguments(int argc, char** argv, SendArguments* arguments);

// Stores every parameter in `event`, in order, through its setter.
void putParameters(android::ZoEvent& event, const std::vector<Parameter>& parameters);

}  // namespace vantrel_tools
