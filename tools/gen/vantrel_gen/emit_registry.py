"""The registry: every declaration, for the collection side (zoevd --schema, vantrel-send)."""

import json

from .model import Param, Schema, Struct
from .version import generator_line

FORMAT = 1


def param_entry(param: Param) -> dict:
    entry = {
        "name": param.name,
        "type": param.type,
        "required": param.required,
        "description": param.description,
    }
    if param.unit is not None:
        entry["unit"] = param.unit
    if param.max_bytes is not None:
        entry["max_bytes"] = param.max_bytes
    if param.max_items is not None:
        entry["max_items"] = param.max_items
    if param.values:
        entry["values"] = dict(sorted(param.values.items()))
    return entry


def _event_entry(event: Struct) -> dict:
    return {
        "id": event.id,
        "name": event.name,
        "description": event.description,
        "reserved_params": sorted(event.reserved_params),
        "params": [param_entry(p) for p in event.params],
    }


def registry(schema: Schema) -> dict:
    return {
        "format": FORMAT,
        "generator": generator_line(),
        "component": schema.component,
        "id_range": list(schema.id_range) if schema.id_range else None,
        "reserved_ids": sorted(schema.reserved_ids),
        "reserved_names": sorted(schema.reserved_names),
        "types": {
            t.name: {
                "description": t.description,
                "reserved_params": sorted(t.reserved_params),
                "params": [param_entry(p) for p in t.params],
            }
            for t in sorted(schema.types, key=lambda t: t.name)
        },
        "events": [_event_entry(e) for e in schema.events_by_id()],
    }


def emit(schema: Schema) -> str:
    return json.dumps(registry(schema), indent=2, ensure_ascii=False) + "\n"
