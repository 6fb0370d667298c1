"""The six scalar types of a schema, once: every emitter and `check` read this table.

A row says what one type is in each language the generator writes and in the records. A new
output language adds a column here (a field of Scalar, one value a row) rather than a table of
its own; a column that leaves a type without a value says, with None, that the output has none.
"""

from dataclasses import dataclass
from typing import Dict, Optional, Tuple


@dataclass(frozen=True)
class Scalar:
    name: str  # as a schema writes it
    c: str  # the C type of a value
    cpp: str  # the C++ type of a value
    rust: str  # the Rust type of a value
    setter: str  # ZoEvent's setter that writes one value
    # The element type of ZoEvent's vector setter; None: the type has no arrays.
    vector: Optional[str]
    # The range of an integer type, which the records hold whole; None for the others.
    integer_range: Optional[Tuple[int, int]]
    # The integer types each of whose values holds every value of this one, narrowest first.
    widens_to: Tuple[str, ...]
    # Whether the setter counts against the event's limit of counted calls (putBool does not).
    counted: bool
    # A C++ member's default initialiser when the value is required and has no enum.
    cpp_default: str
    # Whether a C value can itself be NULL (a pointer), so that an optional one is passed as it is.
    c_nullable: bool
    # The JSON Schema of one value as the library writes it (a string's maxLength is its own).
    json: Dict[str, object]


def _integer(bits: int) -> Tuple[int, int]:
    return (-(2 ** (bits - 1)), 2 ** (bits - 1) - 1)


def _json_integer(bits: int) -> Dict[str, object]:
    low, high = _integer(bits)
    return {"type": "integer", "minimum": low, "maximum": high}


# The largest finite float; putFloat writes a non-finite one as null.
FLOAT_MAX = 3.4028234663852886e38
_JSON_FLOAT = {
    "anyOf": [
        {"type": "number", "minimum": -FLOAT_MAX, "maximum": FLOAT_MAX},
        {"type": "null"},
    ]
}


# name, C, C++, Rust, setter, vector element, integer range, widens to, counted, C++ default,
# C nullable, JSON Schema
_ROWS = (
    Scalar("string", "const char*", "std::string", "String", "putString", "std::string", None, (),
           True, "", True, {"type": "string"}),
    Scalar("bool", "bool", "bool", "bool", "putBool", None, None, (), False, " = false", False,
           {"enum": [0, 1]}),
    Scalar("short", "int16_t", "int16_t", "i16", "putShort", "int16_t", _integer(16),
           ("int", "long"), True, " = 0", False, _json_integer(16)),
    Scalar("int", "int32_t", "int32_t", "i32", "putInt", "int", _integer(32), ("long",), True,
           " = 0", False, _json_integer(32)),
    Scalar("long", "int64_t", "int64_t", "i64", "putLong", "int64_t", _integer(64), (), True,
           " = 0", False, _json_integer(64)),
    Scalar("float", "float", "float", "f32", "putFloat", "float", None, (), True, " = 0", False,
           _JSON_FLOAT),
)

SCALAR: Dict[str, Scalar] = {row.name: row for row in _ROWS}
# The scalar names in the order the schema page lists them.
NAMES: Tuple[str, ...] = tuple(row.name for row in _ROWS)
# The scalars an array may hold.
ARRAY_ELEMENTS: Tuple[str, ...] = tuple(row.name for row in _ROWS if row.vector is not None)


def column(field_name: str) -> Dict[str, object]:
    """One column of the table, by scalar name, leaving out the types it has no value for."""
    values = {row.name: getattr(row, field_name) for row in _ROWS}
    return {name: value for name, value in values.items() if value is not None}
