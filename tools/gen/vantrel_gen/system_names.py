"""The names the system's headers and compilers keep from the generated code, as
system_names.txt lists them (scripts/system-names writes that file from the headers; its first
lines say what each section holds).

The tables keep the shape the rest of the generator reads: the headers as tuples, each kind of
name found in headers as a dict from header to its names (separated by spaces), the predefined
macros and the keywords of the GNU modes as one string each.
"""

import pkgutil
import re
from typing import Dict, Tuple

DATA = "system_names.txt"
_SECTION = re.compile(r"\[([a-z_]+)(?: <([^<>]+)>)?\]\Z")
_KINDS_BY_HEADER = ("macros", "function_macros", "declarations")
_KINDS = ("c_headers", "cxx_headers", "predefined", "gnu_keywords")


def parse(text: str) -> Dict[str, object]:
    """The sections of `text`; raises ValueError on a line that is no part of one."""
    tables: Dict[str, object] = {kind: {} for kind in _KINDS_BY_HEADER}
    tables.update((kind, []) for kind in _KINDS)
    names = None
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        match = _SECTION.match(line)
        if match:
            kind, header = match.groups()
            if (kind in _KINDS_BY_HEADER) != bool(header) or kind not in tables:
                raise ValueError(f"{DATA}:{number}: unknown section {line}")
            if header:
                names = tables[kind].setdefault(header, [])
            else:
                names = tables[kind]
            continue
        if names is None:
            raise ValueError(f"{DATA}:{number}: names before the first section")
        names.extend(line.split())
    return tables


def _load() -> Dict[str, object]:
    data = pkgutil.get_data(__package__, DATA)
    if data is None:
        raise ValueError(f"{DATA}: not found beside the generator")
    return parse(data.decode("utf-8"))


_TABLES = _load()
C_HEADERS: Tuple[str, ...] = tuple(_TABLES["c_headers"])
CXX_HEADERS: Tuple[str, ...] = tuple(_TABLES["cxx_headers"])
MACROS: Dict[str, str] = {h: " ".join(n) for h, n in _TABLES["macros"].items()}
FUNCTION_MACROS: Dict[str, str] = {h: " ".join(n) for h, n in _TABLES["function_macros"].items()}
DECLARATIONS: Dict[str, str] = {h: " ".join(n) for h, n in _TABLES["declarations"].items()}
PREDEFINED: str = " ".join(_TABLES["predefined"])
GNU_KEYWORDS: str = " ".join(_TABLES["gnu_keywords"])
