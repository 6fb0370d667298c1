"""Naming rules shared by the loader and the emitters."""

import re
from typing import Optional

from . import system_names

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
SNAKE_CASE = re.compile(r"[a-z][a-z0-9]*(_[a-z0-9]+)*\Z")

# The keywords and alternative tokens of C99 to C23 and of C++ to C++20, and the names the
# generated code uses for the types it declares with (the C library's macros and declarations
# are system_names').
KEYWORDS = frozenset(
    """
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t
    char32_t char8_t class compl concept const const_cast consteval constexpr constinit
    continue co_await co_return co_yield decltype default delete do double dynamic_cast else
    enum explicit export extern false float for friend goto if inline int long mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires restrict return short signed sizeof static
    static_assert static_cast struct switch template this thread_local throw true try typedef
    typeid typename typeof_unqual union unsigned using virtual void volatile wchar_t while xor
    xor_eq
    _Alignas _Alignof _Atomic _Bool _Complex _Generic _Imaginary _Noreturn _Static_assert
    _Thread_local std android
    int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t size_t
    """.split()
)

# The keywords gcc and clang add in their GNU modes (-std=gnu17, gnu++17), where the generated
# headers are compiled as often as in the strict ones (asm, also one, is a C++ keyword above).
GNU_KEYWORDS = frozenset(system_names.GNU_KEYWORDS.split())

# Members every generated event struct has, and the names the generated functions use for their
# own locals and helpers.
STRUCT_MEMBERS = ("report", "toEvent", "kId", "kName")
CODE_NAMES = (
    "event",
    "value",
    "i",
    "cutLength",
    "cut",
    "putCut",
    "first",
    "toVector",
    "toStrings",
    "cutEach",
    "putMembers",
    "refused",
    "outOfMemory",
    "abi",
)


# What a line of ours shows escaped: control characters, line and paragraph separators and
# bidirectional formatting characters, which would break the line or reorder what follows.
UNSHOWN = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]")
_SHORT_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}


def shown(text: str) -> str:
    """`text` as one line may show it: a byte of a file name that is no UTF-8 as \\xff, a line
    feed as \\n, another control or formatting character as \\x1b or \\u202e."""
    text = text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")
    return UNSHOWN.sub(lambda m: _SHORT_ESCAPES.get(m.group(), _escape(m.group())), text)


def _escape(char: str) -> str:
    return f"\\x{ord(char):02x}" if ord(char) < 0x100 else f"\\u{ord(char):04x}"


def camel(name: str) -> str:
    """throttle_started -> ThrottleStarted."""
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def lower_camel(name: str) -> str:
    text = camel(name)
    return text[:1].lower() + text[1:]


def _index(table) -> dict:
    return {name: header for header, names in table.items() for name in names.split()}


_MACROS = _index(system_names.MACROS)
_FUNCTION_MACROS = _index(system_names.FUNCTION_MACROS)
_DECLARATIONS = _index(system_names.DECLARATIONS)
_PREDEFINED = frozenset(system_names.PREDEFINED.split())

# What a generated identifier is, for the names it must not take: a member is any name the
# generated code never follows with a parenthesis (parameters, members, locals, types, enum
# constants), which only object-like macros replace; a function is also replaced by a
# function-like macro; a global (a namespace, a C struct or function, a #define) must also leave
# every declaration of file scope alone.
MEMBER, FUNCTION, GLOBAL = "member", "function", "global"


def taken(name: str, kind: str) -> Optional[str]:
    """Why the compiler or a standard or POSIX header keeps `name` from a generated identifier
    of `kind`, or None."""
    if name.startswith("__"):
        return "is reserved: it begins with two underscores"
    if re.match(r"_[A-Z]", name):
        return "is reserved: it begins with an underscore and a capital"
    if name in _PREDEFINED:
        return "is a macro the compilers predefine"
    if name in _MACROS:
        return f"is a macro of <{_MACROS[name]}>"
    if kind != MEMBER and name in _FUNCTION_MACROS:
        return f"is a function-like macro of <{_FUNCTION_MACROS[name]}>"
    if kind == GLOBAL and name in _DECLARATIONS:
        return f"is declared by <{_DECLARATIONS[name]}>"
    return None
