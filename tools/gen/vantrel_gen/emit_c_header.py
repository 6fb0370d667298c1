"""<component>_events.h: the C interface, valid C99 and C++17."""

from typing import List

from . import layout, literals, scalars
from .model import Param, Schema, Struct
from .notes import param_notes, struct_summary
from .order import types_in_dependency_order
from .version import generated_from

SCALAR_C = scalars.column("c")


def file_name(schema: Schema) -> str:
    return f"{schema.component}_events.h"


def function_name(schema: Schema, event: Struct) -> str:
    return f"{schema.component}_report_{event.name}"


def struct_name(schema: Schema, type_name: str) -> str:
    return f"{schema.component}_{type_name}"


def id_macro(schema: Schema, event: Struct) -> str:
    return f"{schema.component}_{event.name}".upper()


def enum_macro(schema: Schema, owner: Struct, param: Param, value: str) -> str:
    return f"{schema.component}_{owner.name}_{param.name}_{value}".upper()


def element_type(schema: Schema, param: Param) -> str:
    """The C type of one value (for an array, of one element)."""
    if param.is_nested:
        return f"const struct {struct_name(schema, param.base)}*"
    return SCALAR_C[param.base]


def by_pointer(param: Param) -> bool:
    """Whether C takes `param` through a pointer to its value, NULL leaving it out: an optional
    value, not an array, whose C type cannot itself be NULL."""
    return (
        not param.required
        and not param.is_array
        and not param.is_nested
        and not scalars.SCALAR[param.base].c_nullable
    )


def declarations(schema: Schema, param: Param) -> List[str]:
    """The C parameters (or struct members) that carry `param`, in order."""
    if param.is_array:
        if param.is_nested:
            pointer = f"const struct {struct_name(schema, param.base)}*"
        elif scalars.SCALAR[param.base].c_nullable:
            pointer = f"{SCALAR_C[param.base]} const*"
        else:
            pointer = f"const {SCALAR_C[param.base]}*"
        return [f"{pointer} {param.name}", f"size_t {param.name}_count"]
    c_type = element_type(schema, param)
    if by_pointer(param):
        c_type = f"const {c_type}*"
    return [f"{c_type} {param.name}"]


def _notes(schema: Schema, owner: Struct, param: Param) -> str:
    hint = enum_macro(schema, owner, param, "*")
    return param_notes(param, hint, "NULL")


def _header_lines(schema: Schema) -> List[str]:
    return [
        f"/* {generated_from(schema.path)} */",
        "",
    ]


CONVENTIONS = [
    "Typed report functions for the declared events of one component, on libvantrel.",
    "",
    "Conventions:",
    "  1. Each function reports one event and returns what the report returns: the bytes the "
    "event device accepted, or -1 with errno set (convention 5). No function throws, aborts or "
    "keeps state.",
    "  2. Strings are NUL-terminated byte strings, copied before use; one over its limit is cut "
    "to it after the last whole UTF-8 character within it (at the limit where it is no valid "
    "UTF-8 there). An optional string, nested value or scalar is passed by pointer, and NULL "
    "leaves it out.",
    "  3. An array is a pointer to its first element and a count: a count of 0 leaves it out, and "
    "elements past the limit are dropped.",
    "  4. NULL for a required string or nested value, or for an array (or one of its strings) "
    "with a nonzero count, gives -1 and reports nothing.",
    "  5. After -1, errno is EINVAL for input refused by convention 4, ENOMEM when memory ran out "
    "while the event was built, and otherwise the report's own: the failed open's or write's "
    "errno, or ENOMEM. Only errno tells of the first two: these functions write no log "
    "line of their own, while the report logs its failures.",
]


def _conventions() -> List[str]:
    lines = ["/*"]
    for paragraph in CONVENTIONS:
        if not paragraph:
            lines.append(" *")
            continue
        numbered = paragraph.startswith("  ")
        text = paragraph.strip()
        lead = " *  " if numbered else " * "
        follow = " *     " if numbered else " * "
        wrapped = layout.textwrap.wrap(
            text, layout.COLUMNS - len(follow), break_long_words=False, break_on_hyphens=False
        )
        lines.append(lead + wrapped[0])
        lines += [follow + w for w in wrapped[1:]]
    lines.append(" */")
    return lines


def _enum_macros(schema: Schema, owner: Struct) -> List[str]:
    lines: List[str] = []
    for param in owner.params:
        for value, number in param.values.items():
            macro = enum_macro(schema, owner, param, value)
            lines += layout.define(macro, literals.enum_macro_value(number))
    return lines


def _struct(schema: Schema, struct: Struct) -> List[str]:
    lines = _enum_macros(schema, struct)
    if lines:
        lines.append("")
    lines += layout.comment(struct_summary(struct.description), "", "//")
    lines.append(f"struct {struct_name(schema, struct.name)} {{")
    for param in struct.params:
        lines += layout.comment(_notes(schema, struct, param), "  ")
        lines += [f"  {d};" for d in declarations(schema, param)]
    lines.append("};")
    return lines


def _event(schema: Schema, event: Struct) -> List[str]:
    lines = layout.define(id_macro(schema, event), literals.event_id(event.id))
    lines += _enum_macros(schema, event)
    lines.append("")
    doc = f"Reports {event.name} ({id_macro(schema, event)})."
    if event.description:
        doc += " " + struct_summary(event.description)
    lines += layout.comment(doc)
    for param in event.params:
        lines += layout.comment(f"{param.name}: {_notes(schema, event, param)}", hanging="  ")
    args = [d for p in event.params for d in declarations(schema, p)] or ["void"]
    lines += layout.call(f"int {function_name(schema, event)}", args, ";")
    return lines


def emit(schema: Schema) -> str:
    guard = f"{schema.component.upper()}_EVENTS_H"
    lines = _header_lines(schema)
    lines += [f"#ifndef {guard}", f"#define {guard}", ""]
    lines += _conventions()
    lines += ["", "#include <stdbool.h>", "#include <stddef.h>", "#include <stdint.h>", ""]
    lines += ["#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for struct in types_in_dependency_order(schema):
        lines += _struct(schema, struct) + [""]
    for event in schema.events:
        lines += _event(schema, event) + [""]
    lines += ["#ifdef __cplusplus", "}", "#endif", "", f"#endif /* {guard} */"]
    return "\n".join(lines) + "\n"
