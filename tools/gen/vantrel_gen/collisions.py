"""The names the generated code declares: apart from each other, and from those the compilers,
the C and C++ libraries, POSIX and libvantrel's headers keep, within one schema and across the
schemas that one program builds together.

Each name is kept apart within the scope where the compiler would meet it twice:
- the #defines (event ids, enum values, the include guard), across every schema;
- the global namespace (each component's namespace, the C structs and functions), likewise;
- a component's namespace: the C++ structs of its types and events and its report functions;
- a struct: its parameters, what the code derives from them (`_count`, `_values` and `_event`
  members and locals, the C++ enum class of an enum) and, since the code around a parameter
  names them, the generated types and functions of its schema;
- an enum class: its constants.
"""

from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

from . import names
from .model import Param, Schema, Struct


@dataclass(frozen=True)
class _Origin:
    """What a generated name comes from: a component, a type or event, a parameter of it, or one
    of that parameter's enum values."""

    path: str
    struct: str  # "component", "type t" or "event e"
    param: Optional[str] = None
    value: Optional[str] = None
    declared: bool = False  # the name as written in the schema, not one derived from it

    def where(self) -> str:
        return self.struct if self.param is None else f"{self.struct}: parameter {self.param}"

    def line(self, message: str) -> str:
        return f"{names.shown(self.path)}: {self.where()}: {message}"

    def called(self, name: str) -> str:
        return f"name '{name}'" if self.declared else f"generated name '{name}'"


def _that_of(other: _Origin, here: _Origin) -> str:
    """`other`, told from where `here` is."""
    if other.path != here.path:
        return f"that of {names.shown(other.path)}: {other.where()}"
    if other.struct != here.struct or other.param is None:
        return f"that of {other.where()}"
    if other.param == here.param and other.value is not None:
        return f"that of enum value '{other.value}'"
    if other.declared:
        return f"parameter '{other.param}'"
    return f"that of parameter '{other.param}'"


class _Scope:
    """One scope's names, each with the first origin that took it."""

    def __init__(self, lines: List[str]):
        self.lines = lines
        self.owners: Dict[str, _Origin] = {}

    def add(self, name: str, origin: _Origin, kind: str) -> None:
        if not self.free(name, origin, kind):
            return
        first = self.owners.setdefault(name, origin)
        if first != origin:
            message = f"{origin.called(name)} collides with {_that_of(first, origin)}"
            self.lines.append(origin.line(message))


    def free(self, name: str, origin: _Origin, kind: str) -> bool:
        """Whether the implementation leaves `name` alone; a line saying why not, if not."""
        why = names.taken(name, kind)
        if why is not None:
            self.lines.append(origin.line(f"{origin.called(name)} {why}"))
        return why is None


def _enum_class(param: Param) -> str:
    return names.camel(param.name)


def _enumerator(value: str) -> str:
    return f"k{names.camel(value)}"


def _macros(schema: Schema) -> List[Tuple[str, _Origin]]:
    """The C header's #defines, in the order it defines them."""
    component = schema.component
    found = [(f"{component}_EVENTS_H".upper(), _Origin(schema.path, "component"))]
    for kind, structs in (("type", schema.types), ("event", schema.events)):
        for struct in structs:
            where = f"{kind} {struct.name}"
            if kind == "event":
                found.append((f"{component}_{struct.name}".upper(), _Origin(schema.path, where)))
            for param in struct.params:
                found += [
                    (
                        f"{component}_{struct.name}_{param.name}_{value}".upper(),
                        _Origin(schema.path, where, param.name, value),
                    )
                    for value in param.values
                ]
    return found


def _globals(schema: Schema) -> List[Tuple[str, _Origin]]:
    """The component's namespace, the C structs and the C functions."""
    path, component = schema.path, schema.component
    found = [(component, _Origin(path, "component", declared=True))]
    found += [(f"{component}_{t.name}", _Origin(path, f"type {t.name}")) for t in schema.types]
    found += [
        (f"{component}_report_{e.name}", _Origin(path, f"event {e.name}")) for e in schema.events
    ]
    return found


def _namespace(schema: Schema) -> List[Tuple[str, _Origin]]:
    """The C++ structs of the component's namespace. Each event's report function is named
    for its struct, and so meets another only where the structs meet."""
    found = [(names.camel(t.name), _Origin(schema.path, f"type {t.name}")) for t in schema.types]
    found += [
        (names.camel(e.name), _Origin(schema.path, f"event {e.name}")) for e in schema.events
    ]
    return found


def _struct(lines: List[str], path: str, where: str, struct: Struct, generated: Dict) -> None:
    scope = _Scope(lines)
    for param in struct.params:
        scope.add(param.name, _Origin(path, where, param.name, declared=True), names.MEMBER)
    for param in struct.params:
        origin = _Origin(path, where, param.name)
        derived = []
        if param.is_array:
            derived += [f"{param.name}_count", f"{param.name}_values"]
        elif param.is_nested:
            derived.append(f"{param.name}_event")
        if param.values:
            derived.append(_enum_class(param))
        for name in derived:
            scope.add(name, origin, names.MEMBER)
        # The code around a parameter names the schema's types and functions, which a member,
        # argument or enum class of the same name would hide.
        hiding = [(param.name, _Origin(path, where, param.name, declared=True))]
        if param.values:
            hiding.append((_enum_class(param), origin))
        for name, own in hiding:
            if name in generated:
                lines.append(
                    own.line(f"{own.called(name)} collides with {_that_of(generated[name], own)}")
                )
        constants = _Scope(lines)
        for value in param.values:
            constants.add(_enumerator(value), _Origin(path, where, param.name, value), names.MEMBER)


def check(schema: Schema) -> List[str]:
    """One line for each generated name of `schema` that another of its names or the
    implementation already takes."""
    lines: List[str] = []
    macros, globals_, namespace = _Scope(lines), _Scope(lines), _Scope(lines)
    for name, origin in _macros(schema):
        macros.add(name, origin, names.GLOBAL)
    for name, origin in _globals(schema):
        globals_.add(name, origin, names.GLOBAL)
    for name, origin in _namespace(schema):
        namespace.add(name, origin, names.MEMBER)
    generated = dict(globals_.owners)
    generated.update(namespace.owners)
    for event in schema.events:
        name = f"report{names.camel(event.name)}"
        origin = _Origin(schema.path, f"event {event.name}")
        if namespace.free(name, origin, names.FUNCTION):
            generated.setdefault(name, origin)
    generated.pop(schema.component, None)  # a parameter may be named like its component
    for kind, structs in (("type", schema.types), ("event", schema.events)):
        for struct in structs:
            _struct(lines, schema.path, f"{kind} {struct.name}", struct, generated)
    return lines


def check_together(schemas: List[Schema]) -> List[str]:
    """One line for each name of a schema that an earlier one of `schemas` takes: its #defines
    and global names, and the event ids and names, which are one space on the device."""
    lines: List[str] = []
    for collect in (_globals, _macros):
        owners: Dict[str, _Origin] = {}
        for schema in schemas:
            for name, origin in collect(schema):
                first = owners.setdefault(name, origin)
                # Two include guards meet only where the namespaces do, which says it already.
                guards = collect is _macros and first.struct == origin.struct == "component"
                if first.path != origin.path and not guards:
                    message = f"{origin.called(name)} collides with {_that_of(first, origin)}"
                    lines.append(origin.line(message))
    declared: Dict[str, Dict] = {"id": {}, "name": {}}
    reserved: Dict[str, Dict] = {"id": {}, "name": {}}
    for schema in schemas:
        for key in schema.reserved_ids:
            reserved["id"].setdefault(key, []).append(schema)
        for key in schema.reserved_names:
            reserved["name"].setdefault(key, []).append(schema)
    for schema in schemas:
        for event in schema.events:
            where = f"{names.shown(schema.path)}: event {event.name}"
            for what, key in (("id", event.id), ("name", event.name)):
                if key in declared[what]:
                    other, first = declared[what][key]
                    which = f" (event {first.name})" if what == "id" else ""
                    by = names.shown(other.path)
                    lines.append(f"{where}: {what} {key} is declared by {by} too{which}")
                for other in reserved[what].get(key, []):
                    if other is not schema:
                        by = names.shown(other.path)
                        lines.append(f"{where}: {what} {key} is reserved by {by}")
                declared[what].setdefault(key, (schema, event))
    # An id_range is a component's claim on the ids it will ever take: two that meet leave the
    # same future id to both.
    ranged = [schema for schema in schemas if schema.id_range]
    for index, schema in enumerate(ranged):
        first, last = schema.id_range
        for other in ranged[:index]:
            if first <= other.id_range[1] and other.id_range[0] <= last:
                lines.append(
                    f"{names.shown(schema.path)}: id_range [{first}, {last}] meets that of"
                    f" {names.shown(other.path)}, [{other.id_range[0]}, {other.id_range[1]}]"
                )
    return lines
