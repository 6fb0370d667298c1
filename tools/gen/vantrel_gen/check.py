"""`vantrel-gen check [--records-only] OLD NEW`: whether NEW may replace OLD.

NEW must accept every record OLD accepts, with the same meaning, and, unless only the records are
judged, every call and initialiser written against OLD's generated functions and structs must
either fail to compile against NEW's or mean the same.

Passing changes: new events, new optional parameters after the last of OLD's, new enum values, a
loosened limit, the last parameters removed into reserved_params, an event removed with its id
and name reserved. Records alone (records_only) also let through what only callers see: a
required parameter made optional (an old call's 0 or {} would now leave it out), parameters
reordered or removed from the middle, a type widened (short to int to long, arrays too), a unit
added where there was none, an enum value or a nested type renamed whose number or members stay.
Records alone compare nested types through what each event's parameters hold, never by name.
Everything else is one problem line.
"""

from typing import Dict, List, Tuple

from . import names, scalars
from .model import Param, Schema, Struct

# The integer types a record's value may widen into: every value of the narrower one fits.
WIDER = scalars.column("widens_to")


def _absent(param: Param) -> str:
    """How a call written for a required parameter still compiles once it is optional, and
    now leaves it out."""
    cpp = "an old {} is now std::nullopt"
    if param.is_nested or scalars.SCALAR[param.base].c_nullable:
        return f"in C++ {cpp}, in C an old NULL no longer fails"
    return f"in C an old 0, false or enum constant of value 0 is now a null pointer; in C++ {cpp}"


def _unit(param: Param) -> str:
    return param.unit if param.unit is not None else "none"


class _Comparison:
    def __init__(self, old: Schema, new: Schema, records_only: bool):
        self.old = old
        self.new = new
        self.records_only = records_only
        self.problems: List[str] = []
        # Nested types compared through a parameter whose type was renamed, each pair once,
        # with whether the new type's members compare with the old one's.
        self.renamed: Dict[Tuple[str, str], bool] = {}

    def add(self, line: str) -> None:
        self.problems.append(line)

    def type_change(self, where: str, old: Param, new: Param) -> bool:
        """Says what a change of type breaks; True when the records still read alike, so that
        the rest of the parameter compares."""
        if old.is_array == new.is_array and new.base in WIDER.get(old.base, ()):
            if not self.records_only:
                self.add(
                    f"{where}: type changed from {old.type} to {new.type}, which breaks the"
                    " callers (a value the old type narrowed is now stored whole)"
                )
            return True
        if old.is_array == new.is_array and old.is_nested and new.is_nested:
            # A type renamed: the records carry its members alone, the callers name it.
            compatible = self.nested_pair(old.base, new.base)
            if not self.records_only:
                if compatible:
                    self.add(
                        f"{where}: type renamed from {old.type} to {new.type}, which breaks"
                        " the callers"
                    )
                else:
                    self.add(f"{where}: type changed from {old.type} to {new.type}")
            return compatible
        self.add(f"{where}: type changed from {old.type} to {new.type}")
        return False

    def nested_pair(self, old_name: str, new_name: str) -> bool:
        """Whether the members of `new_name` compare with those of `old_name`; what they break is
        said the first time the pair is met."""
        pair = (old_name, new_name)
        if pair not in self.renamed:
            before = len(self.problems)
            self.struct(
                f"type {new_name}" if old_name == new_name else f"type {new_name} (was {old_name})",
                self.old.type_named(old_name),
                self.new.type_named(new_name),
            )
            self.renamed[pair] = len(self.problems) == before
        return self.renamed[pair]

    def enum(self, where: str, old: Param, new: Param) -> None:
        if not new.values:
            return
        if not old.values:
            self.add(f"{where}: made an enum, which refuses values it accepted")
            return
        names_by_number = {number: name for name, number in new.values.items()}
        for name, number in old.values.items():
            if name in new.values:
                if new.values[name] != number:
                    self.add(
                        f"{where}: enum value {name} renumbered from {number} to {new.values[name]}"
                    )
            elif number not in names_by_number:
                self.add(f"{where}: enum value {name} ({number}) removed")
            elif not self.records_only:
                self.add(
                    f"{where}: enum value {name} ({number}) renamed to {names_by_number[number]},"
                    " which breaks the callers"
                )

    def param(self, where: str, old: Param, new: Param) -> None:
        if old.type != new.type and not self.type_change(where, old, new):
            return
        if not old.required and new.required:
            self.add(f"{where}: optional parameter made required")
        if old.required and not new.required and not self.records_only:
            self.add(
                f"{where}: required parameter made optional, which breaks the callers"
                f" ({_absent(new)})"
            )
        if self.records_only and old.is_nested and new.is_nested and old.base == new.base:
            # The records carry the members alone: what the parameter holds is compared, as
            # a type may have swapped names with another or handed its name to a new one.
            self.nested_pair(old.base, new.base)
        self.enum(where, old, new)
        for limit in ("max_bytes", "max_items"):
            before, after = getattr(old, limit), getattr(new, limit)
            if before is not None and after is not None and after < before:
                self.add(f"{where}: {limit} tightened from {before} to {after}")
        # A record written before a unit was declared carried none that a reader relied on.
        unit_added = old.unit is None and new.unit is not None
        if old.unit != new.unit and not (unit_added and self.records_only):
            self.add(f"{where}: unit changed from {_unit(old)} to {_unit(new)}")

    def order(self, where: str, old: Struct, new: Struct) -> None:
        """Calls and brace initialisers fill parameters by position: each position both have must
        hold the same parameter, so parameters are added after the last and removed from the end.
        """
        old_names = [p.name for p in old.params]
        new_names = [p.name for p in new.params]
        shared = min(len(old_names), len(new_names))
        if old_names[:shared] != new_names[:shared]:
            self.add(
                f"{where}: parameter order changed from ({', '.join(old_names)}) to"
                f" ({', '.join(new_names)}), which breaks the callers (a call or initialiser"
                " written for the old order fills them by position)"
            )

    def struct(self, where: str, old: Struct, new: Struct) -> None:
        new_params: Dict[str, Param] = {p.name: p for p in new.params}
        old_params: Dict[str, Param] = {p.name: p for p in old.params}
        for param in old.params:
            here = f"{where}: parameter {param.name}"
            if param.name in new_params:
                self.param(here, param, new_params[param.name])
            elif param.name not in new.reserved_params:
                self.add(f"{here}: removed or renamed without being reserved in reserved_params")
        for param in new.params:
            here = f"{where}: parameter {param.name}"
            if param.name in old_params:
                continue
            if param.name in old.reserved_params:
                self.add(f"{here}: reuses a reserved parameter name")
            elif param.required:
                self.add(f"{here}: required parameter added")
        for name in sorted(set(old.reserved_params) - set(new.reserved_params)):
            if name not in new_params:
                self.add(f"{where}: parameter {name}: no longer reserved")
        if not self.records_only:
            self.order(where, old, new)

    def events(self) -> None:
        old, new = self.old, self.new
        new_by_name = {e.name: e for e in new.events}
        new_by_id = {e.id: e for e in new.events}
        old_by_name = {e.name: e for e in old.events}
        old_by_id = {e.id: e for e in old.events}

        for event in old.events:
            where = f"event {event.name}"
            match = new_by_name.get(event.name)
            if match is not None:
                if match.id != event.id:
                    self.add(f"{where}: id changed from {event.id} to {match.id}")
            else:
                match = new_by_id.get(event.id)
                if match is not None and match.name not in old_by_name:
                    if event.name not in new.reserved_names:
                        self.add(f"{where}: renamed to {match.name} without reserving the old name")
                else:
                    match = None
                    if event.id not in new.reserved_ids:
                        self.add(f"{where}: removed without reserving its id {event.id}")
                    if event.name not in new.reserved_names:
                        self.add(f"{where}: removed without reserving its name")
            if match is not None and match.id == event.id:
                self.struct(where, event, match)

        for event in new.events:
            where = f"event {event.name}"
            previous = old_by_id.get(event.id)
            if (
                previous is not None
                and previous.name != event.name
                and previous.name in new_by_name
            ):
                self.add(f"{where}: reuses id {event.id} of event {previous.name}")
            if event.id in old.reserved_ids:
                self.add(f"{where}: reuses reserved id {event.id}")
            if event.name in old.reserved_names:
                self.add(f"{where}: reuses reserved name {event.name}")
        for event_id in sorted(set(old.reserved_ids) - set(new.reserved_ids)):
            self.add(f"reserved id {event_id}: no longer reserved")
        for name in sorted(set(old.reserved_names) - set(new.reserved_names)):
            self.add(f"reserved name {name}: no longer reserved")

    def types(self) -> None:
        new_types = {t.name: t for t in self.new.types}
        for struct in self.old.types:
            if struct.name in new_types:
                self.struct(f"type {struct.name}", struct, new_types[struct.name])


def check(old: Schema, new: Schema, records_only: bool = False) -> List[str]:
    """One line per change that breaks a record OLD accepts (or, unless `records_only`, a caller
    written against OLD's generated code); none when the change is compatible."""
    comparison = _Comparison(old, new, records_only)
    comparison.events()
    if not records_only:
        # Callers name the types; the records know them only through the events' parameters.
        comparison.types()
    return [f"{names.shown(new.path)}: {line}" for line in comparison.problems]
