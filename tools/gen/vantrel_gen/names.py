"""Naming rules shared by the loader and the emitters."""

import re

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
SNAKE_CASE = re.compile(r"[a-z][a-z0-9]*(_[a-z0-9]+)*\Z")

# C99/C11 and C++17 keywords and alternative tokens, and the few names the standard headers the
# generated code includes define as macros.
KEYWORDS = frozenset(
    """
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t
    char32_t char8_t class compl concept const const_cast consteval constexpr constinit
    continue co_await co_return co_yield decltype default delete do double dynamic_cast else
    enum explicit export extern false float for friend goto if inline int long mutable
    namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires restrict return short signed sizeof static
    static_assert static_cast struct switch template this thread_local throw true try typedef
    typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
    _Alignas _Alignof _Atomic _Bool _Complex _Generic _Imaginary _Noreturn _Static_assert
    _Thread_local NULL errno assert std android
    int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t size_t
    """.split()
)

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
)


def camel(name: str) -> str:
    """throttle_started -> ThrottleStarted."""
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def lower_camel(name: str) -> str:
    text = camel(name)
    return text[:1].lower() + text[1:]
