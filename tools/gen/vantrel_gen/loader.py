"""Reads a schema file into the model, collecting every problem before it gives up.

Each problem is one line that names the file, the event or type and the parameter, so that one
run reports them all. The model is returned only when there is none.
"""

import re
import tomllib
from typing import Dict, List, Optional, Tuple

from . import collisions, names, nesting
from .model import (
    ARRAY_ELEMENTS,
    ARRAY_MAX_ITEMS,
    COUNTED_MAX,
    KEY_MAX_BYTES,
    SCALARS,
    STRING_MAX_BYTES,
    Param,
    Schema,
    Struct,
)

TOP_KEYS = ("component", "id_range", "reserved_ids", "reserved_names", "type", "event")
STRUCT_KEYS = ("name", "description", "param", "reserved_params")
EVENT_KEYS = STRUCT_KEYS + ("id",)
PARAM_KEYS = ("name", "type", "description", "unit", "optional", "max_bytes", "max_items", "values")
INT32 = (-(2**31), 2**31 - 1)
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"
UINT32_MAX = 2**32 - 1


class UnusableFile(Exception):
    """The file cannot be read at all (an unusable argument rather than a schema problem)."""


class Problems:
    def __init__(self, path: str):
        self.path = path
        self.lines: List[str] = []

    def add(self, where: str, message: str) -> None:
        path = names.shown(self.path)
        self.lines.append(f"{path}: {where}: {message}" if where else f"{path}: {message}")


def _is_int(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _where(kind: str, struct_name, position: int, param: Optional[str] = None) -> str:
    if isinstance(struct_name, str):
        label = f"{kind} {names.shown(struct_name)}"
    else:
        label = f"{kind} #{position}"
    return f"{label}: parameter {names.shown(param)}" if param is not None else label


def _check_name(problems: Problems, where: str, name, snake: bool) -> bool:
    if not isinstance(name, str):
        problems.add(where, "missing name" if name is None else "name is no string")
        return False
    if not names.IDENTIFIER.match(name):
        problems.add(where, f"name '{names.shown(name)}' is no valid C identifier")
        return False
    if snake and not names.SNAKE_CASE.match(name):
        problems.add(where, f"name '{name}' is not snake_case")
        return False
    if name in names.KEYWORDS:
        problems.add(where, f"name '{name}' is a C or C++ keyword")
        return False
    if name in names.GNU_KEYWORDS:
        problems.add(where, f"name '{name}' is a keyword of the compilers' GNU modes")
        return False
    return True


# What a description or unit may not hold: it reaches comments, Markdown and JSON as text, where
# a control character (a lone carriage return among them) is written raw or breaks the line, and
# an explicit bidirectional embedding, override or isolate can make a comment read otherwise
# than it compiles (gcc refuses the unpaired ones under -Wall -Werror). Tabs, line feeds and
# CR LF pairs are white space.
_NOT_TEXT = re.compile(
    "[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]|\r(?!\n)"
)


def _text(problems: Problems, where: str, raw: dict, key: str, default):
    """The string under `key`, or `default` when it is missing or is no text."""
    value = raw.get(key, default)
    if value is default:
        return default
    if not isinstance(value, str):
        problems.add(where, f"{key} is no string")
        return default
    found = _NOT_TEXT.search(value)
    if found:
        char = found.group()[0]
        what = (
            "a carriage return alone"
            if char == "\r"
            else "a control or bidirectional formatting character"
        )
        problems.add(
            where, f"{key} holds U+{ord(char):04X}, {what}: descriptions and units are plain text"
        )
        return default
    if key == "unit" and not value:
        problems.add(where, "unit is empty: leave it out for a value with no unit")
        return default
    return value


def _unknown_keys(problems: Problems, where: str, table: dict, known) -> None:
    for key in sorted(set(table) - set(known)):
        problems.add(where, f"unknown key '{key}'")


def _string_list(problems: Problems, where: str, table: dict, key: str) -> List[str]:
    value = table.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        problems.add(where, f"{key} must be a list of strings")
        return []
    return value


def _check_retired(problems: Problems, where: str, retired: List[str], snake: bool) -> None:
    """A retired name protects only a name that could have been declared: each is checked as a
    declared one is, so that a misspelt retirement is told rather than protecting nothing."""
    for name in retired:
        if _check_name(problems, where, name, snake) and not snake:
            if len(name.encode()) > KEY_MAX_BYTES:
                problems.add(
                    where,
                    f"name '{name}' is {len(name.encode())} bytes, longer than a key's"
                    f" {KEY_MAX_BYTES}",
                )


def _limit(
    problems: Problems, where: str, raw: dict, key: str, applies: bool, what: str, cap: int
) -> Optional[int]:
    """The declared `key` limit; where none is usable, `cap` if the limit applies, else None."""
    default = cap if applies else None
    if key not in raw:
        return default
    value = raw[key]
    if not applies:
        problems.add(where, f"{key} applies to {what} only")
    elif not _is_int(value) or value < 1:
        problems.add(where, f"{key} must be a positive integer")
    elif value > cap:
        problems.add(where, f"{key} {value} is over {cap}")
    else:
        return value
    return default


def _load_param(
    problems, kind, struct_name, struct_pos, raw, position, type_names
) -> Optional[Param]:
    name = raw.get("name") if isinstance(raw, dict) else None
    label = name if isinstance(name, str) else f"#{position}"
    where = _where(kind, struct_name, struct_pos, label)
    if not isinstance(raw, dict):
        problems.add(where, "is no table")
        return None
    _unknown_keys(problems, where, raw, PARAM_KEYS)
    ok = _check_name(problems, where, name, snake=False)
    if ok and len(name.encode()) > KEY_MAX_BYTES:
        problems.add(where, f"key is {len(name.encode())} bytes, longer than {KEY_MAX_BYTES}")
        ok = False
    if ok and (name in names.STRUCT_MEMBERS or name in names.CODE_NAMES):
        problems.add(where, f"name '{name}' collides with a generated name")
        ok = False

    type_text = raw.get("type")
    if not isinstance(type_text, str):
        problems.add(where, "missing type" if type_text is None else "type is no string")
        return None
    is_array = type_text.endswith("[]")
    base = type_text[:-2] if is_array else type_text
    is_nested = base in type_names
    if is_array and base == "bool":
        problems.add(where, "unknown type 'bool[]': there is no array of bool")
        return None
    if not (base in SCALARS or is_nested):
        problems.add(where, f"unknown type '{type_text}'")
        return None
    if is_array and not (is_nested or base in ARRAY_ELEMENTS):
        problems.add(where, f"unknown type '{type_text}'")
        return None

    description = _text(problems, where, raw, "description", "")
    unit = _text(problems, where, raw, "unit", None)

    optional = raw.get("optional", False)
    if not isinstance(optional, bool):
        problems.add(where, "optional must be true or false")
        optional = False
    if is_array and "optional" in raw and not optional:
        problems.add(where, "arrays are always optional")

    max_bytes = _limit(
        problems,
        where,
        raw,
        "max_bytes",
        base == "string" and not is_nested,
        "strings",
        STRING_MAX_BYTES,
    )
    max_items = _limit(problems, where, raw, "max_items", is_array, "arrays", ARRAY_MAX_ITEMS)

    values: Dict[str, int] = {}
    if "values" in raw:
        table = raw["values"]
        if type_text != "int":
            problems.add(where, "values (an enum) apply to int only")
        elif not isinstance(table, dict) or not table:
            problems.add(where, "values must be a table of names and integers")
        else:
            seen: Dict[int, str] = {}
            for value_name, number in table.items():
                if not names.IDENTIFIER.match(value_name):
                    problems.add(where, f"enum value '{value_name}' is no valid C identifier")
                elif not _is_int(number) or not INT32[0] <= number <= INT32[1]:
                    problems.add(where, f"enum value '{value_name}' is no 32-bit integer")
                elif number in seen:
                    problems.add(
                        where, f"enum values '{seen[number]}' and '{value_name}' are both {number}"
                    )
                else:
                    seen[number] = value_name
                    values[value_name] = number
    if not ok:
        return None
    return Param(
        name=name,
        type=type_text,
        base=base,
        is_array=is_array,
        is_nested=is_nested,
        required=not optional and not is_array,
        description=description,
        unit=unit,
        max_bytes=max_bytes,
        max_items=max_items,
        values=values,
        position=position,
    )


def _load_struct(problems, kind, raw, position, type_names) -> Optional[Struct]:
    name = raw.get("name") if isinstance(raw, dict) else None
    where = _where(kind, name, position)
    if not isinstance(raw, dict):
        problems.add(where, "is no table")
        return None
    _unknown_keys(problems, where, raw, EVENT_KEYS if kind == "event" else STRUCT_KEYS)
    ok = _check_name(problems, where, name, snake=True)
    # A type named like a parameter type would turn every such parameter into a nested value.
    if ok and kind == "type" and name in SCALARS:
        problems.add(where, f"name '{name}' is a parameter type")
        ok = False
    description = _text(problems, where, raw, "description", "")
    reserved = _string_list(problems, where, raw, "reserved_params")
    _check_retired(problems, f"{where}: reserved_params", reserved, snake=False)

    raw_params = raw.get("param", [])
    if not isinstance(raw_params, list):
        problems.add(where, "param must be an array of tables ([[...param]])")
        raw_params = []
    params: List[Param] = []
    first_by_name: Dict[str, int] = {}
    for index, raw_param in enumerate(raw_params, start=1):
        param = _load_param(problems, kind, name, position, raw_param, index, type_names)
        if param is None:
            continue
        here = _where(kind, name, position, param.name)
        if param.name in first_by_name:
            problems.add(
                here,
                f"duplicate name, declared as parameter {first_by_name[param.name]} and parameter {index}",
            )
            continue
        if param.name in reserved:
            problems.add(here, f"name '{param.name}' is reserved")
        first_by_name[param.name] = index
        params.append(param)

    if kind == "type" and not raw_params:
        problems.add(where, "has no parameters: a nested value of it would always be null")
    counted = sum(1 for p in params if p.counted)
    if counted > COUNTED_MAX:
        problems.add(where, f"{counted} counted parameters, more than {COUNTED_MAX}")

    event_id = None
    if kind == "event":
        event_id = raw.get("id")
        if not _is_int(event_id):
            problems.add(where, "missing id" if event_id is None else "id is no integer")
            ok = False
        elif not 0 < event_id <= UINT32_MAX:
            problems.add(where, f"id {event_id} is not allowed: ids are 1 to {UINT32_MAX}")
            ok = False
    if not ok:
        return None
    return Struct(name, description, params, position, event_id, reserved)


def _load_range(problems: Problems, data: dict) -> Optional[Tuple[int, int]]:
    if "id_range" not in data:
        return None
    value = data["id_range"]
    if (
        not isinstance(value, list)
        or len(value) != 2
        or not all(_is_int(v) for v in value)
        or not 0 < value[0] <= value[1] <= UINT32_MAX
    ):
        problems.add("", "id_range must be [first, last] with 0 < first <= last")
        return None
    return (value[0], value[1])


def load(path: str) -> Tuple[Optional[Schema], List[str]]:
    """The schema and no problems, or None and every problem found, one line each."""
    shown = names.shown(path)
    try:
        with open(path, "rb") as file:
            raw = file.read()
        # A byte order mark, which editors of some systems write first, stands for nothing in
        # UTF-8; tomllib would take it for the start of a statement.
        data = tomllib.loads(raw.removeprefix(_BYTE_ORDER_MARK).decode("utf-8"))
    except OSError as error:
        raise UnusableFile(f"{shown}: cannot read: {error.strerror}") from error
    except tomllib.TOMLDecodeError as error:
        return None, [f"{shown}: not valid TOML: {error}"]
    except UnicodeDecodeError:
        return None, [f"{shown}: not valid TOML: not UTF-8"]
    except RecursionError:
        # tomllib reads nested arrays and inline tables recursively.
        return None, [f"{shown}: not valid TOML: arrays or inline tables nested too deeply"]

    problems = Problems(path)
    _unknown_keys(problems, "", data, TOP_KEYS)
    component = data.get("component")
    if not _check_name(problems, "component", component, snake=True):
        component = None
    id_range = _load_range(problems, data)
    reserved_ids = data.get("reserved_ids", [])
    if not isinstance(reserved_ids, list) or not all(_is_int(v) for v in reserved_ids):
        problems.add("", "reserved_ids must be a list of integers")
        reserved_ids = []
    for reserved in reserved_ids:
        # zoevd refuses a registry that reserves an id no event could have.
        if not 0 < reserved <= UINT32_MAX:
            problems.add(f"reserved id {reserved}", f"not allowed: ids are 1 to {UINT32_MAX}")
        elif id_range and not id_range[0] <= reserved <= id_range[1]:
            problems.add(
                f"reserved id {reserved}", f"outside id_range [{id_range[0]}, {id_range[1]}]"
            )
    reserved_names = _string_list(problems, "", data, "reserved_names")
    _check_retired(problems, "reserved_names", reserved_names, snake=True)

    raw_types = data.get("type", [])
    raw_events = data.get("event", [])
    for key, value in (("type", raw_types), ("event", raw_events)):
        if not isinstance(value, list):
            problems.add("", f"{key} must be an array of tables ([[{key}]])")
    raw_types = raw_types if isinstance(raw_types, list) else []
    raw_events = raw_events if isinstance(raw_events, list) else []
    type_names = {
        t["name"] for t in raw_types if isinstance(t, dict) and isinstance(t.get("name"), str)
    }

    types: List[Struct] = []
    first_type: Dict[str, int] = {}
    for index, raw in enumerate(raw_types, start=1):
        struct = _load_struct(problems, "type", raw, index, type_names)
        if struct is None:
            continue
        if struct.name in first_type:
            problems.add(
                f"type {struct.name}",
                f"duplicate name, declared as type {first_type[struct.name]} and type {index}",
            )
            continue
        first_type[struct.name] = index
        types.append(struct)
    cyclic = nesting.check_cycles(problems, types)

    events: List[Struct] = []
    by_name: Dict[str, Struct] = {}
    by_id: Dict[int, Struct] = {}
    for index, raw in enumerate(raw_events, start=1):
        event = _load_struct(problems, "event", raw, index, type_names)
        if event is None:
            continue
        where = f"event {event.name}"
        duplicate = False
        if event.name in by_name:
            first = by_name[event.name]
            problems.add(
                where,
                f"duplicate name, declared as event {first.position} (id {first.id}) and event {index} (id {event.id})",
            )
            duplicate = True
        if event.id in by_id:
            problems.add(
                where,
                f"duplicate id {event.id}, declared by event {by_id[event.id].name} and event {event.name}",
            )
            duplicate = True
        if event.name in reserved_names:
            problems.add(where, f"name '{event.name}' is reserved")
        if event.id in reserved_ids:
            problems.add(where, f"id {event.id} is reserved")
        if id_range and not id_range[0] <= event.id <= id_range[1]:
            problems.add(where, f"id {event.id} is outside id_range [{id_range[0]}, {id_range[1]}]")
        if duplicate:
            continue
        by_name[event.name] = event
        by_id[event.id] = event
        events.append(event)

    nesting.check_depth(problems, types, events, cyclic)
    if component is None:
        return None, problems.lines
    schema = Schema(
        path, component, id_range, list(reserved_ids), list(reserved_names), types, events
    )
    problems.lines += collisions.check(schema)
    return (None, problems.lines) if problems.lines else (schema, [])
