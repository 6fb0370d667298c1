"""`vantrel-gen doc`: the events and their parameters as Markdown tables."""

from typing import List

from .model import Param, Schema, Struct
from .order import types_in_dependency_order


def _cell(text: str) -> str:
    return text.replace("|", "\\|").replace("\r\n", " ").replace("\n", " ")


def _limits(param: Param) -> str:
    parts = []
    if param.max_bytes is not None:
        parts.append(f"{param.max_bytes} bytes")
    if param.max_items is not None:
        parts.append(f"{param.max_items} items")
    if param.values:
        parts.append(", ".join(f"{name} = {number}" for name, number in param.values.items()))
    return "; ".join(parts)


def _table(struct: Struct) -> List[str]:
    if not struct.params:
        return ["No parameters."]
    lines = [
        "| Parameter | Type | Required | Unit | Limits and values | Description |",
        "|---|---|---|---|---|---|",
    ]
    for p in struct.params:
        cells = [
            f"`{p.name}`",
            f"`{p.type}`",
            "yes" if p.required else "no",
            p.unit or "",
            _limits(p),
            p.description,
        ]
        lines.append("| " + " | ".join(_cell(c) for c in cells) + " |")
    return lines


def _reserved(struct: Struct) -> List[str]:
    if not struct.reserved_params:
        return []
    names = ", ".join(f"`{n}`" for n in sorted(struct.reserved_params))
    return [f"Reserved parameters: {names}.", ""]


def emit(schema: Schema) -> str:
    lines = [f"# Events of {schema.component}", ""]
    if schema.id_range:
        lines += [f"Ids {schema.id_range[0]} to {schema.id_range[1]}.", ""]
    lines += ["| Id | Event | Description |", "|---|---|---|"]
    for event in schema.events_by_id():
        lines.append(
            f"| {event.id} | [`{event.name}`](#{event.name}) | {_cell(event.description)} |"
        )
    lines.append("")
    for event in schema.events_by_id():
        lines += [f"## {event.name}", "", f"Id {event.id}. {event.description}".rstrip(), ""]
        lines += _table(event) + [""] + _reserved(event)
    types = types_in_dependency_order(schema)
    if types:
        lines += ["## Nested types", ""]
        for struct in types:
            lines += (
                [f"### {struct.name}", "", struct.description, ""]
                if struct.description
                else [f"### {struct.name}", ""]
            )
            lines += _table(struct) + [""] + _reserved(struct)
    reserved = [str(i) for i in sorted(schema.reserved_ids)] + [
        f"`{n}`" for n in sorted(schema.reserved_names)
    ]
    if reserved:
        lines += ["Reserved ids and names: " + ", ".join(reserved) + ".", ""]
    return "\n".join(lines)
