#!/usr/bin/env python3
"""Schemas whose generated code must build, wherever a caller puts it.

All of them are generated in one vantrel-gen run, as one program's schemas are. The code is
compiled with -Wall -Wextra -Werror by each compiler given, in strict C99 and C++17 (-pedantic)
and in the GNU modes (C's default, C++17's), with every C, POSIX and C++ header that the
generator's list of names was read from included before it and, in a unit of its own, after it.
The headers of all schemas share one unit per order and mode; each source is a unit of its own,
the headers before it precompiled once a mode. Where the table says so, the code is also what
clang-format makes of it (and the Rust module what rustfmt makes of it), and the Rust
modules compile with warnings refused. And C++ callers that mix up enums must not compile.

usage: builds_test.py VANTREL_GEN SOURCE_DIR INCLUDE_FLAGS CC CXX [CC CXX]...
"""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import cases

GEN = SOURCE = None
INCLUDES = []
COMPILERS = []  # (cc, cxx) pairs

# The default warnings and those of projects that build with -Wconversion, as errors.
STRICT = ["-Wall", "-Wextra", "-Wconversion", "-Wsign-conversion", "-Werror"]
C_MODES = {"c99": ["-std=c99", "-pedantic", "-D_POSIX_C_SOURCE=200809L"], "gnu": ["-D_GNU_SOURCE"]}
# The C++ interface is C++17: its GNU mode is named, as clang 14 defaults to gnu++14.
CXX_MODES = {"c++17": ["-std=c++17", "-pedantic"], "gnu++17": ["-std=gnu++17"]}
# C headers that C++ has no use for: C11's _Atomic and noreturn macro.
C_ONLY = ("stdatomic.h", "stdnoreturn.h")


_NEXT_ID = [1000]


def event(name, body="", event_id=None):
    """An event; its id, unless given, one no other event of the table has."""
    if event_id is None:
        _NEXT_ID[0] += 1
        event_id = _NEXT_ID[0]
    return f'\n[[event]]\nid = {event_id}\nname = "{name}"\n{body}'


def param(name, type_="int", extra=""):
    return f'[[event.param]]\nname = "{name}"\ntype = "{type_}"\n{extra}\n'


def member(name, type_="int", extra=""):
    return param(name, type_, extra).replace("event.", "type.")


def struct(name, body, description=""):
    text = f'\n[[type]]\nname = "{name}"\n'
    if description:
        text += f"description = {description}\n"
    return text + body


LONG_EVENT = "sensor_calibration_" + "_".join(["drift"] * 9)  # 71 characters
LONG_TYPE = "calibration_sample_" + "_".join(["point"] * 5)
VERY_LONG = "_".join(["very"] * 30)
# A word ending in a backslash or the trigraph ??/ lands at the end of a wrapped comment line
# wherever the text is long enough; either would carry a // comment into the next line.
SLASHES = '"' + " ".join(f"C:\\\\dir{i}\\\\ and ??/" for i in range(12)) + '"'
# Every word ending in a backslash, or in ??/: no line of a comment can end in a word that does
# not, and the wrap used to look for one without end past about 16 words.
ALL_SLASHES = '"' + " ".join(f"w{i}\\\\" for i in range(48)) + '"'
ALL_TRIGRAPHS = '"' + " ".join(f"t{i}??/" for i in range(40)) + '"'
SLASHED_UNIT = '"' + "a\\\\ " * 30 + '"'
DIAMOND_LEVELS = 14  # with an array of them in the event's list, as deep as records may go


def diamond():
    text = ""
    for level in range(DIAMOND_LEVELS):
        inner = f"d{level + 1}" if level + 1 < DIAMOND_LEVELS else "int"
        text += struct(f"d{level}", "".join(member(f"m{i}", inner) for i in range(3)))
    return text + event("top", param("root", "d0") + param("roots", "d0[]"))


# (label, schema text, whether the code must be what clang-format makes of it)
MUST_BUILD = [
    (
        "long names",
        'component = "longnames"\n'
        + struct(LONG_TYPE, member("level", "int", 'values = { "first_level_of_it" = 1 }'))
        + event(
            LONG_EVENT,
            param("a_fairly_long_parameter_name_32b", "string", "max_bytes = 20")
            + param("second_parameter", LONG_TYPE)
            + param("third_parameter_an_array", f"{LONG_TYPE}[]")
            + param("optional_one", LONG_TYPE, "optional = true")
            + param("mode_of_operation", "int", "values = { a_long_enum_value_name_here = 7 }"),
        ),
        True,
    ),
    (
        "very long names",
        'component = "verylong"\n'
        + struct(VERY_LONG, member("level", "int", "values = { v = 1 }"))
        + event(
            VERY_LONG + "_event",
            param("head", VERY_LONG) + param("many", f"{VERY_LONG}[]") + param("s", "string"),
        ),
        False,
    ),
    (
        "backslashes and trigraphs at the ends of comment lines",
        'component = "slashes"\n'
        + struct("path", member("root", "string", f"description = {SLASHES}"), SLASHES)
        + event(
            "moved",
            f"description = {SLASHES}\n"
            + param("from", "path", f"description = {SLASHES}")
            + param("count", "int", f'description = {SLASHES}\nunit = "C:\\\\"'),
        ),
        True,
    ),
    (
        "descriptions whose every word ends in a backslash or a trigraph",
        'component = "allslashes"\n'
        + struct("hold", member("v", "int", f"description = {ALL_TRIGRAPHS}"), ALL_SLASHES)
        + event(
            "each",
            f"description = {ALL_SLASHES}\n"
            + param("h", "hold", f"description = {ALL_SLASHES}")
            + param("n", "int", f"description = {ALL_TRIGRAPHS}\nunit = {SLASHED_UNIT}"),
        ),
        True,
    ),
    (
        "text of right-to-left scripts with the marks that need no pairing, tabs and CR LF",
        'component = "scripts"\n'
        + struct("zone", member("v", "int", 'description = "\\u05d0\\u200f \\u05d1\\u200e."'),
                 '"\\u0645\\u061c\\u0644"')
        + event(
            "noted",
            'description = """line one\r\n\tline two \u00e9\u00e8\r\nthree"""\n'
            + param("z", "zone", 'unit = "\\u00b0C"')
            + param("s", "string", 'description = "\\u4e2d\\u6587 \\u0041\\u030a"'),
        ),
        True,
    ),
    (
        "names next to the keywords of the GNU modes",
        'component = "nearkeywords"\n'
        + event("typeof_x", param("typeof_value") + param("asm_x", "string") + param("type_of")),
        True,
    ),
    (
        "declared types no event uses",
        'component = "unused"\n'
        + struct("spare", member("inner", "held"))
        + struct("held", member("n", "long"))
        + struct("used", member("n", "short"))
        + event("e", param("u", "used")),
        True,
    ),
    (
        "ids and enum values at the ends of their types",
        'component = "extremes"\n'
        + event(
            "lowest",
            param("v", "int", "values = { min = -2147483648, max = 2147483647, minus = -1 }")
            + param("w", "int", "optional = true\nvalues = { min = -2147483648 }"),
            2147483648,
        )
        + event("highest", "", 4294967295)
        + event("below", "", 2147483647),
        True,
    ),
    (
        "enums of nested types",
        'component = "nestedenums"\n'
        + struct(
            "cell",
            member("band", "int", "values = { low = 1, high = 2 }")
            + member("state", "int", "optional = true\nvalues = { up = 0, down = -1 }"),
        )
        + event("scan", param("serving", "cell") + param("others", "cell[]")),
        True,
    ),
    (
        "names the C and POSIX libraries use for functions and members",
        'component = "libc_names"\n'
        + struct("stat", member("time") + member("log", "float") + member("st_size", "long"))
        + struct("tm", member("index") + member("round", "short"))
        + event(
            "time",
            param("exit")
            + param("signal", "string")
            + param("floor", "int", "values = { EOF = 1, NULL = 2, errno = 3 }")
            + param("y0", "float")
            + param("select", "tm")
            + param("open", "stat[]")
            + param("libc_names"),
        )
        + event("exit")
        + event("lstat", param("sin", "float")),
        True,
    ),
    (
        "names of the C++ library",
        'component = "cxx_names"\n'
        + struct("optional", member("move") + member("string", "string"))
        + event(
            "vector",
            param("optional", "optional")
            + param("vector", "long[]")
            + param("min")
            + param("max", "string[]"),
        )
        + event("string", param("std_move", "optional", "optional = true")),
        True,
    ),
    ("a diamond as deep as allowed", 'component = "diamond"\n' + diamond(), True),
    (
        "Rust keywords and the names of Rust's std types",
        'component = "rust_names"\n'
        + struct("self", member("type", "string") + member("fn", "int", "values = { self = 1 }"))
        + struct("vec", member("crate", "long", "optional = true") + member("super", "self[]"))
        + struct("i32", member("level", "int", "values = { _1 = 1, _ = 2, match = 3 }"))
        + struct("str", member("mod", "int", "values = { ref = 1 }"))
        + event(
            "crate",
            param("self", "self")
            + param("match", "int", "values = { Self = 0, impl = 1 }")
            + param("ref", "string[]")
            + param("dyn", "vec", "optional = true")
            + param("async", "i32[]")
            + param("result", "str")
            + param("written", "float", "optional = true"),
        )
        + event("super", param("move", "string", "optional = true"))
        + event("option", param("box", "short")),
        True,
    ),
]

# C++ callers that mix up an enum: each must fail to compile against the example's header, while
# the control, the same call made right, compiles.
MUST_NOT_BUILD = [
    ("a bare number for an enum member", "thermal::FanState e;\n e.mode = 2;"),
    (
        "another event's constant",
        "thermal::FanState e;\n e.mode = thermal::ThrottleStarted::Cause::kSkin;",
    ),
    ("a bare number for an enum argument", "thermal::reportFanState(1, 2.0F, 2, std::nullopt);"),
    ("an enum to int32_t", "thermal::FanState e;\n int32_t mode = e.mode;\n (void)mode;"),
]
CONTROL = "thermal::FanState e;\n e.mode = thermal::FanState::Mode::kFault;\n e.report();\n"
CONTROL += "thermal::reportFanState(1, 2.0F, thermal::FanState::Mode::kAuto, std::nullopt);"


# Every run of the generator or a compiler ends well within this; past it the case fails as hung.
TIMEOUT_SECONDS = 300


def run(command, cwd=None):
    result = subprocess.run(
        command, cwd=cwd, capture_output=True, text=True, check=False, timeout=TIMEOUT_SECONDS
    )
    return result.returncode, result.stdout + result.stderr


def is_clang(compiler):
    return "clang" in run([compiler, "--version"])[1]


def system_headers():
    sys.path.insert(0, os.path.join(SOURCE, "tools", "gen"))
    from vantrel_gen import system_names  # pylint: disable=import-outside-toplevel

    c_headers = list(system_names.C_HEADERS)
    cxx_headers = list(system_names.CXX_HEADERS) + [h for h in c_headers if h not in C_ONLY]
    return c_headers, cxx_headers


def includes(headers, local=False):
    return "".join(f'#include "{h}"\n' if local else f"#include <{h}>\n" for h in headers)


class MustBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        cls.out = os.path.join(cls.dir, "generated")
        paths = []
        for index, (_, text, _) in enumerate(MUST_BUILD):
            path = os.path.join(cls.dir, f"schema{index}.toml")
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            paths.append(path)
        cls.generated = run([sys.executable, GEN, "generate", *paths, "-o", cls.out])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def components(self):
        return [text.split('"')[1] for _, text, _ in MUST_BUILD]

    def test_every_schema_is_accepted_together_with_the_others(self):
        status, output = self.generated
        self.assertEqual((status, output), (0, ""), output)

    def test_laid_out_as_clang_format_lays_it_out(self):
        self.assertEqual(self.generated[0], 0)
        for (label, _, formatted), component in zip(MUST_BUILD, self.components()):
            if not formatted:
                continue
            for suffix in ("_events.h", "_events.hpp", "_events.cpp"):
                path = os.path.join(self.out, component + suffix)
                with self.subTest(label, file=component + suffix):
                    status, laid_out = run(
                        ["clang-format", f"--style=file:{SOURCE}/.clang-format", path]
                    )
                    with open(path, encoding="utf-8") as file:
                        self.assertEqual((status, laid_out), (0, file.read()))

    def test_compiles_strict_and_in_gnu_modes_with_the_system_headers_around_it(self):
        self.assertEqual(self.generated[0], 0)
        c_headers, cxx_headers = system_headers()
        components = self.components()
        c_own = [f"{c}_events.h" for c in components]
        cxx_own = [h for c in components for h in (f"{c}_events.h", f"{c}_events.hpp")]
        jobs = []
        for cc, cxx in COMPILERS:
            for mode, flags in C_MODES.items():
                jobs.append((cc, mode, "c", flags, includes(c_headers) + includes(c_own, True)))
                jobs.append((cc, mode, "c", flags, includes(c_own, True) + includes(c_headers)))
            for mode, flags in CXX_MODES.items():
                before, after = includes(cxx_headers), includes(cxx_own, True)
                jobs.append((cxx, mode, "c++", flags, before + after))
                jobs.append((cxx, mode, "c++", flags, after + before))
                jobs.append((cxx, mode, "sources", flags, before))
        workers = min(len(jobs), os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            results = list(pool.map(lambda job: self.compile(job, components), enumerate(jobs)))
        for (compiler, mode, language, _, text), (status, output) in zip(jobs, results):
            order = "own headers last" if text.startswith("#include <") else "own headers first"
            if language == "sources":
                order = "each source, the system headers before it"
            with self.subTest(compiler=compiler, mode=mode, language=language, order=order):
                self.assertEqual(status, 0, output)

    def test_rust_modules_compile_with_warnings_refused_and_as_rustfmt_lays_them_out(self):
        self.assertEqual(self.generated[0], 0)
        rustc, rustfmt = rustc_and_rustfmt()
        crate = os.path.join(self.dir, "modules.rs")
        with open(crate, "w", encoding="utf-8") as file:
            for component in self.components():
                path = os.path.join(self.out, f"{component}_events.rs")
                file.write(f"pub mod {component} {{\n    include!({json.dumps(path)});\n}}\n")
        command = [rustc, "--edition", "2021", "--crate-type", "lib", "-D", "warnings"]
        status, output = run(command + ["-o", os.path.join(self.dir, "modules.rlib"), crate])
        self.assertEqual((status, output), (0, ""))
        self.assertIsNotNone(rustfmt, "no rustfmt: scripts/install-deps")
        for (label, _, formatted), component in zip(MUST_BUILD, self.components()):
            if formatted:
                path = os.path.join(self.out, f"{component}_events.rs")
                with self.subTest(label):
                    status, output = run([rustfmt, "--edition", "2021", "--check", path])
                    self.assertEqual((status, output), (0, ""))

    def compile(self, numbered, components):
        index, (compiler, _, language, flags, text) = numbered
        work = os.path.join(self.dir, f"unit{index}")
        os.makedirs(work)
        common = [compiler, *STRICT, *flags, f"-I{self.out}", *INCLUDES]
        if language != "sources":
            unit = os.path.join(work, "unit.c" if language == "c" else "unit.cpp")
            with open(unit, "w", encoding="utf-8") as file:
                file.write(text)
            return run(common + ["-fsyntax-only", unit])
        header = os.path.join(work, "system.hpp")
        with open(header, "w", encoding="utf-8") as file:
            file.write(text)
        if is_clang(compiler):
            built = header + ".pch"
            use = ["-include-pch", built]
        else:
            built = header + ".gch"
            use = ["-include", header, "-Winvalid-pch"]
        status, output = run(common + ["-x", "c++-header", header, "-o", built])
        if status != 0:
            return status, output
        sources = [os.path.join(self.out, f"{c}_events.cpp") for c in components]
        return run(common + use + ["-c", *sources], cwd=work)


def rustc_and_rustfmt():
    """Debian's toolchain where it is installed, unless RUSTC names another; rustfmt beside it."""
    rustc = os.environ.get("RUSTC") or shutil.which("rustc", path="/usr/bin") or "rustc"
    rustfmt = os.path.join(os.path.dirname(shutil.which(rustc) or rustc), "rustfmt")
    return rustc, rustfmt if os.path.exists(rustfmt) else shutil.which("rustfmt")


# Each kind of parameter alone, in an event and in a nested type: the Rust module declares only
# the helpers its schema calls, so that none is left unused (a warning) whatever the schema holds.
KINDS = [
    (type_, extra)
    for type_ in ("string", "bool", "short", "int", "long", "float", "n")
    for extra in ("", "optional = true")
]
KINDS += [(f"{t}[]", "") for t in ("string", "short", "int", "long", "float", "n")]
KINDS += [("int", "values = { a = 1 }"), ("int", "values = { a = 1 }\noptional = true")]


def kind_schemas():
    """(component, schema text) for each kind of KINDS, held by an event and by a type."""
    nested = struct("n", member("x"))
    found = []
    for index, (type_, extra) in enumerate(KINDS):
        found.append((f"alone{index}", nested + event("e", param("p", type_, extra))))
        if not type_.startswith("n"):
            held = struct("h", member("p", type_, extra)) + event("e", param("q", "h"))
            found.append((f"held{index}", held))
    return [(c, f'component = "{c}"\n{text}') for c, text in found]


class RustModulesOfOneKind(unittest.TestCase):
    def test_each_kind_alone_compiles_with_warnings_refused_as_rustfmt_lays_it_out(self):
        rustc, rustfmt = rustc_and_rustfmt()
        self.assertIsNotNone(rustfmt, "no rustfmt: scripts/install-deps")
        with tempfile.TemporaryDirectory() as tmp:
            crate = os.path.join(tmp, "kinds.rs")
            with open(crate, "w", encoding="utf-8") as unit:
                for component, text in kind_schemas():
                    schema = os.path.join(tmp, f"{component}.toml")
                    with open(schema, "w", encoding="utf-8") as file:
                        file.write(text)
                    out = os.path.join(tmp, component)
                    status, output = run([sys.executable, GEN, "generate", schema, "-o", out])
                    self.assertEqual((status, output), (0, ""), text)
                    module = os.path.join(out, f"{component}_events.rs")
                    unit.write(f"pub mod {component} {{\n    include!({json.dumps(module)});\n}}\n")
                    with self.subTest(component, schema=text):
                        status, output = run([rustfmt, "--edition", "2021", "--check", module])
                        self.assertEqual((status, output), (0, ""))
            command = [rustc, "--edition", "2021", "--crate-type", "lib", "-D", "warnings"]
            status, output = run(command + ["-o", os.path.join(tmp, "kinds.rlib"), crate])
            self.assertEqual((status, output), (0, ""))


# Schema file names that every generated source names in its first comment: a line break would
# end a // comment, and gcc (-Wbidi-chars) and rustc refuse an unpaired bidirectional control.
ODD_FILE_NAMES = [
    ("a right-to-left override", "x\u202e.toml"),
    ("an isolate and its pop", "y\u2066\u2069.toml"),
    ("a line feed and a carriage return", "l\nm\r.toml"),
    ("an escape, a delete and a C1 control", "c\x1b\x7f\x85.toml"),
    ("a line separator", "s\u2028.toml"),
]


class OddlyNamedSchemas(unittest.TestCase):
    def test_every_source_compiles_whatever_the_schema_file_is_named(self):
        rustc, _ = rustc_and_rustfmt()
        text = 'component = "odd"\n' + event("e", param("p"))
        for label, name in ODD_FILE_NAMES:
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                schema, out = os.path.join(tmp, name), os.path.join(tmp, "out")
                with open(schema, "w", encoding="utf-8") as file:
                    file.write(text)
                status, output = run([sys.executable, GEN, "generate", schema, "-o", out])
                self.assertEqual((status, output), (0, ""))
                header = os.path.join(out, "odd_events.h")
                source = os.path.join(out, "odd_events.cpp")
                commands = [
                    [rustc, "--edition", "2021", "--crate-type", "lib", "-D", "warnings", "-o",
                     os.path.join(tmp, "odd.rlib"), os.path.join(out, "odd_events.rs")]
                ]
                for cc, cxx in COMPILERS:
                    commands.append([cc, *STRICT, *C_MODES["c99"], "-fsyntax-only", header])
                    commands.append(
                        [cxx, *STRICT, *CXX_MODES["c++17"], f"-I{out}", *INCLUDES, "-fsyntax-only",
                         source]
                    )
                for command in commands:
                    self.assertEqual(run(command), (0, ""), command[0])


class MustNotBuild(unittest.TestCase):
    def compile(self, body):
        with tempfile.TemporaryDirectory() as tmp:
            unit = os.path.join(tmp, "caller.cpp")
            with open(unit, "w", encoding="utf-8") as file:
                file.write("#include <cstdint>\n#include <optional>\n")
                file.write(f'#include "thermal_events.hpp"\nvoid caller() {{\n {body}\n}}\n')
            golden = os.path.join(SOURCE, "examples", "events", "generated")
            command = [COMPILERS[0][1], "-std=c++17", *STRICT, f"-I{golden}", *INCLUDES]
            return run(command + ["-fsyntax-only", unit])

    def test_mixed_up_enums_do_not_compile(self):
        self.assertEqual(self.compile(CONTROL), (0, ""))
        for label, body in MUST_NOT_BUILD:
            with self.subTest(label):
                status, output = self.compile(body)
                self.assertNotEqual(status, 0, f"compiled:\n{body}")
                self.assertIn("error", output)


def _arguments(argv):
    global GEN, SOURCE, INCLUDES, COMPILERS  # pylint: disable=global-statement
    GEN, SOURCE = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    INCLUDES = argv[3].split()
    rest = argv[4:]
    COMPILERS = list(zip(rest[0::2], rest[1::2]))


if __name__ == "__main__":
    cases.main(_arguments)
