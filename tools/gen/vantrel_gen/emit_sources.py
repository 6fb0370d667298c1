"""<component>_events.cpp: both interfaces on ZoEvent's setters, compiled into the caller's module.

Every parameter becomes the one setter call a caller would write by hand, so that a generated
report writes the same record as those calls and costs no more. Limits below the library's are
applied here (strings by bytes, arrays by items); the library applies its own.

A C function's -1 leaves errno as libvantrel's own C functions do: EINVAL for input it refuses,
ENOMEM when memory runs out while it builds the event, and report()'s own errno otherwise. It
writes no log line (the generated code uses nothing but the public API), so those two failures
are told by errno alone.
"""

import os
import re
from typing import List

from . import emit_c_header as c
from . import emit_cpp_header as cpp
from . import layout
from .model import Param, Schema, Struct
from .names import camel
from .order import types_in_dependency_order
from .version import generator_line

SETTER = {
    "string": "putString",
    "bool": "putBool",
    "short": "putShort",
    "int": "putInt",
    "long": "putLong",
    "float": "putFloat",
}
# The element types of the library's vector setters.
VECTOR_ELEMENT = {
    "string": "std::string",
    "short": "int16_t",
    "int": "int",
    "long": "int64_t",
    "float": "float",
}
# Nested events carry only their parameter list; their id is never written.
NESTED_ID = "0"

# Helpers of the generated code, each emitted only where the code calls it.
HELPERS = {
    "refused": """\
// Input the declaration refuses: -1 and EINVAL, as libvantrel's C functions give for a null text.
int refused() {
  errno = EINVAL;
  return -1;
}
""",
    "outOfMemory": """\
// The setters and the containers throw only when memory runs out: std::bad_alloc, or jsoncpp's
// own exception for a buffer of its own (ZoEvent.h). report() stops its own failures.
int outOfMemory() {
  errno = ENOMEM;
  return -1;
}
""",
    "cutLength": """\
// The bytes of `text`, which is longer than `max_bytes`, that a cut keeps, as the library cuts at
// its own limits: up to the last whole UTF-8 character within `max_bytes`, or `max_bytes` itself
// where the text is no valid UTF-8 there. Only the character across the limit is read.
size_t cutLength(const std::string& text, size_t max_bytes) {
  const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continues = [&at](size_t i) { return (at(i) & 0xC0) == 0x80; };
  if (!continues(max_bytes)) return max_bytes;
  for (size_t back = 1; back < 4 && back <= max_bytes; ++back) {
    const size_t start = max_bytes - back;
    if (continues(start)) continue;
    // The lead byte gives the length, and the second byte's range rules out overlong forms,
    // surrogates and what is beyond U+10FFFF.
    const unsigned char lead = at(start);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      low = lead == 0xE0 ? 0xA0 : low;
      high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : low;
      high = lead == 0xF4 ? 0x8F : high;
    }
    if (length <= back || text.size() - start < length || at(start + 1) < low ||
        at(start + 1) > high) {
      return max_bytes;
    }
    for (size_t i = start + 2; i < start + length; ++i) {
      if (!continues(i)) return max_bytes;
    }
    return start;
  }
  return max_bytes;
}
""",
    "cut": """\
// `text` cut to at most `max_bytes` bytes (the library cuts only at 128). A character across the
// limit ends at most 3 bytes past it.
std::string cut(const char* text, size_t max_bytes) {
  std::string value(text, strnlen(text, max_bytes + 3));
  if (value.size() > max_bytes) value.resize(cutLength(value, max_bytes));
  return value;
}
""",
    "putCut": """\
void putCut(android::ZoEvent& event, const std::string& key, const std::string& value,
            size_t max_bytes) {
  if (value.size() <= max_bytes) {
    event.putString(key, value);
  } else {
    event.putString(key, value.substr(0, cutLength(value, max_bytes)));
  }
}
""",
    "first": """\
// The first `max_items` elements of `values` (the library keeps 100).
template <typename T>
std::vector<T> first(const std::vector<T>& values, size_t max_items) {
  return {values.begin(), values.begin() + std::min(values.size(), max_items)};
}
""",
    "toVector": """\
// From C: a pointer and a count, as the vector setters take them; NULL only with a count of 0.
template <typename Out, typename In>
bool toVector(const In* values, size_t count, size_t max_items, std::vector<Out>& out) {
  if (values == nullptr && count != 0) return false;
  out.assign(values, values + std::min(count, max_items));
  return true;
}
""",
    "toStrings": """\
bool toStrings(const char* const* values, size_t count, size_t max_items, size_t max_bytes,
               std::vector<std::string>& out) {
  if (values == nullptr && count != 0) return false;
  const size_t kept = std::min(count, max_items);
  out.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    if (values[i] == nullptr) return false;
    out.push_back(cut(values[i], max_bytes));
  }
  return true;
}
""",
    "cutEach": """\
std::vector<std::string> cutEach(const std::vector<std::string>& values, size_t max_items,
                                 size_t max_bytes) {
  std::vector<std::string> out;
  const size_t kept = std::min(values.size(), max_items);
  out.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    const std::string& value = values[i];
    out.push_back(value.size() <= max_bytes ? value : value.substr(0, cutLength(value, max_bytes)));
  }
  return out;
}
""",
}


def file_name(schema: Schema) -> str:
    return f"{schema.component}_events.cpp"


def _key(param: Param) -> str:
    return f'"{param.name}"'


def _limit_items(param: Param) -> str:
    return str(param.max_items)


def _limit_bytes(param: Param) -> str:
    return str(param.max_bytes)


# --- C: values arrive as C parameters (`value.` inside a nested type) ---------------------------


def _c_put(schema: Schema, param: Param, access: str, fail: str, pad: str) -> List[str]:
    name = access + param.name
    key = _key(param)
    setter = SETTER[param.base] if not param.is_nested else "putZoEvent"
    local = param.name + "_values"
    if param.is_array:
        count = f"{name}_count"
        limit = _limit_items(param)
        if param.is_nested:
            return _guarded(pad, f"{name} == nullptr && {count} != 0", fail) + [
                f"{pad}std::vector<android::ZoEvent> {local};",
                f"{pad}{local}.reserve(std::min<size_t>({count}, {limit}));",
                f"{pad}for (size_t i = 0; i < {count} && i < {limit}; ++i) {{",
                f"{pad}  {local}.emplace_back({NESTED_ID});",
                *_guarded(pad + "  ", f"!putMembers({local}.back(), {name}[i])", fail),
                f"{pad}}}",
                f"{pad}event.putZoEvent({key}, {local});",
            ]
        if param.base == "string":
            convert = f"toStrings({name}, {count}, {limit}, {_limit_bytes(param)}, {local})"
        else:
            convert = f"toVector({name}, {count}, {limit}, {local})"
        return [
            f"{pad}std::vector<{VECTOR_ELEMENT[param.base]}> {local};",
            *_guarded(pad, f"!{convert}", fail),
            f"{pad}event.{setter}({key}, {local});",
        ]
    if param.is_nested:
        nested = param.name + "_event"
        lines = []
        if param.required:
            lines += _guarded(pad, f"{name} == nullptr", fail)
            opened = pad
        else:
            lines.append(f"{pad}if ({name} != nullptr) {{")
            opened = pad + "  "
        lines += [
            f"{opened}android::ZoEvent {nested}({NESTED_ID});",
            *_guarded(opened, f"!putMembers({nested}, *{name})", fail),
            f"{opened}event.putZoEvent({key}, {nested});",
        ]
        if not param.required:
            lines.append(f"{pad}}}")
        return lines
    if param.base == "string":
        value = f"cut({name}, {_limit_bytes(param)})" if param.cut_bytes() else name
        if param.required:
            return _guarded(pad, f"{name} == nullptr", fail) + [
                f"{pad}event.putString({key}, {value});"
            ]
        return _guarded(pad, f"{name} != nullptr", f"event.putString({key}, {value});")
    if param.required:
        return [f"{pad}event.{setter}({key}, {name});"]
    return _guarded(pad, f"{name} != nullptr", f"event.{setter}({key}, *{name});")


def _c_type_filler(schema: Schema, struct: Struct) -> List[str]:
    lines = layout.call(
        "bool putMembers",
        ["android::ZoEvent& event", f"const {c.struct_name(schema, struct.name)}& value"],
        " {",
    )
    for param in struct.params:
        lines += _c_put(schema, param, "value.", "return false;", "  ")
    return lines + ["  return true;", "}"]


def _c_function(schema: Schema, event: Struct) -> List[str]:
    args = [d for p in event.params for d in c.declarations(schema, p)] or ["void"]
    # C linkage comes from the declaration in the header.
    lines = layout.call(f"int {c.function_name(schema, event)}", args, " {")
    lines += ["  try {", f"    android::ZoEvent event({c.id_macro(schema, event)});"]
    for param in event.params:
        lines += _c_put(schema, param, "", "return refused();", "    ")
    lines += [
        "    return event.report();",
        "  } catch (const abi::__forced_unwind&) {",
        "    throw;  // thread cancellation must go on unwinding",
        "  } catch (...) {",
        "    return outOfMemory();",
        "  }",
        "}",
    ]
    return lines


# --- C++: values are members of the struct ------------------------------------------------------


def _cpp_put(schema: Schema, param: Param) -> List[str]:
    name = "value." + param.name
    key = _key(param)
    pad = "  "
    if param.is_array:
        if param.is_nested:
            local = param.name + "_values"
            return [
                f"{pad}if (!{name}.empty()) {{",
                f"{pad}  std::vector<android::ZoEvent> {local};",
                f"{pad}  {local}.reserve(std::min<size_t>({name}.size(), {_limit_items(param)}));",
                f"{pad}  for (size_t i = 0; i < {name}.size() && i < {_limit_items(param)}; ++i) {{",
                f"{pad}    {local}.emplace_back({NESTED_ID});",
                f"{pad}    putMembers({local}.back(), {name}[i]);",
                f"{pad}  }}",
                f"{pad}  event.putZoEvent({key}, {local});",
                f"{pad}}}",
            ]
        setter = SETTER[param.base]
        if param.base == "string" and param.cut_bytes():
            value = f"cutEach({name}, {_limit_items(param)}, {_limit_bytes(param)})"
            return _guarded(pad, f"!{name}.empty()", f"event.{setter}({key}, {value});")
        if param.cut_items():
            return [
                f"{pad}if ({name}.size() <= {_limit_items(param)}) {{",
                f"{pad}  event.{setter}({key}, {name});",
                f"{pad}}} else {{",
                f"{pad}  event.{setter}({key}, first({name}, {_limit_items(param)}));",
                f"{pad}}}",
            ]
        return [f"{pad}event.{setter}({key}, {name});"]
    if param.is_nested:
        nested = param.name + "_event"
        member = name if param.required else f"*{name}"
        lines = [] if param.required else [f"{pad}if ({name}) {{"]
        inner = pad if param.required else pad + "  "
        lines += [
            f"{inner}android::ZoEvent {nested}({NESTED_ID});",
            f"{inner}putMembers({nested}, {member});",
            f"{inner}event.putZoEvent({key}, {nested});",
        ]
        return lines + ([] if param.required else [f"{pad}}}"])
    value = name if param.required else f"*{name}"
    if param.base == "string" and param.cut_bytes():
        statement = f"putCut(event, {key}, {value}, {_limit_bytes(param)});"
    else:
        statement = f"event.{SETTER[param.base]}({key}, {value});"
    if param.required:
        return [pad + statement]
    return _guarded(pad, name, statement)


def _cpp_filler(schema: Schema, struct: Struct) -> List[str]:
    qualified = f"{schema.component}::{camel(struct.name)}"
    lines = layout.call(
        "void putMembers", ["android::ZoEvent& event", f"const {qualified}& value"], " {"
    )
    for param in struct.params:
        lines += _cpp_put(None, param)
    return lines + ["}"]


def _cpp_event(schema: Schema, event: Struct) -> List[str]:
    name = camel(event.name)
    if event.params:
        to_event = [
            "  android::ZoEvent event(kId);",
            "  putMembers(event, *this);",
            "  return event;",
        ]
    else:
        to_event = ["  return android::ZoEvent(kId);"]
    lines = (
        []
        if event.params
        else [
            "// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member in every event",
        ]
    )
    lines += [
        f"android::ZoEvent {name}::toEvent() const {{",
        *to_event,
        "}",
        "",
        f"int {name}::report() const {{",
        "  return toEvent().report();",
        "}",
        "",
    ]
    args = [cpp.argument(p) for p in event.params]
    lines += layout.call(f"int {cpp.function_name(event)}", args, " {")
    lines.append(f"  {name} event;")
    for p in event.params:
        value = p.name if _cheap(schema, p) else f"std::move({p.name})"
        lines.append(f"  event.{p.name} = {value};")
    return lines + ["  return event.report();", "}"]


def _cheap(schema: Schema, param: Param) -> bool:
    """Trivially copyable: moving it would only copy."""
    if param.is_array or param.base == "string":
        return False
    if param.is_nested:
        return all(_cheap(schema, p) for p in schema.type_named(param.base).params)
    return True


def _guarded(pad: str, condition: str, statement: str) -> List[str]:
    """`if (condition) statement;` on one line, or braced when that is too long."""
    one = f"{pad}if ({condition}) {statement}"
    if len(one) <= layout.COLUMNS:
        return [one]
    return [f"{pad}if ({condition}) {{", f"{pad}  {statement}", f"{pad}}}"]


def _calls(name: str, code: str) -> bool:
    return re.search(rf"\b{name}\(", code) is not None


def _used_helpers(code: str) -> List[str]:
    """The helpers `code` calls and those they call, each defined before its callers."""
    used = {name for name in HELPERS if _calls(name, code)}
    # HELPERS lists each helper after those it calls: one pass from the end collects them all.
    for name in reversed(HELPERS):
        if name in used:
            used |= {other for other in HELPERS if other != name and _calls(other, HELPERS[name])}
    lines: List[str] = []
    for name in HELPERS:
        if name in used:
            lines += HELPERS[name].rstrip("\n").split("\n") + [""]
    return lines


def emit(schema: Schema) -> List[tuple]:
    source = os.path.basename(schema.path)
    lines = [
        f"// Generated by {generator_line()} from {source}: do not edit.",
        "",
        f'#include "{c.file_name(schema)}"',
        f'#include "{cpp.file_name(schema)}"',
        "",
        "#include <cxxabi.h>",
        "#include <vantrel/ZoEvent.h>",
        "",
        "#include <algorithm>",
        "#include <cerrno>",
        "#include <cstring>",
        "#include <string>",
        "#include <utility>",
        "#include <vector>",
        "",
        "namespace {",
        "",
    ]
    body: List[str] = []
    for struct in types_in_dependency_order(schema):
        body += _c_type_filler(schema, struct) + [""]
    for struct in types_in_dependency_order(schema):
        body += _cpp_filler(schema, struct) + [""]
    for event in schema.events:
        if event.params:
            body += _cpp_filler(schema, event) + [""]
    body += ["}  // namespace", ""]
    for event in schema.events:
        body += _c_function(schema, event) + [""]
    lines += _used_helpers("\n".join(body)) + body
    lines += [f"namespace {schema.component} {{", ""]
    for event in schema.events:
        lines += _cpp_event(schema, event) + [""]
    lines.append(f"}}  // namespace {schema.component}")
    return [(file_name(schema), "\n".join(lines) + "\n")]
