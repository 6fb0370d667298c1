"""The typed model of one schema file, as the loader builds it and every emitter reads it."""

from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

# The library's own limits: keys are cut to 32 bytes, strings to 128, a vector keeps 100
# elements and an event takes 257 counted setter calls (every setter but putBool counts).
KEY_MAX_BYTES = 32
STRING_MAX_BYTES = 128
ARRAY_MAX_ITEMS = 100
COUNTED_MAX = 257

SCALARS = ("string", "bool", "short", "int", "long", "float")
ARRAY_ELEMENTS = ("string", "short", "int", "long", "float")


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
        return self.type != "bool"

    def cut_bytes(self) -> Optional[int]:
        """The string limit the generated code applies itself (the library cuts at 128)."""
        if self.max_bytes is not None and self.max_bytes < STRING_MAX_BYTES:
            return self.max_bytes
        return None

    def cut_items(self) -> Optional[int]:
        """The array limit the generated code applies itself (the library keeps 100)."""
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
