"""Nested types in an order where each comes after the types it uses."""

from typing import List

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
