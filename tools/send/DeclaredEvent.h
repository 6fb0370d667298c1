#pragma once

// vantrel-send --schema: an event named as a registry declares it, each value read as its
// declared type and checked by the rules zoevd checks records with (schema/ParameterCheck.h),
// then stored through the setter of that type.

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "schema/EventRegistry.h"
#include "vantrel/ZoEvent.h"

namespace vantrel_tools {

struct DeclaredEvent {
  std::shared_ptr<const EventRegistry> registry;
  const EventDecl* event = nullptr;  // null: no --schema
  Json::Value list;                  // the parameters, as the record will hold them
};

// Reads `NAME [KEY=VALUE | KEY:=JSON]...` (`args`) against the registries at `schemas`.
// Returns "" or every refusal, one per line, each beginning with the key it is about.
std::string parseDeclaredEvent(const std::vector<std::string>& schemas,
                               const std::vector<std::string>& args, DeclaredEvent* declared);

// Stores the parameters of `declared` in `event` in declared order, each through the setter of
// its declared type (putShort for a short, putBool for a bool, putZoEvent for a nested type).
void putDeclared(android::ZoEvent& event, const DeclaredEvent& declared);

}  // namespace vantrel_tools
