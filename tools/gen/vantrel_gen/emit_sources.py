"""<component>_events.cpp: both interfaces on ZoEvent's setters, compiled into the caller's module.

Every parameter becomes the one setter call a caller would write by hand, so that a generated
report writes the same record as those calls and costs no more. Limits below the library's are
applied here (strings by bytes, arrays by items); the library applies its own.

A C function's -1 leaves errno as libvantrel's own C functions do: EINVAL for input it refuses,
ENOMEM when memory runs out while it builds the event, and report()'s own errno otherwise. It
writes no log line (the generated code uses nothing but the public API), so those two failures
are told by errno alone.
"""

import re
from typing import Dict, List, Tuple, Union

from . import emit_c_header as c
from . import emit_cpp_header as cpp
from . import layout, scalars
from .model import Param, Schema, Struct
from .names import camel
from .order import used_types
from .version import generated_from

SETTER = scalars.column("setter")
# The element types of the library's vector setters.
VECTOR_ELEMENT = scalars.column("vector")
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
    "cut": """\
// `text` as the record holds it, in at most `max_bytes` bytes (the library cuts only at 128):
// each sequence that is no valid UTF-8 replaced by one U+FFFD, as the library replaces it (the
// longest start of a valid character there, at least one byte), then the whole characters that
// fit. The second byte's range rules out overlong forms, surrogates and what is beyond U+10FFFF.
std::string cut(const std::string& text, size_t max_bytes) {
  // ASCII within the limit, what most values are, is kept as it is.
  if (text.size() <= max_bytes &&
      std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
    return text;
  }
  const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = at(i);
    size_t length = lead < 0x80 ? 1 : 0;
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
    size_t taken = length == 0 ? 0 : 1;
    while (taken < length && i + taken < text.size() &&
           (taken == 1 ? at(i + 1) >= low && at(i + 1) <= high : (at(i + taken) & 0xC0) == 0x80)) {
      ++taken;
    }
    const bool whole = length != 0 && taken == length;
    if (out.size() + (whole ? length : 3) > max_bytes) break;
    if (whole) {
      out.append(text, i, length);
    } else {
      out.append("\\xEF\\xBF\\xBD");
    }
    i += std::max<size_t>(taken, 1);
  }
  return out;
}

// The same of a C string, of which a character across the limit ends at most 3 bytes past it.
std::string cut(const char* text, size_t max_bytes) {
  return cut(std::string(text, strnlen(text, max_bytes + 3)), max_bytes);
}
""",
    "putCut": """\
void putCut(android::ZoEvent& event, const std::string& key, const std::string& value,
            size_t max_bytes) {
  event.putString(key, cut(value, max_bytes));
}
""",
    "first": """\
// The first `max_items` elements of `values` (the library keeps 100).
template <typename T>
std::vector<T> first(const std::vector<T>& values, size_t max_items) {
  const auto kept = static_cast<std::ptrdiff_t>(std::min(values.size(), max_items));
  return {values.begin(), values.begin() + kept};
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
    out.push_back(cut(values[i], max_bytes));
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
            return [
                *_guarded(pad, f"{name} == nullptr && {count} != 0", fail),
                f"{pad}std::vector<android::ZoEvent> {local};",
                *_lines(pad, (f"{local}.reserve", [f"std::min<size_t>({count}, {limit})"])),
                f"{pad}for (size_t i = 0; i < {count} && i < {limit}; ++i) {{",
                f"{pad}  {local}.emplace_back({NESTED_ID});",
                *_guarded(pad + "  ", ("!putMembers", [f"{local}.back()", f"{name}[i]"]), fail),
                f"{pad}}}",
                *_lines(pad, ("event.putZoEvent", [key, local])),
            ]
        if param.base == "string":
            convert = ("!toStrings", [name, count, limit, _limit_bytes(param), local])
        else:
            convert = ("!toVector", [name, count, limit, local])
        return [
            f"{pad}std::vector<{VECTOR_ELEMENT[param.base]}> {local};",
            *_guarded(pad, convert, fail),
            *_lines(pad, (f"event.{setter}", [key, local])),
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
            *_guarded(opened, ("!putMembers", [nested, f"*{name}"]), fail),
            *_lines(opened, ("event.putZoEvent", [key, nested])),
        ]
        if not param.required:
            lines.append(f"{pad}}}")
        return lines
    if param.base == "string":
        value = f"cut({name}, {_limit_bytes(param)})" if param.cut_bytes() else name
        if param.required:
            return _guarded(pad, f"{name} == nullptr", fail) + _lines(
                pad, ("event.putString", [key, value])
            )
        return _guarded(pad, f"{name} != nullptr", ("event.putString", [key, value]))
    if param.required:
        return _lines(pad, (f"event.{setter}", [key, name]))
    return _guarded(pad, f"{name} != nullptr", (f"event.{setter}", [key, f"*{name}"]))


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
    lines.append("  try {")
    lines += layout.call("android::ZoEvent event", [c.id_macro(schema, event)], ";", "    ")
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
        limit = _limit_items(param)
        if param.is_nested:
            local = param.name + "_values"
            size = f"{name}.size()"
            return [
                f"{pad}if (!{name}.empty()) {{",
                f"{pad}  std::vector<android::ZoEvent> {local};",
                *_lines(pad + "  ", (f"{local}.reserve", [f"std::min<size_t>({size}, {limit})"])),
                f"{pad}  for (size_t i = 0; i < {name}.size() && i < {limit}; ++i) {{",
                f"{pad}    {local}.emplace_back({NESTED_ID});",
                *_lines(pad + "    ", ("putMembers", [f"{local}.back()", f"{name}[i]"])),
                f"{pad}  }}",
                *_lines(pad + "  ", ("event.putZoEvent", [key, local])),
                f"{pad}}}",
            ]
        setter = f"event.{SETTER[param.base]}"
        if param.base == "string" and param.cut_bytes():
            value = f"cutEach({name}, {limit}, {_limit_bytes(param)})"
            return _guarded(pad, f"!{name}.empty()", (setter, [key, value]))
        if param.cut_items():
            return [
                f"{pad}if ({name}.size() <= {limit}) {{",
                *_lines(pad + "  ", (setter, [key, name])),
                f"{pad}}} else {{",
                *_lines(pad + "  ", (setter, [key, f"first({name}, {limit})"])),
                f"{pad}}}",
            ]
        return _lines(pad, (setter, [key, name]))
    if param.is_nested:
        nested = param.name + "_event"
        member = name if param.required else f"*{name}"
        lines = [] if param.required else [f"{pad}if ({name}) {{"]
        inner = pad if param.required else pad + "  "
        lines += [
            f"{inner}android::ZoEvent {nested}({NESTED_ID});",
            *_lines(inner, ("putMembers", [nested, member])),
            *_lines(inner, ("event.putZoEvent", [key, nested])),
        ]
        return lines + ([] if param.required else [f"{pad}}}"])
    value = name if param.required else f"*{name}"
    if param.values:
        value = f"static_cast<int32_t>({value})"
    if param.base == "string" and param.cut_bytes():
        statement = ("putCut", ["event", key, value, _limit_bytes(param)])
    else:
        statement = (f"event.{SETTER[param.base]}", [key, value])
    if param.required:
        return _lines(pad, statement)
    return _guarded(pad, name, statement)


def _cpp_filler(schema: Schema, struct: Struct) -> List[str]:
    qualified = f"{schema.component}::{camel(struct.name)}"
    lines = layout.call(
        "void putMembers", ["android::ZoEvent& event", f"const {qualified}& value"], " {"
    )
    for param in struct.params:
        lines += _cpp_put(None, param)
    return lines + ["}"]


def _cpp_event(schema: Schema, event: Struct, cheap_types: Dict[str, bool]) -> List[str]:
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
    args = [cpp.argument(p, event) for p in event.params]
    lines += layout.call(f"int {cpp.function_name(event)}", args, " {")
    lines.append(f"  {name} event;")
    for p in event.params:
        value = p.name if _cheap(p, cheap_types) else f"std::move({p.name})"
        lines.append(f"  event.{p.name} = {value};")
    return lines + ["  return event.report();", "}"]


def _cheap(param: Param, cheap_types: Dict[str, bool]) -> bool:
    """Trivially copyable: moving it would only copy."""
    if param.is_array or param.base == "string":
        return False
    return cheap_types[param.base] if param.is_nested else True


def _cheap_types(types: List[Struct]) -> Dict[str, bool]:
    """Whether each type is trivially copyable, `types` in dependency order."""
    cheap: Dict[str, bool] = {}
    for struct in types:
        cheap[struct.name] = all(_cheap(p, cheap) for p in struct.params)
    return cheap


# A statement or condition is either text or a call, (function, [argument, ...]), which is laid
# out as clang-format lays out a call that does not fit its line.
Code = Union[str, Tuple[str, List[str]]]


def _text(code: Code) -> str:
    return code if isinstance(code, str) else f"{code[0]}({', '.join(code[1])})"


def _lines(pad: str, statement: Code) -> List[str]:
    """A statement; a call ends in a semicolon."""
    if isinstance(statement, str):
        return [pad + statement]
    return layout.call(statement[0], statement[1], ";", pad)


def _guarded(pad: str, condition: Code, statement: Code) -> List[str]:
    """`if (condition) statement;` on one line, or braced when that is too long."""
    end = "" if isinstance(statement, str) else ";"
    one = f"{pad}if ({_text(condition)}) {_text(statement)}{end}"
    if len(one) <= layout.COLUMNS:
        return [one]
    if isinstance(condition, str):
        opening = [f"{pad}if ({condition}) {{"]
        left, both, right = condition.partition(" && ")
        if len(opening[0]) > layout.COLUMNS and both:
            opening = [f"{pad}if ({left} &&", f"{pad}    {right}) {{"]
    else:
        opening = layout.call(f"if ({condition[0]}", condition[1], ") {", pad)
    return opening + _lines(pad + "  ", statement) + [f"{pad}}}"]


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
    lines = [
        f"// {generated_from(schema.path)}",
        "",
        f'#include "{c.file_name(schema)}"',
        f'#include "{cpp.file_name(schema)}"',
        "",
        "#include <cxxabi.h>",
        "#include <vantrel/ZoEvent.h>",
        "",
        "#include <algorithm>",
        "#include <cerrno>",
        "#include <cstddef>",
        "#include <cstring>",
        "#include <string>",
        "#include <utility>",
        "#include <vector>",
        "",
        "namespace {",
        "",
    ]
    body: List[str] = []
    types = used_types(schema)
    for struct in types:
        body += _c_type_filler(schema, struct) + [""]
    for struct in types:
        body += _cpp_filler(schema, struct) + [""]
    for event in schema.events:
        if event.params:
            body += _cpp_filler(schema, event) + [""]
    body += ["}  // namespace", ""]
    for event in schema.events:
        body += _c_function(schema, event) + [""]
    lines += _used_helpers("\n".join(body)) + body
    lines += [f"namespace {schema.component} {{", ""]
    cheap_types = _cheap_types(types)
    for event in schema.events:
        lines += _cpp_event(schema, event, cheap_types) + [""]
    lines.append(f"}}  // namespace {schema.component}")
    return [(file_name(schema), "\n".join(lines) + "\n")]
