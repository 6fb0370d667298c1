#!/usr/bin/env python3
"""vantrel-gen as its users meet it: refused schemas with the line each must print, schema pairs
for `check`, determinism against the committed golden files, and the exit statuses.

usage: generator_test.py VANTREL_GEN SOURCE_DIR
"""

import filecmp
import json
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

import cases

GEN = SOURCE = None

# One event with one parameter of each kind the cases below change.
BASE = """\
component = "power"
id_range = [1200000, 1200999]
reserved_ids = [1200005]
reserved_names = ["old_event"]

[[type]]
name = "cell"
[[type.param]]
name = "band"
type = "int"
[[type.param]]
name = "width"
type = "int"
optional = true

[[event]]
id = 1200001
name = "overheat"
reserved_params = ["old_temp"]
[[event.param]]
name = "temp_mc"
type = "int"
unit = "millicelsius"
[[event.param]]
name = "level"
type = "int"
values = { warn = 1, critical = 2 }
[[event.param]]
name = "sensor"
type = "string"
max_bytes = 64
optional = true
[[event.param]]
name = "samples"
type = "int[]"
max_items = 10
[[event.param]]
name = "serving"
type = "cell"
"""


def event(body: str, name: str = "e", event_id: int = 1200001) -> str:
    return f'\n[[event]]\nid = {event_id}\nname = "{name}"\n{body}'


def param(name: str, type_: str = "int", extra: str = "") -> str:
    return f'[[event.param]]\nname = "{name}"\ntype = "{type_}"\n{extra}\n'


HEAD = (
    'component = "power"\nid_range = [1200000, 1200999]\nreserved_ids = [1200005]\n'
    'reserved_names = ["old"]\n'
)
KEY_33 = "k" * 33
# A nested type of one parameter, declared as TYPE_T.format(name).
TYPE_T = '[[type]]\nname = "{}"\n[[type.param]]\nname = "v"\ntype = "int"\n'
MANY_INTS = "".join(param(f"p{i}") for i in range(258))
INTS_AND_BOOLS = "".join(param(f"p{i}") for i in range(257)) + "".join(
    param(f"b{i}", "bool") for i in range(5)
)

# (label, schema text, the lines `lint` must print: each problem once, nothing else)
REFUSED = [
    (
        "key over 32 bytes",
        HEAD + event(param(KEY_33)),
        [f"s.toml: event e: parameter {KEY_33}: key is 33 bytes, longer than 32"],
    ),
    (
        "258 counted parameters",
        HEAD + event(MANY_INTS),
        ["s.toml: event e: 258 counted parameters, more than 257"],
    ),
    (
        "258 counted in a nested type",
        HEAD
        + '[[type]]\nname = "t"\n'
        + MANY_INTS.replace("event.", "type.")
        + event(param("x", "t")),
        ["s.toml: type t: 258 counted parameters, more than 257"],
    ),
    (
        "max_bytes over 128",
        HEAD + event(param("s", "string", "max_bytes = 129")),
        ["s.toml: event e: parameter s: max_bytes 129 is over 128"],
    ),
    (
        "max_bytes on an int",
        HEAD + event(param("s", "int", "max_bytes = 12")),
        ["s.toml: event e: parameter s: max_bytes applies to strings only"],
    ),
    (
        "max_items over 100",
        HEAD + event(param("a", "long[]", "max_items = 101")),
        ["s.toml: event e: parameter a: max_items 101 is over 100"],
    ),
    (
        "duplicate id",
        HEAD + event("", "a") + event("", "b"),
        ["s.toml: event b: duplicate id 1200001, declared by event a and event b"],
    ),
    (
        "duplicate event name",
        HEAD + event("", "a") + event("", "a", 1200002),
        [
            "s.toml: event a: duplicate name, declared as event 1 (id 1200001) and event 2 (id 1200002)"
        ],
    ),
    (
        "duplicate parameter",
        HEAD + event(param("x") + param("y") + param("x", "string")),
        ["s.toml: event e: parameter x: duplicate name, declared as parameter 1 and parameter 3"],
    ),
    (
        "type without parameters",
        HEAD + '[[type]]\nname = "t"\n' + event(param("x", "t")),
        ["s.toml: type t: has no parameters: a nested value of it would always be null"],
    ),
    (
        "duplicate type",
        HEAD + TYPE_T.format("t") + TYPE_T.format("t") + event(""),
        ["s.toml: type t: duplicate name, declared as type 1 and type 2"],
    ),
    ("reserved id", HEAD + event("", "e", 1200005), ["s.toml: event e: id 1200005 is reserved"]),
    ("reserved name", HEAD + event("", "old"), ["s.toml: event old: name 'old' is reserved"]),
    (
        "reserved parameter",
        HEAD + event('reserved_params = ["gone"]\n' + param("gone")),
        ["s.toml: event e: parameter gone: name 'gone' is reserved"],
    ),
    (
        "id 0",
        HEAD.replace("id_range = [1200000, 1200999]\n", "") + event("", "e", 0),
        ["s.toml: event e: id 0 is not allowed: ids are 1 to 4294967295"],
    ),
    (
        "id outside id_range",
        HEAD + event("", "e", 1300000),
        ["s.toml: event e: id 1300000 is outside id_range [1200000, 1200999]"],
    ),
    (
        "unknown type",
        HEAD + event(param("x", "double")),
        ["s.toml: event e: parameter x: unknown type 'double'"],
    ),
    (
        "array of bool",
        HEAD + event(param("x", "bool[]")),
        ["s.toml: event e: parameter x: unknown type 'bool[]': there is no array of bool"],
    ),
    (
        "nesting cycle",
        HEAD + '[[type]]\nname = "a"\n[[type.param]]\nname = "b"\ntype = "b"\n'
        '[[type]]\nname = "b"\n[[type.param]]\nname = "a"\ntype = "a[]"\n' + event(param("x", "a")),
        ["s.toml: type a: nesting cycle a -> b -> a"],
    ),
    (
        "type nesting itself",
        HEAD + '[[type]]\nname = "a"\n[[type.param]]\nname = "me"\ntype = "a"\n' + event(""),
        ["s.toml: type a: nesting cycle a -> a"],
    ),
    (
        "no C identifier",
        HEAD + event(param("2x")),
        ["s.toml: event e: parameter 2x: name '2x' is no valid C identifier"],
    ),
    (
        "C keyword",
        HEAD + event(param("register")),
        ["s.toml: event e: parameter register: name 'register' is a C or C++ keyword"],
    ),
    (
        "a keyword of gnu17 and gnu++17",
        HEAD + event(param("typeof")),
        ["s.toml: event e: parameter typeof: name 'typeof' is a keyword of the compilers' GNU modes"],
    ),
    (
        "a keyword of C23 as a nested type",
        HEAD + TYPE_T.format("typeof_unqual") + event(param("z", "typeof_unqual")),
        [
            "s.toml: type typeof_unqual: name 'typeof_unqual' is a C or C++ keyword"
        ],
    ),
    (
        "C++ keyword as event",
        HEAD + event("", "class"),
        ["s.toml: event class: name 'class' is a C or C++ keyword"],
    ),
    (
        "event name not snake_case",
        HEAD + event("", "BadName"),
        ["s.toml: event BadName: name 'BadName' is not snake_case"],
    ),
    (
        "generated member report",
        HEAD + event(param("report")),
        ["s.toml: event e: parameter report: name 'report' collides with a generated name"],
    ),
    (
        "generated member kId",
        HEAD + event(param("kId")),
        ["s.toml: event e: parameter kId: name 'kId' collides with a generated name"],
    ),
    (
        "generated member toEvent",
        HEAD + event(param("toEvent")),
        ["s.toml: event e: parameter toEvent: name 'toEvent' collides with a generated name"],
    ),
    (
        "another parameter's _count",
        HEAD + event(param("v", "int[]") + param("v_count")),
        [
            "s.toml: event e: parameter v: generated name 'v_count' collides with parameter 'v_count'"
        ],
    ),
    (
        "a local of the generated code",
        HEAD + event(param("event")),
        ["s.toml: event e: parameter event: name 'event' collides with a generated name"],
    ),
    (
        "a helper that sets errno in the generated code",
        HEAD + event(param("refused", "bool")),
        ["s.toml: event e: parameter refused: name 'refused' collides with a generated name"],
    ),
    (
        "a nested parameter's local",
        HEAD + TYPE_T.format("t") + event(param("n", "t") + param("n_event")),
        [
            "s.toml: event e: parameter n: generated name 'n_event' collides with parameter 'n_event'"
        ],
    ),
    (
        "a C type name",
        HEAD + event(param("int32_t")),
        ["s.toml: event e: parameter int32_t: name 'int32_t' is a C or C++ keyword"],
    ),
    (
        "enum value named like an event id",
        HEAD + event(param("b", "int", "values = { c = 1 }"), "a") + event("", "a_b_c", 1200002),
        [
            "s.toml: event a_b_c: generated name 'POWER_A_B_C' collides with that of event a: parameter b"
        ],
    ),
    (
        "event struct named like a type",
        HEAD + TYPE_T.format("cell") + event("", "cell"),
        ["s.toml: event cell: generated name 'Cell' collides with that of type cell"],
    ),
    (
        "a type named like a parameter type",
        HEAD + TYPE_T.format("string") + event(param("x", "string")),
        ["s.toml: type string: name 'string' is a parameter type"],
    ),
    (
        "misspelt key",
        HEAD + event(param("x", "int", "optinal = true")),
        ["s.toml: event e: parameter x: unknown key 'optinal'"],
    ),
    (
        "enum on a string",
        HEAD + event(param("x", "string", "values = { a = 1 }")),
        ["s.toml: event e: parameter x: values (an enum) apply to int only"],
    ),
    (
        "every problem of one run",
        HEAD + event(param("x", "double") + param("y", "int[]", "max_items = 0"), "e", 9),
        [
            "s.toml: event e: parameter x: unknown type 'double'",
            "s.toml: event e: parameter y: max_items must be a positive integer",
            "s.toml: event e: id 9 is outside id_range [1200000, 1200999]",
        ],
    ),
]

def chain(levels: int) -> str:
    """Types c0 .. c<levels-1>, each holding the next: a record of c0 nests `levels` deep."""
    return "".join(
        TYPE_T.format(f"c{i}").replace('type = "int"', f'type = "c{i + 1}"')
        if i + 1 < levels
        else TYPE_T.format(f"c{i}")
        for i in range(levels)
    )


# Schemas whose generated code would not build, or whose records a device could not read: names
# the generated code would take twice or that the compilers and the C, C++ and POSIX headers
# keep, nesting past the limit, reserved ids that no event may have.
REFUSED += [
    (
        "two events that give one struct",
        HEAD + event("", "usb_3_connected") + event("", "usb3_connected", 1200002),
        [
            "s.toml: event usb3_connected: generated name 'Usb3Connected' collides with that of "
            "event usb_3_connected"
        ],
    ),
    (
        "two types that give one struct",
        HEAD + TYPE_T.format("usb_3") + TYPE_T.format("usb3") + event(""),
        ["s.toml: type usb3: generated name 'Usb3' collides with that of type usb_3"],
    ),
    (
        "enum values that differ in case",
        HEAD + event(param("level", "int", "values = { on = 1, ON = 2 }")),
        [
            "s.toml: event e: parameter level: generated name 'POWER_E_LEVEL_ON' collides with "
            "that of enum value 'on'"
        ],
    ),
    (
        "enum values that give one constant",
        HEAD + event(param("m", "int", "values = { a_b = 1, aB = 2 }")),
        [
            "s.toml: event e: parameter m: generated name 'kAB' collides with that of enum value "
            "'a_b'"
        ],
    ),
    (
        "an event named like the include guard",
        HEAD + event("", "events_h"),
        ["s.toml: event events_h: generated name 'POWER_EVENTS_H' collides with that of component"],
    ),
    (
        "macros of the C library and POSIX",
        HEAD
        + event(
            param("EOF")
            + param("NAN", "float")
            + param("INT32_MAX", "long[]")
            + param("SIGINT", "bool")
            + param("errno")
            + param("st_atime")
        ),
        [
            "s.toml: event e: parameter EOF: name 'EOF' is a macro of <stdio.h>",
            "s.toml: event e: parameter NAN: name 'NAN' is a macro of <math.h>",
            "s.toml: event e: parameter INT32_MAX: name 'INT32_MAX' is a macro of <stdint.h>",
            "s.toml: event e: parameter SIGINT: name 'SIGINT' is a macro of <signal.h>",
            "s.toml: event e: parameter errno: name 'errno' is a macro of <errno.h>",
            "s.toml: event e: parameter st_atime: name 'st_atime' is a macro of <sys/stat.h>",
        ],
    ),
    (
        "predefined and reserved macros",
        HEAD
        + event(param("linux") + param("unix") + param("__LINE__") + param("_Foo") + param("__x")),
        [
            "s.toml: event e: parameter linux: name 'linux' is a macro the compilers predefine",
            "s.toml: event e: parameter unix: name 'unix' is a macro the compilers predefine",
            "s.toml: event e: parameter __LINE__: name '__LINE__' is reserved: it begins with two "
            "underscores",
            "s.toml: event e: parameter _Foo: name '_Foo' is reserved: it begins with an "
            "underscore and a capital",
            "s.toml: event e: parameter __x: name '__x' is reserved: it begins with two "
            "underscores",
        ],
    ),
    (
        "a component named like a function",
        'component = "time"\n' + event("", "e", 1),
        ["s.toml: component: name 'time' is declared by <time.h>"],
    ),
    (
        "a component named like a function-like macro",
        'component = "log"\n' + event("", "e", 1),
        ["s.toml: component: name 'log' is a function-like macro of <tgmath.h>"],
    ),
    (
        "a component named like a predefined macro",
        'component = "linux"\n' + event("", "e", 1),
        ["s.toml: component: name 'linux' is a macro the compilers predefine"],
    ),
    (
        "an event whose struct is a macro",
        HEAD + event("", "i"),
        ["s.toml: event i: generated name 'I' is a macro of <complex.h>"],
    ),
    (
        "an event whose #define is one of <stdint.h>",
        'component = "int32"\n' + event("", "max", 1),
        ["s.toml: event max: generated name 'INT32_MAX' is a macro of <stdint.h>"],
    ),
    (
        "a parameter named like its nested type",
        HEAD + TYPE_T.format("zone") + event(param("Zone", "zone")),
        ["s.toml: event e: parameter Zone: name 'Zone' collides with that of type zone"],
    ),
    (
        "a parameter named like its event's struct",
        HEAD + event(param("FanState"), "fan_state"),
        [
            "s.toml: event fan_state: parameter FanState: name 'FanState' collides with that of "
            "event fan_state"
        ],
    ),
    (
        "a parameter named like a C function",
        HEAD + event(param("power_report_e")),
        [
            "s.toml: event e: parameter power_report_e: name 'power_report_e' collides with that "
            "of event e"
        ],
    ),
    (
        "a type named report_<event>",
        HEAD + TYPE_T.format("report_e") + event(param("x", "report_e")),
        ["s.toml: event e: generated name 'power_report_e' collides with that of type report_e"],
    ),
    (
        "an enum named like a type",
        HEAD + TYPE_T.format("zone") + event(param("zone", "int", "values = { a = 1 }")),
        ["s.toml: event e: parameter zone: generated name 'Zone' collides with that of type zone"],
    ),
    (
        "an enum named like its event",
        HEAD + event(param("mode", "int", "values = { a = 1 }"), "mode"),
        [
            "s.toml: event mode: parameter mode: generated name 'Mode' collides with that of "
            "event mode"
        ],
    ),
    (
        "an enum named like another parameter",
        HEAD + event(param("Mode") + param("mode", "int", "values = { a = 1 }")),
        ["s.toml: event e: parameter mode: generated name 'Mode' collides with parameter 'Mode'"],
    ),
    (
        "reserved ids that no event may have",
        HEAD.replace("reserved_ids = [1200005]", "reserved_ids = [1200005, 0, 5]") + event(""),
        [
            "s.toml: reserved id 0: not allowed: ids are 1 to 4294967295",
            "s.toml: reserved id 5: outside id_range [1200000, 1200999]",
        ],
    ),
    (
        "a record 17 levels deep",
        HEAD + chain(16) + event(param("x", "c0")),
        ["s.toml: event e: nests 17 levels deep, more than 16"],
    ),
    (
        "an array one level too deep",
        HEAD + chain(15) + event(param("x", "c0[]")),
        ["s.toml: event e: nests 17 levels deep, more than 16"],
    ),
    (
        "types nested 300 deep, told where they cross the limit",
        HEAD + chain(300) + event(param("x", "c0")),
        ["s.toml: type c283: nests 17 levels deep, more than 16"],
    ),
    # Descriptions and units reach comments, Markdown and JSON as plain text only.
    *[
        (
            f"{what} in {key}",
            HEAD + event(param("x", "int", f'{key} = "a{escape}b"')),
            [
                f"s.toml: event e: parameter x: {key} holds U+{code}, a control or bidirectional"
                " formatting character: descriptions and units are plain text"
            ],
        )
        for key in ("description", "unit")
        for what, escape, code in (
            ("an unpaired right-to-left override", "\\u202e", "202E"),
            ("a right-to-left isolate", "\\u2067", "2067"),
            ("a NUL", "\\u0000", "0000"),
            ("a BEL", "\\u0007", "0007"),
            ("an ESC", "\\u001b", "001B"),
            ("a DEL", "\\u007f", "007F"),
            ("a C1 control", "\\u0085", "0085"),
            ("a line separator", "\\u2028", "2028"),
        )
    ],
    (
        "a carriage return alone in a description",
        HEAD + event('description = "one\\rtwo"'),
        [
            "s.toml: event e: description holds U+000D, a carriage return alone: descriptions"
            " and units are plain text"
        ],
    ),
    (
        "a pop directional formatting in a nested type's description",
        HEAD + '[[type]]\nname = "t"\ndescription = "x\\u202cy"\n[[type.param]]\nname = "v"\n'
        'type = "int"\n' + event(param("z", "t")),
        [
            "s.toml: type t: description holds U+202C, a control or bidirectional formatting"
            " character: descriptions and units are plain text"
        ],
    ),
    (
        "an empty unit",
        HEAD + event(param("x", "int", 'unit = ""')),
        ["s.toml: event e: parameter x: unit is empty: leave it out for a value with no unit"],
    ),
    # A retired name protects only what could have been declared.
    (
        "retired event names that no event could have",
        HEAD.replace('["old"]', '["Not Snake", "", "a\\nb", "typeof", "old"]') + event(""),
        [
            "s.toml: reserved_names: name 'Not Snake' is no valid C identifier",
            "s.toml: reserved_names: name '' is no valid C identifier",
            "s.toml: reserved_names: name 'a\\nb' is no valid C identifier",
            "s.toml: reserved_names: name 'typeof' is a keyword of the compilers' GNU modes",
        ],
    ),
    (
        "retired parameters that no parameter could have",
        HEAD + event(f'reserved_params = ["", "a b", "x\\u0000", "class", "{KEY_33}", "ok"]'),
        [
            "s.toml: event e: reserved_params: name '' is no valid C identifier",
            "s.toml: event e: reserved_params: name 'a b' is no valid C identifier",
            "s.toml: event e: reserved_params: name 'x\\x00' is no valid C identifier",
            "s.toml: event e: reserved_params: name 'class' is a C or C++ keyword",
            f"s.toml: event e: reserved_params: name '{KEY_33}' is 33 bytes, longer than a key's 32",
        ],
    ),
    (
        "a retired member of a nested type that no member could have",
        HEAD + '[[type]]\nname = "t"\nreserved_params = ["2x"]\n[[type.param]]\nname = "v"\n'
        'type = "int"\n' + event(param("z", "t")),
        ["s.toml: type t: reserved_params: name '2x' is no valid C identifier"],
    ),
]

# Schemas that pass alone but not in one program: (label, the texts of a.toml, b.toml, ..., the
# lines `lint` and `generate` of all of them must print).
REFUSED_TOGETHER = [
    (
        "components and events that give one #define",
        [
            'component = "camera"\n' + event("", "hal_error", 1),
            'component = "camera_hal"\n' + event("", "error", 2),
        ],
        [
            "b.toml: event error: generated name 'CAMERA_HAL_ERROR' collides with that of a.toml: "
            "event hal_error"
        ],
    ),
    (
        "a component named like another's C struct",
        [
            'component = "camera"\n' + TYPE_T.format("hal") + event(param("x", "hal"), "e", 1),
            'component = "camera_hal"\n' + event("", "f", 2),
        ],
        ["b.toml: component: name 'camera_hal' collides with that of a.toml: type hal"],
    ),
    (
        "id ranges that meet, at an end or within",
        [
            'component = "a"\nid_range = [100, 200]\n' + event("", "x", 150),
            'component = "b"\nid_range = [200, 300]\n' + event("", "y", 250),
            'component = "c"\nid_range = [120, 130]\n' + event("", "z", 125),
            'component = "d"\nid_range = [201, 299]\n' + event("", "w", 260),
        ],
        [
            "b.toml: id_range [200, 300] meets that of a.toml, [100, 200]",
            "c.toml: id_range [120, 130] meets that of a.toml, [100, 200]",
            "d.toml: id_range [201, 299] meets that of b.toml, [200, 300]",
        ],
    ),
    (
        "one component twice",
        ['component = "camera"\n' + event("", "e", 1), 'component = "camera"\n' + event("", "f", 2)],
        ["b.toml: component: name 'camera' collides with that of a.toml: component"],
    ),
    (
        "ids and names of one device",
        [
            'component = "a"\nreserved_ids = [9]\nreserved_names = ["gone"]\n'
            + event("", "x", 1)
            + event("", "y", 8),
            'component = "b"\n'
            + event("", "x", 2)
            + event("", "z", 1)
            + event("", "gone", 3)
            + event("", "w", 9),
        ],
        [
            "b.toml: event x: name x is declared by a.toml too",
            "b.toml: event z: id 1 is declared by a.toml too (event x)",
            "b.toml: event gone: name gone is reserved by a.toml",
            "b.toml: event w: id 9 is reserved by a.toml",
        ],
    ),
]

# TOML itself refuses these; the line names the file and says so.
NOT_TOML = [
    ("duplicate key", 'component = "a"\ncomponent = "b"\n'),
    ("arrays nested deeper than the reader recurses", "x = " + "[" * 5000 + "]" * 5000 + "\n"),
    (
        "bare on",
        'component = "a"\n[[event]]\nid = 1\nname = "e"\n[[event.param]]\nname = "x"\n'
        'type = "bool"\noptional = on\n',
    ),
]

# Schemas lint must accept: the limits themselves, and bool that is not counted.
ACCEPTED = [
    # Some editors write a byte order mark first; it stands for nothing in UTF-8.
    ("a byte order mark", "\ufeff" + HEAD + event(param("x"))),
    (
        "text of every script, tabs and CR LF line ends, marks that need no pairing",
        HEAD
        + event(
            'description = """\u00dcberhitzung\r\nof the \u05d0\u200f zone\t\u0645\u061c."""\n'
            + param("x", "int", 'unit = "\u00b0C"\ndescription = "\u200e\u4e2d\u6587"')
        ),
    ),
    ("257 counted and 5 bools", HEAD + event(INTS_AND_BOOLS)),
    ("key of exactly 32 bytes", HEAD + event(param("k" * 32))),
    (
        "limits at the library's",
        HEAD
        + event(
            param("s", "string", "max_bytes = 128")
            + param("a", "string[]", "max_bytes = 128\nmax_items = 100")
        ),
    ),
    ("no id_range, top id", 'component = "a"\n' + event("", "e", 4294967295)),
]


def edit(old: str, new: str, text: str = BASE) -> str:
    assert old in text, old
    return text.replace(old, new, 1)


# What check prints for a pair: None (it passes), a line, or lines.
SAME = "as without --records-only"
ORDER = (
    "new.toml: event overheat: parameter order changed from (temp_mc, level, sensor, samples,"
    " serving) to ({}), which breaks the callers (a call or initialiser written for the old"
    " order fills them by position)"
)

# (label, NEW as an edit of BASE, what `check BASE NEW` prints, what `check --records-only BASE
# NEW` prints, or SAME)
SCALAR_ABSENT = (
    "in C an old 0, false or enum constant of value 0 is now a null pointer; in C++ an old {} is"
    " now std::nullopt"
)
NULLABLE_ABSENT = "in C++ an old {} is now std::nullopt, in C an old NULL no longer fails"

CHECK = [
    ("unchanged", BASE, None, SAME),
    ("event added", BASE + event(param("x"), "added", 1200002), None, SAME),
    (
        "optional parameter added after the last",
        BASE + '[[event.param]]\nname = "extra"\ntype = "long"\noptional = true\n',
        None,
        SAME,
    ),
    ("array added", BASE + '[[event.param]]\nname = "more"\ntype = "cell[]"\n', None, SAME),
    # An old call still compiles once a required parameter is optional, and leaves it out: C's
    # 0, false and enum constants of value 0 are null pointer constants, C++'s {} is nullopt.
    *[
        (
            f"required {kind} made optional",
            edit(f'name = "{name}"\ntype = "{type_}"\n',
                 f'name = "{name}"\ntype = "{type_}"\noptional = true\n', text),
            f"new.toml: event overheat: parameter {name}: required parameter made optional,"
            f" which breaks the callers ({absent})",
            None,
        )
        for kind, name, type_, text, absent in (
            ("int", "temp_mc", "int", BASE, SCALAR_ABSENT),
            ("enum", "level", "int", BASE, SCALAR_ABSENT),
            ("nested value", "serving", "cell", BASE, NULLABLE_ABSENT),
        )
    ],
    (
        "required member of a nested type made optional",
        edit('name = "band"\ntype = "int"\n', 'name = "band"\ntype = "int"\noptional = true\n'),
        "new.toml: type cell: parameter band: required parameter made optional, which breaks the"
        f" callers ({SCALAR_ABSENT})",
        None,
    ),
    ("enum value added", edit("critical = 2 }", "critical = 2, fatal = 3 }"), None, SAME),
    ("enum dropped to a plain int", edit("values = { warn = 1, critical = 2 }\n", ""), None, SAME),
    ("limit loosened", edit("max_bytes = 64", "max_bytes = 100"), None, SAME),
    ("default limit reached", edit("max_items = 10\n", ""), None, SAME),
    (
        "last parameter removed into reserved_params",
        edit(
            'reserved_params = ["old_temp"]',
            'reserved_params = ["old_temp", "serving"]',
            edit('[[event.param]]\nname = "serving"\ntype = "cell"\n', ""),
        ),
        None,
        SAME,
    ),
    (
        "last member of a type removed into its reserved_params",
        edit(
            'name = "cell"\n',
            'name = "cell"\nreserved_params = ["width"]\n',
            edit('[[type.param]]\nname = "width"\ntype = "int"\noptional = true\n', ""),
        ),
        None,
        SAME,
    ),
    (
        "event removed with id and name reserved",
        'component = "power"\nid_range = [1200000, 1200999]\nreserved_ids = [1200001, 1200005]\n'
        'reserved_names = ["old_event", "overheat"]\n'
        + BASE[BASE.index("[[type]]") : BASE.index("[[event]]")],
        None,
        SAME,
    ),
    # What only callers see: records-only passes these.
    (
        "parameters reordered",
        edit(
            '[[event.param]]\nname = "temp_mc"\ntype = "int"\nunit = "millicelsius"\n',
            "",
            edit(
                "values = { warn = 1, critical = 2 }\n",
                "values = { warn = 1, critical = 2 }\n"
                '[[event.param]]\nname = "temp_mc"\ntype = "int"\nunit = "millicelsius"\n',
            ),
        ),
        ORDER.format("level, temp_mc, sensor, samples, serving"),
        None,
    ),
    (
        "members of a type reordered",
        edit(
            '[[type.param]]\nname = "band"\ntype = "int"\n[[type.param]]\nname = "width"\n'
            'type = "int"\noptional = true\n',
            '[[type.param]]\nname = "width"\ntype = "int"\noptional = true\n'
            '[[type.param]]\nname = "band"\ntype = "int"\n',
        ),
        "new.toml: type cell: parameter order changed from (band, width) to (width, band), which"
        " breaks the callers (a call or initialiser written for the old order fills them by"
        " position)",
        None,
    ),
    (
        "parameter removed into reserved_params before the last",
        edit(
            'reserved_params = ["old_temp"]',
            'reserved_params = ["old_temp", "sensor"]',
            edit(
                '[[event.param]]\nname = "sensor"\ntype = "string"\nmax_bytes = 64\noptional = true\n',
                "",
            ),
        ),
        ORDER.format("temp_mc, level, samples, serving"),
        None,
    ),
    (
        "parameter added before the last",
        edit(
            '[[event.param]]\nname = "serving"',
            '[[event.param]]\nname = "extra"\ntype = "int"\noptional = true\n'
            '[[event.param]]\nname = "serving"',
        ),
        ORDER.format("temp_mc, level, sensor, samples, extra, serving"),
        None,
    ),
    (
        "int widened to long",
        edit('name = "temp_mc"\ntype = "int"', 'name = "temp_mc"\ntype = "long"'),
        "new.toml: event overheat: parameter temp_mc: type changed from int to long, which breaks"
        " the callers (a value the old type narrowed is now stored whole)",
        None,
    ),
    (
        "array widened",
        edit('type = "int[]"', 'type = "long[]"'),
        "new.toml: event overheat: parameter samples: type changed from int[] to long[], which"
        " breaks the callers (a value the old type narrowed is now stored whole)",
        None,
    ),
    (
        "unit added where none was",
        edit('type = "int[]"\n', 'type = "int[]"\nunit = "millicelsius"\n'),
        "new.toml: event overheat: parameter samples: unit changed from none to millicelsius",
        None,
    ),
    (
        "enum value renamed",
        edit("warn = 1", "warning = 1"),
        "new.toml: event overheat: parameter level: enum value warn (1) renamed to warning, which"
        " breaks the callers",
        None,
    ),
    (
        "nested type renamed, members kept",
        edit('name = "cell"', 'name = "zone"', edit('type = "cell"', 'type = "zone"')),
        "new.toml: event overheat: parameter serving: type renamed from cell to zone, which"
        " breaks the callers",
        None,
    ),
    # Records and callers alike.
    (
        "nested type renamed, a member changed",
        edit(
            'name = "band"\ntype = "int"',
            'name = "band"\ntype = "string"',
            edit('name = "cell"', 'name = "zone"', edit('type = "cell"', 'type = "zone"')),
        ),
        [
            "new.toml: type zone (was cell): parameter band: type changed from int to string",
            "new.toml: event overheat: parameter serving: type changed from cell to zone",
        ],
        "new.toml: type zone (was cell): parameter band: type changed from int to string",
    ),
    (
        "id changed",
        edit("id = 1200001", "id = 1200002"),
        "new.toml: event overheat: id changed from 1200001 to 1200002",
        SAME,
    ),
    (
        "id reused",
        edit("id = 1200001", "id = 1200003") + event("", "other", 1200001),
        [
            "new.toml: event overheat: id changed from 1200001 to 1200003",
            "new.toml: event other: reuses id 1200001 of event overheat",
        ],
        SAME,
    ),
    (
        "reserved id reused",
        edit("reserved_ids = [1200005]", "reserved_ids = []") + event("", "fresh", 1200005),
        [
            "new.toml: event fresh: reuses reserved id 1200005",
            "new.toml: reserved id 1200005: no longer reserved",
        ],
        SAME,
    ),
    (
        "reserved name reused",
        edit('reserved_names = ["old_event"]', "reserved_names = []")
        + event("", "old_event", 1200002),
        [
            "new.toml: event old_event: reuses reserved name old_event",
            "new.toml: reserved name old_event: no longer reserved",
        ],
        SAME,
    ),
    (
        "event removed, id not reserved",
        edit(
            'reserved_names = ["old_event"]',
            'reserved_names = ["old_event", "overheat"]',
            BASE[: BASE.index("[[event]]")],
        ),
        "new.toml: event overheat: removed without reserving its id 1200001",
        SAME,
    ),
    (
        "event renamed",
        edit('name = "overheat"', 'name = "too_hot"'),
        "new.toml: event overheat: renamed to too_hot without reserving the old name",
        SAME,
    ),
    (
        "parameter renamed",
        edit('name = "temp_mc"', 'name = "temp"\noptional = true'),
        [
            "new.toml: event overheat: parameter temp_mc: removed or renamed without being"
            " reserved in reserved_params",
            ORDER.format("temp, level, sensor, samples, serving"),
        ],
        "new.toml: event overheat: parameter temp_mc: removed or renamed without being reserved"
        " in reserved_params",
    ),
    (
        "member of a type removed without reserving it",
        edit('[[type.param]]\nname = "width"\ntype = "int"\noptional = true\n', ""),
        "new.toml: type cell: parameter width: removed or renamed without being reserved in"
        " reserved_params",
        SAME,
    ),
    (
        "int narrowed to short",
        edit('name = "temp_mc"\ntype = "int"', 'name = "temp_mc"\ntype = "short"'),
        "new.toml: event overheat: parameter temp_mc: type changed from int to short",
        SAME,
    ),
    (
        "required parameter added",
        BASE + '[[event.param]]\nname = "extra"\ntype = "long"\n',
        "new.toml: event overheat: parameter extra: required parameter added",
        SAME,
    ),
    (
        "optional made required",
        edit("max_bytes = 64\noptional = true\n", "max_bytes = 64\n"),
        "new.toml: event overheat: parameter sensor: optional parameter made required",
        SAME,
    ),
    (
        "enum value renumbered",
        edit("warn = 1", "warn = 3"),
        "new.toml: event overheat: parameter level: enum value warn renumbered from 1 to 3",
        SAME,
    ),
    (
        "enum values swapped",
        edit("warn = 1, critical = 2", "warn = 2, critical = 1"),
        [
            "new.toml: event overheat: parameter level: enum value warn renumbered from 1 to 2",
            "new.toml: event overheat: parameter level: enum value critical renumbered from 2 to 1",
        ],
        SAME,
    ),
    (
        "enum value removed",
        edit("values = { warn = 1, critical = 2 }", "values = { critical = 2 }"),
        "new.toml: event overheat: parameter level: enum value warn (1) removed",
        SAME,
    ),
    (
        "plain int made an enum",
        edit(
            'type = "int"\nunit = "millicelsius"',
            'type = "int"\nunit = "millicelsius"\nvalues = { hot = 1 }',
        ),
        "new.toml: event overheat: parameter temp_mc: made an enum, which refuses values it accepted",
        SAME,
    ),
    (
        "string limit tightened",
        edit("max_bytes = 64", "max_bytes = 32"),
        "new.toml: event overheat: parameter sensor: max_bytes tightened from 64 to 32",
        SAME,
    ),
    (
        "array limit tightened",
        edit("max_items = 10", "max_items = 9"),
        "new.toml: event overheat: parameter samples: max_items tightened from 10 to 9",
        SAME,
    ),
    (
        "unit changed",
        edit('unit = "millicelsius"', 'unit = "celsius"'),
        "new.toml: event overheat: parameter temp_mc: unit changed from millicelsius to celsius",
        SAME,
    ),
    (
        "unit removed",
        edit('unit = "millicelsius"\n', ""),
        "new.toml: event overheat: parameter temp_mc: unit changed from millicelsius to none",
        SAME,
    ),
    (
        "nested type's parameter changed",
        edit('name = "band"\ntype = "int"', 'name = "band"\ntype = "string"'),
        "new.toml: type cell: parameter band: type changed from int to string",
        SAME,
    ),
    (
        "reserved parameter released",
        edit('reserved_params = ["old_temp"]', "reserved_params = []"),
        "new.toml: event overheat: parameter old_temp: no longer reserved",
        SAME,
    ),
    (
        "reserved id released",
        edit("reserved_ids = [1200005]", "reserved_ids = []"),
        "new.toml: reserved id 1200005: no longer reserved",
        SAME,
    ),
]

# A nested type that optional parameters and an array hold, several of them, for the renames
# BASE cannot show.
HELD = """\
component = "radio"

[[type]]
name = "cell"
[[type.param]]
name = "band"
type = "int"

[[event]]
id = 1
name = "scan"
[[event.param]]
name = "best"
type = "cell"
optional = true
[[event.param]]
name = "worst"
type = "cell"
optional = true
[[event.param]]
name = "seen"
type = "cell[]"
max_items = 10
"""
HELD_RENAMED = HELD.replace('"cell"', '"zone"').replace('"cell[]"', '"zone[]"')

# Two nested types, each held by one parameter of the event.
TWO_TYPES = """\
component = "radio"

[[type]]
name = "cell"
[[type.param]]
name = "band"
type = "int"

[[type]]
name = "site"
[[type.param]]
name = "label"
type = "string"

[[event]]
id = 1
name = "scan"
[[event.param]]
name = "near"
type = "cell"
[[event.param]]
name = "far"
type = "site[]"
"""
# The same records: the types swap names, and the parameters their uses.
TWO_TYPES_SWAPPED = (
    TWO_TYPES.replace('"cell"', '"@"').replace('"site"', '"cell"').replace('"@"', '"site"')
    .replace('type = "cell"\n[[event', 'type = "site"\n[[event')
    .replace('type = "site[]"', 'type = "cell[]"')
)
# The same records: cell renamed to zone, and a new, unrelated type takes the name cell.
TWO_TYPES_NAME_TAKEN = TWO_TYPES.replace('"cell"', '"zone"') + """\
[[type]]
name = "cell"
[[type.param]]
name = "power"
type = "float"
"""

ORDER = " the callers (a call or initialiser written for the old order fills them by position)"
# What the callers of TWO_TYPES see of TWO_TYPES_SWAPPED's types, by name.
SWAPPED_BY_NAME = [
    "new.toml: type cell: parameter band: removed or renamed without being reserved in"
    " reserved_params",
    "new.toml: type cell: parameter label: required parameter added",
    f"new.toml: type cell: parameter order changed from (band) to (label), which breaks{ORDER}",
    "new.toml: type site: parameter label: removed or renamed without being reserved in"
    " reserved_params",
    "new.toml: type site: parameter band: required parameter added",
    f"new.toml: type site: parameter order changed from (label) to (band), which breaks{ORDER}",
]

# (label, OLD, NEW, what `check OLD NEW` prints, what `check --records-only OLD NEW` prints)
CHECK_FROM = [
    *[
        (
            f"required {type_} made optional",
            BASE + f'[[event.param]]\nname = "{name}"\ntype = "{type_}"\n',
            BASE + f'[[event.param]]\nname = "{name}"\ntype = "{type_}"\noptional = true\n',
            f"new.toml: event overheat: parameter {name}: required parameter made optional,"
            f" which breaks the callers ({absent})",
            None,
        )
        for name, type_, absent in (
            ("hot", "bool", SCALAR_ABSENT),
            ("where", "string", NULLABLE_ABSENT),
            ("peak", "float", SCALAR_ABSENT),
            ("span", "long", SCALAR_ABSENT),
        )
    ],
    (
        "two nested types that swap names with their uses",
        TWO_TYPES,
        TWO_TYPES_SWAPPED,
        [
            "new.toml: event scan: parameter near: type renamed from cell to site, which breaks"
            " the callers",
            "new.toml: event scan: parameter far: type renamed from site[] to cell[], which"
            " breaks the callers",
            *SWAPPED_BY_NAME,
        ],
        None,
    ),
    (
        "a type renamed while a new, unrelated type takes its old name",
        TWO_TYPES,
        TWO_TYPES_NAME_TAKEN,
        [
            "new.toml: event scan: parameter near: type renamed from cell to zone, which breaks"
            " the callers",
            "new.toml: type cell: parameter band: removed or renamed without being reserved in"
            " reserved_params",
            "new.toml: type cell: parameter power: required parameter added",
            "new.toml: type cell: parameter order changed from (band) to (power), which breaks"
            f"{ORDER}",
        ],
        None,
    ),
    (
        "records alone still see a member changed under a kept name",
        TWO_TYPES,
        TWO_TYPES.replace('name = "band"\ntype = "int"', 'name = "band"\ntype = "string"'),
        "new.toml: type cell: parameter band: type changed from int to string",
        "new.toml: type cell: parameter band: type changed from int to string",
    ),
    (
        "records alone see a swapped type whose members differ",
        TWO_TYPES,
        TWO_TYPES_SWAPPED.replace('type = "cell[]"', 'type = "site[]"'),
        [
            "new.toml: event scan: parameter near: type renamed from cell to site, which breaks"
            " the callers",
            *SWAPPED_BY_NAME,
        ],
        [
            "new.toml: type site: parameter label: removed or renamed without being reserved in"
            " reserved_params",
            "new.toml: type site: parameter band: required parameter added",
        ],
    ),
    (
        "nested type renamed, members kept, a parameter made required and a limit tightened",
        HELD,
        HELD_RENAMED.replace("optional = true\n", "", 1).replace("max_items = 10", "max_items = 5"),
        [
            "new.toml: event scan: parameter best: type renamed from cell to zone, which breaks"
            " the callers",
            "new.toml: event scan: parameter best: optional parameter made required",
            "new.toml: event scan: parameter worst: type renamed from cell to zone, which breaks"
            " the callers",
            "new.toml: event scan: parameter seen: type renamed from cell[] to zone[], which"
            " breaks the callers",
            "new.toml: event scan: parameter seen: max_items tightened from 10 to 5",
        ],
        [
            "new.toml: event scan: parameter best: optional parameter made required",
            "new.toml: event scan: parameter seen: max_items tightened from 10 to 5",
        ],
    ),
    (
        "nested type renamed, a member changed, held by several parameters",
        HELD,
        HELD_RENAMED.replace('name = "band"\ntype = "int"', 'name = "band"\ntype = "string"'),
        [
            "new.toml: type zone (was cell): parameter band: type changed from int to string",
            "new.toml: event scan: parameter best: type changed from cell to zone",
            "new.toml: event scan: parameter worst: type changed from cell to zone",
            "new.toml: event scan: parameter seen: type changed from cell[] to zone[]",
        ],
        "new.toml: type zone (was cell): parameter band: type changed from int to string",
    ),
    (
        "array widened and its limit tightened",
        BASE,
        edit('type = "int[]"\nmax_items = 10', 'type = "long[]"\nmax_items = 9'),
        [
            "new.toml: event overheat: parameter samples: type changed from int[] to long[],"
            " which breaks the callers (a value the old type narrowed is now stored whole)",
            "new.toml: event overheat: parameter samples: max_items tightened from 10 to 9",
        ],
        "new.toml: event overheat: parameter samples: max_items tightened from 10 to 9",
    ),
]


# Every run of the generator ends well within this; past it the run fails its case as hung.
TIMEOUT_SECONDS = 60


def run(*args, cwd=None):
    return subprocess.run(
        [sys.executable, GEN, *args],
        cwd=cwd,
        capture_output=True,
        text=True,
        check=False,
        timeout=TIMEOUT_SECONDS,
    )


def _read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


class Lint(unittest.TestCase):
    def lint(self, text: str):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "s.toml"), "w", encoding="utf-8") as file:
                file.write(text)
            return run("lint", "s.toml", cwd=tmp)

    def test_refused_schemas_print_each_problem_once(self):
        for label, text, lines in REFUSED:
            with self.subTest(label):
                result = self.lint(text)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.splitlines(), lines)

    def test_text_that_is_no_toml_is_refused(self):
        for label, text in NOT_TOML:
            with self.subTest(label):
                result = self.lint(text)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, r"\As\.toml: not valid TOML: .+\n\Z")

    def test_schemas_at_the_limits_pass(self):
        for label, text in ACCEPTED:
            with self.subTest(label):
                result = self.lint(text)
                self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_schemas_of_one_program_are_refused_together(self):
        for label, texts, lines in REFUSED_TOGETHER:
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                names = [f"{letter}.toml" for letter in "abcd"[: len(texts)]]
                for name, text in zip(names, texts):
                    with open(os.path.join(tmp, name), "w", encoding="utf-8") as file:
                        file.write(text)
                    self.assertEqual(run("lint", name, cwd=tmp).stderr, "", name)
                for command in (["lint"], ["generate", "-o", "out"], ["outputs"]):
                    result = run(*command, *names, cwd=tmp)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stderr.splitlines(), lines)
                self.assertFalse(os.path.exists(os.path.join(tmp, "out")))

    def test_generate_refuses_before_writing_anything(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "s.toml"), "w", encoding="utf-8") as file:
                file.write(HEAD + event(param("x", "double")))
            result = run("generate", "s.toml", "-o", "out", cwd=tmp)
            self.assertEqual(result.returncode, 1)
            self.assertFalse(os.path.exists(os.path.join(tmp, "out")))


class Robustness(unittest.TestCase):
    """Whatever a file holds, the loader answers with problems or a schema and the emitters with
    text: no exception, and time linear in the schema's size."""

    def judge(self, text: str, tmp: str):
        sys.path.insert(0, os.path.dirname(GEN))
        from vantrel_gen import cli, loader  # pylint: disable=import-outside-toplevel

        path = os.path.join(tmp, "f.toml")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        schema, problems = loader.load(path)
        self.assertEqual(schema is None, bool(problems))
        for line in problems:
            self.assertTrue(line.startswith(path + ": ") and "\n" not in line, line)
        if schema is not None:
            self.assertTrue(all(text for _, text in cli.outputs(schema)))

    def test_mangled_lines_of_the_example(self):
        with open(os.path.join(SOURCE, "examples", "events", "thermal.toml"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        pieces = [
            '"x"', "7", "-1", "true", "[]", "{}", '["a", 1]', "{ a = [1, {}] }", "1.5", "[[1]]",
            '"int[]"', '"zone[]"', '"reading"', "4294967296", '""', "[[event]]", "[[type]]",
            "[[event.param]]", "[[type.param]]", "[event]", "values = {}",
        ]
        generator = random.Random(19)
        with tempfile.TemporaryDirectory() as tmp:
            for _ in range(300):
                mangled = list(lines)
                for _ in range(generator.randint(1, 4)):
                    at = generator.randrange(len(mangled))
                    choice = generator.randrange(4)
                    if choice == 0:
                        del mangled[at]
                    elif choice == 1 and "=" in mangled[at]:
                        mangled[at] = mangled[at].split("=")[0] + "= " + generator.choice(pieces)
                    elif choice == 2:
                        mangled.insert(at, generator.choice(mangled))
                    else:
                        mangled.insert(at, generator.choice(pieces))
                text = "\n".join(mangled) + "\n"
                with self.subTest(text=text):
                    self.judge(text, tmp)

    def test_values_of_every_kind_at_every_key(self):
        values = [
            0, -1, 2**31, 2**64, 1.5, True, "", "x", "int", "zone", [], [1], ["a"], {}, {"a": 1},
            [{}], [{"name": 1}], [{"name": "p", "type": []}], [{"name": "zone", "param": {}}],
        ]
        keys = {
            "top": ["component", "id_range", "reserved_ids", "reserved_names", "type", "event"],
            "event": ["id", "name", "description", "reserved_params", "param"],
            "param": ["name", "type", "optional", "max_bytes", "max_items", "values", "unit"],
        }
        generator = random.Random(3)
        with tempfile.TemporaryDirectory() as tmp:
            for _ in range(300):
                param_table = {"name": "p", "type": "int"}
                event_table = {"id": 1, "name": "e", "param": [param_table]}
                zone = {"name": "zone", "param": [{"name": "v", "type": "int"}]}
                top = {"component": "c", "event": [event_table], "type": [zone]}
                for table, where in ((top, "top"), (event_table, "event"), (param_table, "param")):
                    if generator.random() < 0.6:
                        table[generator.choice(keys[where])] = generator.choice(values)
                with self.subTest(document=top):
                    self.judge("".join(f"{k} = {toml(v)}\n" for k, v in top.items()), tmp)

    def test_wide_diamonds_and_long_cycles_take_a_step_a_type(self):
        # Walks that follow every path through these would take 10^14 steps.
        diamond = HEAD + TYPE_T.format("d14") + event(param("x", "d0"))
        for i in range(14):
            members = "".join(f'[[type.param]]\nname = "m{j}"\ntype = "d{i + 1}"\n' for j in range(10))
            diamond += f'[[type]]\nname = "d{i}"\n' + members
        cycle = HEAD + event(param("x", "c0"))
        for i in range(2000):
            cycle += TYPE_T.format(f"c{i}").replace('type = "int"', f'type = "c{(i + 1) % 2000}"')
        with tempfile.TemporaryDirectory() as tmp:
            for label, text, status in (("diamond", diamond, 0), ("cycle", cycle, 1)):
                with self.subTest(label):
                    with open(os.path.join(tmp, "s.toml"), "w", encoding="utf-8") as file:
                        file.write(text)
                    result = subprocess.run(
                        [sys.executable, GEN, "generate", "s.toml", "-o", "out"],
                        cwd=tmp,
                        capture_output=True,
                        text=True,
                        check=False,
                        timeout=120,
                    )
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)


def toml(value) -> str:
    """`value` as inline TOML."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return json.dumps(value)
    if isinstance(value, list):
        return "[" + ", ".join(toml(v) for v in value) + "]"
    return "{" + ", ".join(f"{k} = {toml(v)}" for k, v in value.items()) + "}"


class Check(unittest.TestCase):
    def test_schema_pairs(self):
        with tempfile.TemporaryDirectory() as tmp:
            pairs = [(label, BASE, *rest) for label, *rest in CHECK] + CHECK_FROM
            for label, old, new, callers, records in pairs:
                for name, text in (("old.toml", old), ("new.toml", new)):
                    with open(os.path.join(tmp, name), "w", encoding="utf-8") as file:
                        file.write(text)
                with self.subTest(label):
                    self.assertEqual(run("lint", "new.toml", cwd=tmp).stderr, "")
                for mode, expected in (
                    ([], callers),
                    (["--records-only"], callers if records is SAME else records),
                ):
                    with self.subTest(label, mode=mode):
                        result = run("check", *mode, "old.toml", "new.toml", cwd=tmp)
                        if expected is None:
                            self.assertEqual((result.returncode, result.stderr), (0, ""))
                        else:
                            self.assertEqual(result.returncode, 1)
                            lines = [expected] if isinstance(expected, str) else expected
                            self.assertEqual(result.stderr.splitlines(), lines)


class Generate(unittest.TestCase):
    example = property(lambda self: os.path.join(SOURCE, "examples", "events", "thermal.toml"))
    golden = property(lambda self: os.path.join(SOURCE, "examples", "events", "generated"))

    def test_output_is_the_committed_golden_files_on_every_run(self):
        with tempfile.TemporaryDirectory() as tmp:
            # -o is created, parents included; the schema is named by a path of another form.
            first, second = os.path.join(tmp, "a", "b"), os.path.join(tmp, "c")
            self.assertEqual(run("generate", self.example, "-o", first).returncode, 0)
            self.assertEqual(
                run(
                    "generate", os.path.relpath(self.example, tmp), "-o", second, cwd=tmp
                ).returncode,
                0,
            )
            for other in (second, self.golden):
                comparison = filecmp.dircmp(first, other)
                self.assertEqual(sorted(os.listdir(first)), sorted(os.listdir(other)))
                _, mismatch, errors = filecmp.cmpfiles(
                    first, other, comparison.common_files, shallow=False
                )
                self.assertEqual(
                    (mismatch, errors),
                    ([], []),
                    f"regenerate with: vantrel-gen generate {self.example} -o {self.golden}",
                )

    def test_generate_removes_only_what_it_wrote_for_events_now_gone(self):
        both = HEAD + event(param("x"), "kept") + event(param("y"), "dropped", 1200002)
        one = (
            HEAD.replace("[1200005]", "[1200002, 1200005]").replace('["old"]', '["old", "dropped"]')
            + event(param("x"), "kept")
        )
        other = 'component = "power_extra"\n' + event("", "gone_too", 7)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")

            def write(name, text):
                with open(os.path.join(tmp, name), "w", encoding="utf-8") as file:
                    file.write(text if isinstance(text, str) else json.dumps(text))

            write("s.toml", both)
            write("other.toml", other)
            self.assertEqual(run("generate", "s.toml", "other.toml", "-o", "out", cwd=tmp).stderr, "")
            with open(os.path.join(out, "power_dropped.schema.json"), encoding="utf-8") as file:
                ours = json.load(file)
            # A user's files beside them: one of their own, copies of a generated one under names
            # it does not give, one that is no JSON, a link to one it wrote.
            write("out/power_mine.schema.json", dict(ours, **{"$comment": "Written by hand."}))
            write("out/power_copy.schema.json", ours)
            renamed = {"$id": "power_renamed.schema.json", "title": "power_x.dropped (1200002)"}
            write("out/power_renamed.schema.json", dict(ours, **renamed))
            write("out/power_notes.schema.json", "not JSON")
            os.symlink("power_dropped.schema.json", os.path.join(out, "power_link.schema.json"))
            before = set(os.listdir(out))

            write("s.toml", one)
            self.assertEqual(run("generate", "s.toml", "-o", "out", cwd=tmp).stderr, "")
            self.assertEqual(before - set(os.listdir(out)), {"power_dropped.schema.json"})

    def test_schemas_of_one_program_generate_together(self):
        corners = os.path.join(SOURCE, "tests", "gen", "data", "corners.toml")
        with tempfile.TemporaryDirectory() as tmp:
            result = run("generate", self.example, corners, "-o", tmp)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            files = set(os.listdir(tmp))
            self.assertTrue(set(os.listdir(self.golden)) <= files)
            self.assertIn("edge_events.cpp", files)
            # What the build declares as generate's outputs is what generate wrote.
            listed = run("outputs", self.example, corners)
            self.assertEqual((listed.returncode, listed.stderr), (0, ""))
            self.assertEqual(sorted(listed.stdout.splitlines()), sorted(files))

    def test_schema_page_describes_every_key(self):
        sys.path.insert(0, os.path.dirname(GEN))
        from vantrel_gen import loader  # pylint: disable=import-outside-toplevel

        with open(os.path.join(SOURCE, "tools", "gen", "vantrel-schema.5"), encoding="utf-8") as f:
            page = f.read()
        keys = {k for name in dir(loader) if name.endswith("_KEYS") for k in getattr(loader, name)}
        for key in sorted(keys):
            with self.subTest(key):
                # A key's own paragraph, or the table header of an array of tables.
                self.assertRegex(page, rf'(?m)^\.BR? (\[\[(\w+\.)?)?{key}(\]\])?( "|$)')

    def test_version_line_is_the_projects(self):
        result = run("--version")
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as file:
            self.assertIn(f"project(Vantrel VERSION {result.stdout.split()[-1]} ", file.read())
        with open(os.path.join(self.golden, "thermal_events.h"), encoding="utf-8") as file:
            self.assertIn(result.stdout.strip(), file.readline())

    def test_doc_lists_every_event_and_parameter(self):
        result = run("doc", self.example)
        self.assertEqual(result.returncode, 0)
        self.assertIn(
            "| 1200104 | [`zone_snapshot`](#zone_snapshot) | Periodic snapshot of every zone. |",
            result.stdout,
        )
        self.assertIn(
            "| `sensor_names` | `string[]` | no |  | 16 bytes; 10 items | Sensors that did not answer. |",
            result.stdout,
        )

    def test_a_failed_generate_leaves_the_earlier_outputs_whole(self):
        """A write that fails part way (a file size limit stands for a full disk) leaves every
        output of the earlier run as it was, and nothing of its own behind."""
        with open(self.example, encoding="utf-8") as file:
            example = file.read()
        changed = example.replace("Periodic snapshot of every zone.", "Every zone, " * 200)
        self.assertNotEqual(changed, example)

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        with tempfile.TemporaryDirectory() as tmp:
            schema, out = os.path.join(tmp, "thermal.toml"), os.path.join(tmp, "out")
            with open(schema, "w", encoding="utf-8") as file:
                file.write(example)
            self.assertEqual(run("generate", schema, "-o", out).returncode, 0)
            before = {name: _read(os.path.join(out, name)) for name in os.listdir(out)}
            with open(schema, "w", encoding="utf-8") as file:
                file.write(changed)
            result = subprocess.run(
                [sys.executable, GEN, "generate", schema, "-o", out],
                capture_output=True,
                text=True,
                check=False,
                timeout=TIMEOUT_SECONDS,
                preexec_fn=limited,
            )
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertRegex(result.stderr, r"\Avantrel-gen: cannot write .*out: File too large\n\Z")
            after = {name: _read(os.path.join(out, name)) for name in os.listdir(out)}
            self.assertEqual(after, before)
            # Unlimited, the same run replaces them all.
            self.assertEqual(run("generate", schema, "-o", out).returncode, 0)
            self.assertIn("Every zone, Every zone,", _read(os.path.join(out, "thermal_events.h")))
            self.assertEqual(sorted(os.listdir(out)), sorted(before))

    def test_generate_keeps_the_mode_a_new_file_gets(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            old = os.umask(0o027)
            try:
                self.assertEqual(run("generate", self.example, "-o", out).returncode, 0)
            finally:
                os.umask(old)
            for name in os.listdir(out):
                with self.subTest(name):
                    self.assertEqual(os.stat(os.path.join(out, name)).st_mode & 0o777, 0o640)

    def test_a_schema_named_by_no_utf8_is_refused_with_its_name_escaped(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out")
            self.assertEqual(run("generate", self.example, "-o", out).returncode, 0)
            before = {name: _read(os.path.join(out, name)) for name in os.listdir(out)}
            odd = os.path.join(os.fsencode(tmp), b"thermal\xff.toml")
            with open(self.example, "rb") as source, open(odd, "wb") as copy:
                copy.write(source.read())
            for command in (["generate", "-o", out], ["lint"], ["outputs"], ["doc"]):
                with self.subTest(command[0]):
                    result = subprocess.run(
                        [os.fsencode(sys.executable), os.fsencode(GEN), *map(os.fsencode, command), odd],
                        capture_output=True,
                        check=False,
                        timeout=TIMEOUT_SECONDS,
                    )
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(
                        result.stderr,
                        b"vantrel-gen: " + odd.replace(b"\xff", b"\\xff") + b": the file's name is no UTF-8\n",
                    )
            self.assertEqual({name: _read(os.path.join(out, name)) for name in os.listdir(out)}, before)

    def test_every_line_shows_a_file_name_escaped(self):
        with tempfile.TemporaryDirectory() as tmp:
            odd = os.path.join(tmp, "a\nb\x1b.toml")
            plain = os.path.join(tmp, "c.toml")
            for path in (odd, plain):
                with open(path, "w", encoding="utf-8") as file:
                    file.write('component = "c"\n' + event("", "e", 1))
            shown = odd.replace("\n", "\\n").replace("\x1b", "\\x1b")
            for command, expected in (
                (["lint", odd, plain], f"c.toml: event e: id 1 is declared by {shown} too"),
                (["check", plain, odd], None),
                (["lint", odd.replace(".toml", "-missing.toml")], "cannot read"),
            ):
                with self.subTest(command[0]):
                    result = run(*command)
                    for line in result.stderr.splitlines():
                        self.assertNotIn("\x1b", line)
                        self.assertTrue(line.startswith((tmp, "vantrel-gen: ")), line)
                    if expected:
                        self.assertIn(expected, result.stderr)
            with open(odd, "a", encoding="utf-8") as file:
                file.write("oops\n")
            result = run("lint", odd)
            self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
            self.assertTrue(result.stderr.startswith(f"{shown}: not valid TOML"), result.stderr)

    def test_unusable_arguments_exit_2(self):
        for args in (
            [],
            ["generate", self.example],
            ["lint", "/nonexistent/s.toml"],
            ["frobnicate"],
            ["check", self.example],
        ):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertNotEqual(result.stderr, "")


def _arguments(argv):
    global GEN, SOURCE  # pylint: disable=global-statement
    GEN, SOURCE = os.path.abspath(argv[1]), os.path.abspath(argv[2])


if __name__ == "__main__":
    cases.main(_arguments)
