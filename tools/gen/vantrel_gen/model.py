"""The typed model of one schema file, as the loader builds it and every emitter reads it."""

import os
import pkgutil
import re
import sys
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

from . import scalars

# The library's own limits, read from the header that states them for the library and every tool:
# installed (or zipped), a copy in this package; in the source tree, include/vantrel/limits.h.
LIMITS_COPY = "limits.h"
SOURCE_LIMITS = os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "include",
                 "vantrel", "limits.h")
)
# "#define VANTREL_NAME 123", a comment after it allowed.
_DEFINE = re.compile(
    r"^[ \t]*#[ \t]*define[ \t]+(VANTREL_[A-Z0-9_]+)[ \t]+([0-9]+)[ \t]*(?:/\*.*\*/)?[ \t]*$",
    re.M,
)
_LIMIT_NAMES = (
    "VANTREL_KEY_MAX_BYTES",
    "VANTREL_STRING_MAX_BYTES",
    "VANTREL_VECTOR_MAX_ITEMS",
    "VANTREL_COUNTED_MAX",
)


def parse_limits(text: str) -> Dict[str, int]:
    """The limits #defined in `text`; raises ValueError naming what is missing."""
    found = {name: int(value) for name, value in _DEFINE.findall(text)}
    missing = [name for name in _LIMIT_NAMES if found.get(name, 0) <= 0]
    if missing:
        raise ValueError(f"no positive #define of {', '.join(missing)}")
    return found


def _library_limits() -> Dict[str, int]:
    where = f"{__package__}/{LIMITS_COPY}"
    try:
        try:
            data = pkgutil.get_data(__package__, LIMITS_COPY)
        except OSError:
            data = None
        if data is None:
            where = SOURCE_LIMITS
            with open(SOURCE_LIMITS, "rb") as file:
                data = file.read()
        return parse_limits(data.decode("utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as error:
        reason = error.strerror if isinstance(error, OSError) else error
        print(f"vantrel-gen: cannot read the library's limits: {where}: {reason}", file=sys.stderr)
        raise SystemExit(2) from None


_LIMITS = _library_limits()
# Keys are cut at KEY_MAX_BYTES, strings at STRING_MAX_BYTES, a vector keeps ARRAY_MAX_ITEMS
# elements and an event takes COUNTED_MAX counted setter calls (every setter but putBool counts).
KEY_MAX_BYTES = _LIMITS["VANTREL_KEY_MAX_BYTES"]
STRING_MAX_BYTES = _LIMITS["VANTREL_STRING_MAX_BYTES"]
ARRAY_MAX_ITEMS = _LIMITS["VANTREL_VECTOR_MAX_ITEMS"]
COUNTED_MAX = _LIMITS["VANTREL_COUNTED_MAX"]

SCALARS = scalars.NAMES
ARRAY_ELEMENTS = scalars.ARRAY_ELEMENTS


@dataclass
class Param:
    name: str
    type: str  # as written: "int", "int[]", "zone", "zone[]"
    base: str  # a scalar name or a nested type's name
    is_array: bool
    is_nested: bool
    required: bool
    description: str
    unit: Optional[str]
    max_bytes: Optional[int]  # effective, for strings and string arrays
    max_items: Optional[int]  # effective, for arrays
    values: Dict[str, int]  # enum values in declared order; empty when no enum
    position: int  # 1-based, in declaration order

    @property
    def counted(self) -> bool:
        return self.is_array or self.is_nested or scalars.SCALAR[self.base].counted

    def cut_bytes(self) -> Optional[int]:
        """The string limit the generated code applies itself (the library cuts at
        STRING_MAX_BYTES)."""
        if self.max_bytes is not None and self.max_bytes < STRING_MAX_BYTES:
            return self.max_bytes
        return None

    def cut_items(self) -> Optional[int]:
        """The array limit the generated code applies itself (the library keeps
        ARRAY_MAX_ITEMS)."""
        if self.max_items is not None and self.max_items < ARRAY_MAX_ITEMS:
            return self.max_items
        return None


@dataclass
class Struct:
    """An event or a nested type: a named, ordered parameter list."""

    name: str
    description: str
    params: List[Param]
    position: int
    id: Optional[int] = None  # events only
    reserved_params: List[str] = field(default_factory=list)


@dataclass
class Schema:
    path: str  # as given, for messages and the header line
    component: str
    id_range: Optional[Tuple[int, int]]
    reserved_ids: List[int]
    reserved_names: List[str]
    types: List[Struct]  # declared order
    events: List[Struct]  # declared order
    _by_name: Dict[str, Struct] = field(default_factory=dict, init=False, repr=False, compare=False)

    def type_named(self, name: str) -> Struct:
        if not self._by_name:
            self._by_name.update((t.name, t) for t in self.types)
        return self._by_name[name]

    def events_by_id(self) -> List[Struct]:
        return sorted(self.events, key=lambda e: e.id)
