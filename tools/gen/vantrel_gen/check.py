"""`vantrel-gen check OLD NEW`: NEW must accept every record OLD accepts, with the same meaning.

Passing changes: new events, new optional parameters, a required parameter made optional, new
enum values, a loosened limit, a parameter removed into reserved_params, an event removed with its
id and name reserved. Everything else that changes what a record means is one problem line.
"""

from typing import Dict, List

from .model import Param, Schema, Struct


def _unit(param: Param) -> str:
    return param.unit if param.unit is not None else "none"


def _compare_param(where: str, old: Param, new: Param) -> List[str]:
    problems = []
    if old.type != new.type:
        problems.append(f"{where}: type changed from {old.type} to {new.type}")
        return problems
    if not old.required and new.required:
        problems.append(f"{where}: optional parameter made required")
    if new.values:
        if not old.values:
            problems.append(f"{where}: made an enum, which refuses values it accepted")
        for name, number in old.values.items():
            if name not in new.values:
                problems.append(f"{where}: enum value {name} ({number}) removed")
            elif new.values[name] != number:
                problems.append(
                    f"{where}: enum value {name} renumbered from {number} to {new.values[name]}"
                )
    for limit in ("max_bytes", "max_items"):
        before, after = getattr(old, limit), getattr(new, limit)
        if before is not None and after is not None and after < before:
            problems.append(f"{where}: {limit} tightened from {before} to {after}")
    if old.unit != new.unit:
        problems.append(f"{where}: unit changed from {_unit(old)} to {_unit(new)}")
    return problems


def _compare_params(where: str, old: Struct, new: Struct) -> List[str]:
    problems = []
    new_params: Dict[str, Param] = {p.name: p for p in new.params}
    old_params: Dict[str, Param] = {p.name: p for p in old.params}
    for param in old.params:
        here = f"{where}: parameter {param.name}"
        if param.name in new_params:
            problems += _compare_param(here, param, new_params[param.name])
        elif param.name not in new.reserved_params:
            problems.append(f"{here}: removed or renamed without being reserved in reserved_params")
    for param in new.params:
        here = f"{where}: parameter {param.name}"
        if param.name in old_params:
            continue
        if param.name in old.reserved_params:
            problems.append(f"{here}: reuses a reserved parameter name")
        elif param.required:
            problems.append(f"{here}: required parameter added")
    for name in sorted(set(old.reserved_params) - set(new.reserved_params)):
        if name not in new_params:
            problems.append(f"{where}: parameter {name}: no longer reserved")
    return problems


def check(old: Schema, new: Schema) -> List[str]:
    """One line per change that breaks a record OLD accepts; none when the change is compatible."""
    prefix = f"{new.path}: "
    problems: List[str] = []
    new_by_name = {e.name: e for e in new.events}
    new_by_id = {e.id: e for e in new.events}
    old_by_name = {e.name: e for e in old.events}
    old_by_id = {e.id: e for e in old.events}

    for event in old.events:
        where = f"event {event.name}"
        match = new_by_name.get(event.name)
        if match is not None:
            if match.id != event.id:
                problems.append(f"{where}: id changed from {event.id} to {match.id}")
        else:
            match = new_by_id.get(event.id)
            if match is not None and match.name not in old_by_name:
                if event.name not in new.reserved_names:
                    problems.append(
                        f"{where}: renamed to {match.name} without reserving the old name"
                    )
            else:
                match = None
                if event.id not in new.reserved_ids:
                    problems.append(f"{where}: removed without reserving its id {event.id}")
                if event.name not in new.reserved_names:
                    problems.append(f"{where}: removed without reserving its name")
        if match is not None and match.id == event.id:
            problems += _compare_params(where, event, match)

    for event in new.events:
        where = f"event {event.name}"
        previous = old_by_id.get(event.id)
        if previous is not None and previous.name != event.name and previous.name in new_by_name:
            problems.append(f"{where}: reuses id {event.id} of event {previous.name}")
        if event.id in old.reserved_ids:
            problems.append(f"{where}: reuses reserved id {event.id}")
        if event.name in old.reserved_names:
            problems.append(f"{where}: reuses reserved name {event.name}")
    for event_id in sorted(set(old.reserved_ids) - set(new.reserved_ids)):
        problems.append(f"reserved id {event_id}: no longer reserved")
    for name in sorted(set(old.reserved_names) - set(new.reserved_names)):
        problems.append(f"reserved name {name}: no longer reserved")

    new_types = {t.name: t for t in new.types}
    for struct in old.types:
        if struct.name in new_types:
            problems += _compare_params(f"type {struct.name}", struct, new_types[struct.name])
    return [prefix + line for line in problems]
