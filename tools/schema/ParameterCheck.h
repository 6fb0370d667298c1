#pragma once

// The type rules of a declared event: what a record's parameter list must hold to match its
// declaration, as the library's setters write it (a bool as 1 or 0, a float as a number or
// null, a nested event as an object or null, no empty array). zoevd checks the records it receives
// with them and vantrel-send the events it is asked to send, so the two cannot drift apart.

#include <json/value.h>

#include <string>
#include <vector>

#include "schema/EventRegistry.h"
#include "schema/JsonScan.h"

namespace vantrel_tools {

// Every way `list` (a parameter list: an object, or null for none) differs from `event`'s
// declaration, each a line that begins with the parameter's path ("serving.band: ...",
// "cells[1].id: ..."): a required parameter missing (also in a nested null, which stands for a
// nested event with nothing set), an undeclared one (a retired one, in reserved_params, is
// known), a wrong type, a value outside its type's range or its enum, a string that is no valid
// UTF-8 or over its max_bytes, an array that is empty or over its max_items.
std::vector<std::string> checkParameters(const EventDecl& event, const Json::Value& list);

// The same for the list `text` through its scan's `tokens` (JsonScan.h), where the scan found
// it in the printed form: the same lines, without reading it into a document.
std::vector<std::string> checkParameters(const EventDecl& event, const std::string& text,
                                         const std::vector<JsonToken>& tokens);

// The same rules for one value of `param`, its lines beginning with `path`.
void checkValue(const ParamDecl& param, const Json::Value& value, const std::string& path,
                std::vector<std::string>* problems);

}  // namespace vantrel_tools
