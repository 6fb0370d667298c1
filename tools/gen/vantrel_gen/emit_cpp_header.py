"""<component>_events.hpp: the C++17 interface, a struct per event and nested type."""

from typing import List, Optional

from . import layout, literals, scalars
from .model import Param, Schema, Struct
from .names import camel, lower_camel
from .notes import param_notes, struct_summary
from .order import types_in_dependency_order
from .version import generated_from

SCALAR_CPP = scalars.column("cpp")


def file_name(schema: Schema) -> str:
    return f"{schema.component}_events.hpp"


def function_name(event: Struct) -> str:
    return f"report{camel(event.name)}"


def enum_type(param: Param) -> str:
    """The enum class of an enum parameter, declared in its struct: ThrottleStarted::Cause."""
    return camel(param.name)


def enum_constant(value: str) -> str:
    return f"k{camel(value)}"


def value_type(param: Param, owner: Optional[Struct] = None) -> str:
    """The type of the member (or, with `owner`, of the positional argument) that carries
    `param`: an enum's is its struct's enum class, named from outside the struct with `owner`."""
    if param.values:
        element = enum_type(param) if owner is None else f"{camel(owner.name)}::{enum_type(param)}"
    elif param.is_nested:
        element = camel(param.base)
    else:
        element = SCALAR_CPP[param.base]
    if param.is_array:
        return f"std::vector<{element}>"
    if not param.required:
        return f"std::optional<{element}>"
    return element


def argument(param: Param, owner: Struct) -> str:
    """A positional argument: numbers, enums and bools by value, the rest by value to be moved."""
    return f"{value_type(param, owner)} {param.name}"


def _notes(param: Param) -> str:
    return param_notes(param, f"{enum_type(param)}::k*", "std::nullopt")


def _member(param: Param) -> str:
    if param.required and param.values:
        default = "{}"
    elif param.required and not param.is_nested and not param.is_array:
        default = scalars.SCALAR[param.base].cpp_default
    else:
        default = ""
    return f"  {value_type(param)} {param.name}{default};"


def _enum(param: Param) -> List[str]:
    """The enum class of `param`, one constant a line, in declared order."""
    lines = [f"  // The values of {param.name}.", f"  enum class {enum_type(param)} : int32_t {{"]
    lines += [
        f"    {enum_constant(value)} = {literals.enum_value(number)},"
        for value, number in param.values.items()
    ]
    return lines + ["  };"]


def _struct(struct: Struct, event: bool) -> List[str]:
    lines = layout.comment(struct_summary(struct.description))
    lines.append(f"struct {camel(struct.name)} {{")
    head: List[str] = []
    if event:
        head.append(f"  static constexpr uint32_t kId = {literals.event_id(struct.id)};")
        head += layout.assignment(
            "static constexpr const char* kName", f'"{struct.name}"', ";", "  "
        )
    for param in struct.params:
        if param.values:
            head += _enum(param)
    lines += head
    if head and struct.params:
        lines.append("")
    for param in struct.params:
        lines += layout.comment(_notes(param), "  ")
        lines.append(_member(param))
    if event:
        lines.append("")
        lines.append("  // Reports the event: the bytes the device accepted, or -1.")
        lines.append("  int report() const;")
        lines.append("  // The event with these parameters, to report later or to extend.")
        lines.append("  android::ZoEvent toEvent() const;")
    lines.append("};")
    return lines


def _function(event: Struct) -> List[str]:
    lines = layout.comment(f"Reports {camel(event.name)} from its parameters in declared order.")
    args = [argument(p, event) for p in event.params]
    return lines + layout.call(f"int {function_name(event)}", args, ";")


def emit(schema: Schema) -> str:
    lines = [
        f"// {generated_from(schema.path)}",
        "",
        "#pragma once",
        "",
        "#include <vantrel/ZoEvent.h>",
        "",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <vector>",
        "",
        f"// Typed events of component {schema.component}: fill a struct and call report(), or call",
        "// report<Event>() with the parameters in declared order. Strings and arrays over their",
        "// limits are cut to them; an empty array or std::nullopt leaves the parameter out. When",
        "// memory runs out, building the event lets the failure through as ZoEvent's setters do;",
        "// the report itself returns -1 with errno set, as ZoEvent::report() does.",
        f"namespace {schema.component} {{",
        "",
    ]
    for struct in types_in_dependency_order(schema):
        lines += _struct(struct, event=False) + [""]
    for event in schema.events:
        lines += _struct(event, event=True) + [""]
        lines += _function(event) + [""]
    lines.append(f"}}  // namespace {schema.component}")
    return "\n".join(lines) + "\n"


__all__ = ["emit", "file_name", "function_name", "value_type", "lower_camel"]
