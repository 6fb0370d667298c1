"""Nested types in an order where each comes after the types it uses."""

from typing import List, Set

from .model import Schema, Struct


def types_in_dependency_order(schema: Schema) -> List[Struct]:
    done: List[Struct] = []
    names = set()

    def place(struct: Struct) -> None:
        if struct.name in names:
            return
        names.add(struct.name)
        for param in struct.params:
            if param.is_nested:
                place(schema.type_named(param.base))
        done.append(struct)

    for struct in schema.types:
        place(struct)
    return done


def held_types(schema: Schema, structs: List[Struct]) -> Set[str]:
    """The names of the nested types `structs` hold, directly or through another type."""
    held: Set[str] = set()
    pending = [p.base for s in structs for p in s.params if p.is_nested]
    while pending:
        name = pending.pop()
        if name not in held:
            held.add(name)
            pending += [p.base for p in schema.type_named(name).params if p.is_nested]
    return held


def used_types(schema: Schema) -> List[Struct]:
    """The nested types some event holds, directly or through another type, in dependency order:
    the generated sources fill these alone (a filler of any other would be an unused function)."""
    used = held_types(schema, schema.events)
    return [t for t in types_in_dependency_order(schema) if t.name in used]
