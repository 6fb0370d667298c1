"""<component>_events.rs: Rust writers over the generated C functions, a module a crate includes.

Each event is a struct and a positional function that hand their values to the C function of
the event (<component>_events.h), so that a record from Rust is byte for byte the one C writes
for the same values, cuts included. The module declares those functions itself and names no
library: the crate's build links the generated C and C++ code and libvantrel.

Names: the schema's, with a Rust keyword written as a raw identifier (r#type); crate, self,
Self and super, which cannot be raw, get a trailing underscore (self_, Self_), as does the
module of the C declarations (ffi_): no schema name ends in one, so none of them can meet a
name of the schema. Code outside ffi_ names what ffi_ holds through its path, which no
argument can hide; a std type that a struct of the schema hides is written with its path.
"""

import re
from typing import Dict, List, Optional

from . import scalars
from .emit_c_header import by_pointer
from .model import Param, Schema, Struct
from .names import camel
from .notes import param_notes, struct_summary
from .order import types_in_dependency_order, used_types
from .version import generated_from

COLUMNS = 100
# rustfmt's default heuristics: a call's arguments wider than this go one a line, as do the
# fields of a struct literal wider than STRUCT_LITERAL_WIDTH.
CALL_WIDTH = 60
STRUCT_LITERAL_WIDTH = 18

# The type of one value of each scalar (for an array, of one element).
SCALAR_RUST = scalars.column("rust")

# Strict and reserved keywords of every edition, 2024's gen included; the four that no raw
# identifier may spell take an underscore instead.
KEYWORDS = frozenset(
    """
    as async await break const continue crate dyn else enum extern false fn for gen if impl in
    let loop match mod move mut pub ref return self Self static struct super trait true try
    type unsafe use where while abstract become box do final macro override priv typeof
    unsized virtual yield
    """.split()
)
NOT_RAW = frozenset(("crate", "self", "Self", "super"))

# The std names the code uses bare, with the path that reaches them where a schema's struct or
# enum module of the same name hides them.
STD_PATHS = {
    "Option": "std::option::Option",
    "String": "std::string::String",
    "Vec": "std::vec::Vec",
    "str": "std::primitive::str",
    "bool": "std::primitive::bool",
    "i16": "std::primitive::i16",
    "i32": "std::primitive::i32",
    "i64": "std::primitive::i64",
    "f32": "std::primitive::f32",
    "u32": "std::primitive::u32",
    "usize": "std::primitive::usize",
}

FFI = "ffi_"


def file_name(schema: Schema) -> str:
    return f"{schema.component}_events.rs"


def ident(name: str) -> str:
    """A schema name as a Rust identifier."""
    if name in NOT_RAW:
        return name + "_"
    if name in KEYWORDS:
        return "r#" + name
    return name


def type_name(name: str) -> str:
    """zone_snapshot -> ZoneSnapshot."""
    return ident(camel(name))


def variant(value: str) -> str:
    """An enum value's name in CamelCase; one that would start with a digit, or be empty, takes
    a leading underscore, which CamelCase never gives otherwise."""
    text = camel(value)
    if not text or text[0].isdigit():
        text = "_" + (text or value)
    return ident(text)


def function_name(event: Struct) -> str:
    return f"report_{event.name}"


def holder_name(struct: Struct) -> str:
    return f"Owned{camel(struct.name)}"


def c_struct(schema: Schema, name: str) -> str:
    return f"{schema.component}_{name}"


def c_function(schema: Schema, event: Struct) -> str:
    return f"{schema.component}_report_{event.name}"


class _Names:
    """The std names this schema's own names hide at the top of the module."""

    def __init__(self, schema: Schema):
        hidden = {camel(s.name) for s in schema.types + schema.events}
        hidden |= {s.name for s in schema.types + schema.events if _enums(s)}
        self.hidden = hidden

    def std(self, name: str) -> str:
        return STD_PATHS[name] if name in self.hidden else name


def _enums(struct: Struct) -> List[Param]:
    return [p for p in struct.params if p.values]


def enum_path(owner: Struct, param: Param) -> str:
    return f"{ident(owner.name)}::{type_name(param.name)}"


def _element(names: _Names, owner: Struct, param: Param) -> str:
    if param.values:
        return enum_path(owner, param)
    if param.is_nested:
        return type_name(param.base)
    return names.std(SCALAR_RUST[param.base])


def field_type(names: _Names, owner: Struct, param: Param) -> str:
    element = _element(names, owner, param)
    if param.is_array:
        return f"{names.std('Vec')}<{element}>"
    if not param.required:
        return f"{names.std('Option')}<{element}>"
    return element


def argument_type(names: _Names, owner: Struct, param: Param) -> str:
    """A positional argument: strings as &str, arrays as slices, nested values by reference."""
    if param.base == "string" and not param.is_nested:
        element = f"&{names.std('str')}"
    else:
        element = _element(names, owner, param)
    if param.is_array:
        return f"&[{element}]"
    if param.is_nested and param.required:
        return f"&{element}"
    if not param.required:
        if param.is_nested:
            element = "&" + element
        return f"{names.std('Option')}<{element}>"
    return element


# --- layout, as rustfmt lays it out ----------------------------------------------------------


def _doc(text: str, indent: str, marker: str = "///") -> List[str]:
    if not text:
        return []
    lead = f"{indent}{marker} "
    words = text.split()
    lines: List[str] = []
    line = lead
    for word in words:
        if line != lead and len(line) + 1 + len(word) > COLUMNS:
            lines.append(line)
            line = lead
        line = line + word if line == lead else line + " " + word
    lines.append(line)
    return lines


def _call(head: str, args: List[str], tail: str, indent: str) -> List[str]:
    """`head(args)tail` on one line, or its arguments one a line."""
    joined = ", ".join(args)
    one = f"{indent}{head}({joined}){tail}"
    if len(one) <= COLUMNS and len(joined) <= CALL_WIDTH:
        return [one]
    inner = indent + "    "
    return [f"{indent}{head}("] + [f"{inner}{a}," for a in args] + [f"{indent}){tail}"]


def _signature(head: str, args: List[str], tail: str, indent: str) -> List[str]:
    """A function's signature: on one line where it fits, else its parameters one a line."""
    one = f"{indent}{head}({', '.join(args)}){tail}"
    if len(one) <= COLUMNS:
        return [one]
    inner = indent + "    "
    return [f"{indent}{head}("] + [f"{inner}{a}," for a in args] + [f"{indent}){tail}"]


def _literal(head: str, fields: List[str], tail: str, indent: str) -> List[str]:
    body = ", ".join(fields)
    one = f"{indent}{head} {{ {body} }}{tail}"
    if not fields:
        return [f"{indent}{head} {{}}{tail}"]
    if len(one) <= COLUMNS and len(body) <= STRUCT_LITERAL_WIDTH:
        return [one]
    inner = indent + "    "
    return [f"{indent}{head} {{"] + [f"{inner}{f}," for f in fields] + [f"{indent}}}{tail}"]


def _opening(head: str, indent: str) -> List[str]:
    """`head {`, the brace on a line of its own where the line would be too long."""
    one = f"{indent}{head} {{"
    return [one] if len(one) <= COLUMNS else [f"{indent}{head}", f"{indent}{{"]


def _typed(head: str, type_text: str, tail: str) -> List[str]:
    """`name: Type,`, the type on a line of its own where the line would be too long."""
    one = f"{head} {type_text}{tail}"
    if len(one) <= COLUMNS:
        return [one]
    indent = head[: len(head) - len(head.lstrip())]
    return [head, f"{indent}    {type_text}{tail}"]


def _assigned(head: str, value: str, tail: str) -> List[str]:
    """`head = value;`, the value on a line of its own where the line would be too long."""
    one = f"{head} = {value}{tail}"
    if len(one) <= COLUMNS:
        return [one]
    indent = head[: len(head) - len(head.lstrip())]
    return [f"{head} =", f"{indent}    {value}{tail}"]


# --- the public part ----------------------------------------------------------------------------


def _notes(owner: Struct, param: Param) -> str:
    return param_notes(param, f"{enum_path(owner, param)}", "None")


def _defaultable(schema: Schema) -> Dict[str, bool]:
    """Whether each struct can derive Default: an enum has no value to start from."""
    result: Dict[str, bool] = {}
    for struct in types_in_dependency_order(schema) + schema.events:
        result[struct.name] = all(
            not p.required or (not p.values and (not p.is_nested or result[p.base]))
            for p in struct.params
        )
    return result


def _derives(struct: Struct, defaultable: Dict[str, bool]) -> str:
    kinds = ["Clone", "Debug"]
    if defaultable[struct.name]:
        kinds.append("Default")
    kinds.append("PartialEq")
    return f"#[derive({', '.join(kinds)})]"


def _struct(names: _Names, struct: Struct, doc: str, defaultable: Dict[str, bool]) -> List[str]:
    lines = _doc(doc, "")
    lines.append(_derives(struct, defaultable))
    if not struct.params:
        return lines + [f"pub struct {type_name(struct.name)} {{}}"]
    lines += _opening(f"pub struct {type_name(struct.name)}", "")
    for param in struct.params:
        lines += _doc(_notes(struct, param), "    ")
        lines += _typed(f"    pub {ident(param.name)}:", field_type(names, struct, param), ",")
    return lines + ["}"]


def _enum_module(names: _Names, struct: Struct) -> List[str]:
    params = _enums(struct)
    if not params:
        return []
    lines = _doc(f"The values of the enum parameters of {struct.name}.", "")
    lines.append(f"pub mod {ident(struct.name)} {{")
    for index, param in enumerate(params):
        if index:
            lines.append("")
        lines += _doc(f"The values of {param.name}.", "    ")
        lines += [
            "    #[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]",
            "    #[repr(i32)]",
            f"    pub enum {type_name(param.name)} {{",
        ]
        for value, number in param.values.items():
            lines.append(f"        {variant(value)} = {number},")
        lines.append("    }")
    return lines + ["}", ""]


def _passed(names: _Names, param: Param) -> str:
    """What report(&self) passes for `param` to the positional function."""
    field = f"self.{ident(param.name)}"
    if param.is_array:
        if param.base == "string":
            return f"&{FFI}::strs(&{field})"
        return f"&{field}"
    if param.base == "string":
        return f"{field}.as_deref()" if not param.required else f"&{field}"
    if param.is_nested:
        return f"{field}.as_ref()" if not param.required else f"&{field}"
    return field


def _event(names: _Names, schema: Schema, event: Struct, defaultable) -> List[str]:
    doc = f"Event {event.name} ({event.id})."
    if event.description:
        doc += " " + struct_summary(event.description)
    lines = _struct(names, event, doc, defaultable)
    name = type_name(event.name)
    lines += [
        "",
        *_opening(f"impl {name}", ""),
        "    /// The event's id.",
        f"    pub const ID: {names.std('u32')} = {event.id};",
        "    /// The event's name in the schema.",
        *_assigned(f"    pub const NAME: &'static {names.std('str')}", f'"{event.name}"', ";"),
        "",
        "    /// Reports the event: the bytes the event device accepted, or the error of the "
        "report.",
        "    pub fn report(&self) -> std::io::Result<usize> {",
    ]
    lines += _call(function_name(event), [_passed(names, p) for p in event.params], "", " " * 8)
    lines += ["    }", "}", ""]
    lines += _positional(names, schema, event)
    return lines


def _converted(param: Param) -> Optional[str]:
    """How the positional function converts `param` for C, or None where C takes it as it is."""
    name = ident(param.name)
    if param.base == "string" and not param.is_nested:
        if param.is_array:
            return f"{FFI}::Texts::new({name}, {param.max_items})?"
        return f"{FFI}::Text::new({name})?" if param.required else f"{FFI}::Text::optional({name})?"
    if param.is_nested:
        holder = f"{FFI}::Each"
        if param.is_array:
            return f"{holder}::new({name}, {param.max_items})?"
        return f"{holder}::one({name})?" if param.required else f"{holder}::optional({name})?"
    return None


def _c_arguments(param: Param, value: str, converted: bool, prefix: str) -> List[str]:
    """The C arguments (or raw struct fields) for `param`, from `value`: the converted value
    where `converted`, else the Rust value itself, an argument (a slice for an array) or, with
    `self.` in front, a field (a Vec). `prefix` reaches ffi_'s helpers."""
    if converted:
        if param.is_array:
            return [f"{value}.pointer()", f"{value}.len()"]
        return [f"{value}.pointer()"]
    if param.is_array:
        slice = f"&{value}" if value.startswith("self.") else value
        return [f"{prefix}pointer({slice})", f"{value}.len()"]
    if param.values:
        if param.required:
            return [f"{value} as i32"]
        return [f"{prefix}optional({value}.as_ref()).cast()"]
    if not param.required:
        return [f"{prefix}optional({value}.as_ref())"]
    return [value]


def _positional(names: _Names, schema: Schema, event: Struct) -> List[str]:
    lines = _doc(f"Reports {event.name} from its parameters in declared order.", "")
    args = [f"{ident(p.name)}: {argument_type(names, event, p)}" for p in event.params]
    lines += _signature(f"pub fn {function_name(event)}", args, " -> std::io::Result<usize> {", "")
    c_args: List[str] = []
    for param in event.params:
        converted = _converted(param)
        if converted is not None:
            lines += _assigned(f"    let {ident(param.name)}", converted, ";")
        c_args += _c_arguments(param, ident(param.name), converted is not None, f"{FFI}::")
    lines += [
        "    // SAFETY: every pointer is null or points into the arguments or the values converted",
        "    // from them, which live until the call returns, and every count is its slice's.",
    ]
    call = _call(f"{FFI}::{c_function(schema, event)}", c_args, "", "")
    one = f"    let written = unsafe {{ {call[0]} }};"
    if len(call) == 1 and len(one) <= COLUMNS:
        lines.append(one)
    elif len(call) == 1 and len(f"        unsafe {{ {call[0]} }};") <= COLUMNS:
        lines += ["    let written =", f"        unsafe {{ {call[0]} }};"]
    else:
        lines.append("    let written = unsafe {")
        lines += _call(f"{FFI}::{c_function(schema, event)}", c_args, "", " " * 8)
        lines.append("    };")
    lines += [f"    {FFI}::result(written)", "}"]
    return lines


# --- ffi_: the C declarations and what converts values for them --------------------------------

HELPERS = {
    "Text": """\
/// A string as C reads it: NUL-terminated, or a null pointer for an optional one left out.
pub struct Text(Option<CString>);

impl Text {
@Text.new
    pub fn new(value: &str) -> io::Result<Self> {
        c_string(value).map(|text| Self(Some(text)))
    }

@Text.optional
    pub fn optional(value: Option<&str>) -> io::Result<Self> {
        value.map(c_string).transpose().map(Self)
    }

    pub fn pointer(&self) -> *const c_char {
        self.0.as_ref().map_or(ptr::null(), |text| text.as_ptr())
    }
}
""",
    "Texts": """\
/// An array of strings as C reads it, its elements past `max_items` dropped, as C drops them.
pub struct Texts {
    pointers: Vec<*const c_char>,
    _texts: Vec<CString>,
}

impl Texts {
    pub fn new<S: AsRef<str>>(values: &[S], max_items: usize) -> io::Result<Self> {
        let texts = values
            .iter()
            .take(max_items)
            .map(|value| c_string(value.as_ref()))
            .collect::<io::Result<Vec<_>>>()?;
        let pointers = texts.iter().map(|text| text.as_ptr()).collect();
        Ok(Self {
            pointers,
            _texts: texts,
        })
    }

    pub fn pointer(&self) -> *const *const c_char {
        pointer(&self.pointers)
    }

    pub fn len(&self) -> usize {
        self.pointers.len()
    }
}
""",
    "Each": """\
/// Values of a nested type converted for C, and the C structs that point into them and into
/// the values, in one array: none, one or at most `max_items`. The structs are valid while the
/// values they were made from are.
pub struct Each<V: Nested> {
    raw: Vec<V::Raw>,
    _owned: Vec<V::Owned>,
}

impl<V: Nested> Each<V> {
    pub fn new(values: &[V], max_items: usize) -> io::Result<Self> {
        let owned = values
            .iter()
            .take(max_items)
            .map(V::convert)
            .collect::<io::Result<Vec<_>>>()?;
        let raw = values
            .iter()
            .zip(&owned)
            .map(|(value, owned)| value.raw(owned))
            .collect();
        Ok(Self { raw, _owned: owned })
    }

@Each.one
    pub fn one(value: &V) -> io::Result<Self> {
        Self::new(std::slice::from_ref(value), 1)
    }

@Each.optional
    pub fn optional(value: Option<&V>) -> io::Result<Self> {
        match value {
            Some(value) => Self::new(std::slice::from_ref(value), 1),
            None => Self::new(&[], 1),
        }
    }

    pub fn pointer(&self) -> *const V::Raw {
        pointer(&self.raw)
    }

@Each.len
    pub fn len(&self) -> usize {
        self.raw.len()
    }
}
""",
    "Nested": """\
/// A nested type as C reads it: what its C struct points to, and the struct.
pub trait Nested {
    type Owned;
    type Raw: Copy;

    fn convert(&self) -> io::Result<Self::Owned>;

    /// The C struct, which points into `owned` and `self`.
    fn raw(&self, owned: &Self::Owned) -> Self::Raw;
}
""",
    "c_string": """\
/// A string with a NUL byte inside has no C form: it is refused, and nothing is reported.
fn c_string(value: &str) -> io::Result<CString> {
    CString::new(value).map_err(|_| {
        io::Error::new(
            io::ErrorKind::InvalidInput,
            "a string of the event holds a NUL byte",
        )
    })
}
""",
    "pointer": """\
/// The first element of `values`, or a null pointer for none, as C takes an empty array.
pub fn pointer<T>(values: &[T]) -> *const T {
    if values.is_empty() {
        ptr::null()
    } else {
        values.as_ptr()
    }
}
""",
    "strs": """\
/// The strings of `values` as the positional functions take them.
pub fn strs(values: &[String]) -> Vec<&str> {
    values.iter().map(|value| value.as_str()).collect()
}
""",
    "optional": """\
/// An optional scalar as C reads it: a pointer to the value, or a null pointer.
pub fn optional<T>(value: Option<&T>) -> *const T {
    value.map_or(ptr::null(), |value| value)
}
""",
    "result": """\
/// What the C function returned: the bytes the event device accepted, or -1 with errno set.
pub fn result(written: c_int) -> io::Result<usize> {
    usize::try_from(written).map_err(|_| io::Error::last_os_error())
}
""",
}


def _needs(schema: Schema) -> set:
    """The helpers, and the methods of them (`Type.method`), the code of `schema` calls."""
    events = schema.events
    params = [p for s in used_types(schema) + events for p in s.params]
    strings = [p for p in params if p.base == "string" and not p.is_nested]
    nested = [p for p in params if p.is_nested]
    needs = set()
    if any(p.required and not p.is_array for p in strings):
        needs |= {"Text", "Text.new"}
    if any(not p.required and not p.is_array for p in strings):
        needs |= {"Text", "Text.optional"}
    if any(p.is_array for p in strings):
        needs.add("Texts")
    if any(p.is_array for e in events for p in e.params if p.base == "string"):
        needs.add("strs")
    if nested:
        needs |= {"Each", "Nested"}
    for key, wanted in (
        ("Each.one", lambda p: p.required and not p.is_array),
        ("Each.optional", lambda p: not p.required and not p.is_array),
        ("Each.len", lambda p: p.is_array),
    ):
        if any(wanted(p) for p in nested):
            needs.add(key)
    if strings:
        needs.add("c_string")
    # Arrays reach C through pointer(): the scalar ones, and those of Texts and Each.
    if nested or any(p.is_array for p in params):
        needs.add("pointer")
    if any(by_pointer(p) for p in params):
        needs.add("optional")
    if events:
        needs.add("result")
    return needs


def _helper_lines(name: str, needs: set) -> List[str]:
    """A helper's code, without the methods marked `@Type.method` that the code never calls."""
    lines: List[str] = []
    skipping = False
    for line in HELPERS[name].rstrip("\n").split("\n"):
        if line.startswith("@"):
            skipping = line[1:] not in needs
            continue
        if skipping:
            if line == "" or line == "}":
                skipping = False
                if line == "}":
                    while lines and lines[-1] == "":
                        lines.pop()
                    lines.append(line)
            continue
        lines.append(line)
    return lines


def _used_helpers(schema: Schema) -> List[str]:
    needs = _needs(schema)
    lines: List[str] = []
    for name in HELPERS:
        if name in needs:
            lines += [("    " + line).rstrip() for line in _helper_lines(name, needs)]
            lines.append("")
    return lines


def _uses(name: str, code: str) -> bool:
    return re.search(rf"(?<![A-Za-z0-9_]){name}\b", code) is not None


def _c_field_type(schema: Schema, param: Param) -> List[str]:
    """The C struct's fields (or C parameters) for `param`, as `name: type`."""
    name = ident(param.name)
    if param.is_nested:
        element = f"*const {c_struct(schema, param.base)}"
    elif param.base == "string":
        element = "*const c_char"
    else:
        element = SCALAR_RUST[param.base]
    if param.is_array:
        # A pointer to the first element: a nested type's is the pointer to one value.
        pointer = element if param.is_nested else f"*const {element}"
        return [f"{name}: {pointer}", f"{param.name}_count: usize"]
    if by_pointer(param):
        element = f"*const {element}"
    return [f"{name}: {element}"]


def _raw_struct(schema: Schema, struct: Struct) -> List[str]:
    name = c_struct(schema, struct.name)
    lines = [
        f"    /// struct {name}.",
        "    #[repr(C)]",
        "    #[derive(Clone, Copy)]",
        "    #[allow(non_camel_case_types, dead_code)] // named as in C, and read by C alone",
        f"    pub struct {name} {{",
    ]
    for param in struct.params:
        lines += [f"        {field}," for field in _c_field_type(schema, param)]
    return lines + ["    }"]


def _holder(schema: Schema, struct: Struct) -> List[str]:
    """What the C struct of `struct` points to, converted from its Rust value, and how."""
    value = f"super::{type_name(struct.name)}"
    raw = c_struct(schema, struct.name)
    kept = [(p, _converted(p)) for p in struct.params if _converted(p) is not None]
    lines: List[str] = []
    owned = holder_name(struct) if kept else "()"
    if kept:
        lines += [f"    /// What {raw} points to, converted from {value}."]
        lines += _opening(f"pub struct {owned}", "    ")
        lines += [f"        {ident(p.name)}: {_kept_type(p)}," for p, _ in kept]
        lines += ["    }", ""]
    lines += _opening(f"impl Nested for {value}", "    ")
    lines += [
        f"        type Owned = {owned};",
        f"        type Raw = {raw};",
        "",
        f"        fn convert(&self) -> io::Result<{owned}> {{",
    ]
    if kept:
        fields = []
        for param, converted in kept:
            expression = converted.replace(f"{FFI}::", "").replace(
                f"({ident(param.name)}", f"({_borrowed(param)}", 1
            )
            fields.append(f"{ident(param.name)}: {expression}")
        lines += _literal(f"Ok({owned}", fields, ")", " " * 12)
    else:
        lines.append("            Ok(())")
    lines += ["        }", ""]
    owned_arg = "owned" if kept else "_owned"
    lines += _signature("        fn raw", ["&self", f"{owned_arg}: &{owned}"], f" -> {raw} {{", "")
    raw_fields: List[str] = []
    for param in struct.params:
        converted = _converted(param) is not None
        value_text = f"owned.{ident(param.name)}" if converted else f"self.{ident(param.name)}"
        field_names = [n.split(":")[0] for n in _c_field_type(schema, param)]
        for field, arg in zip(field_names, _c_arguments(param, value_text, converted, "")):
            raw_fields.append(f"{field}: {arg}")
    lines += _literal(raw, raw_fields, "", " " * 12)
    return lines + ["        }", "    }"]


def _borrowed(param: Param) -> str:
    field = f"self.{ident(param.name)}"
    if param.is_array:
        return f"&{field}"
    if param.is_nested:
        return f"&{field}" if param.required else f"{field}.as_ref()"
    return f"&{field}" if param.required else f"{field}.as_deref()"


def _kept_type(param: Param) -> str:
    if param.base == "string" and not param.is_nested:
        return "Texts" if param.is_array else "Text"
    return f"Each<super::{type_name(param.base)}>"


def _extern(schema: Schema, events: List[Struct]) -> List[str]:
    lines = ['    extern "C" {']
    for index, event in enumerate(events):
        if index:
            lines.append("")
        args = [field for p in event.params for field in _c_field_type(schema, p)]
        lines += _signature(f"pub fn {c_function(schema, event)}", args, " -> c_int;", " " * 8)
    return lines + ["    }"]


def _ffi(schema: Schema) -> List[str]:
    types = used_types(schema)
    body: List[str] = []
    for struct in types:
        body += _raw_struct(schema, struct) + [""]
    if schema.events:
        body += _extern(schema, schema.events) + [""]
    for struct in types:
        body += _holder(schema, struct) + [""]
    helpers = _used_helpers(schema)
    uses = []
    code = "\n".join(body + helpers)
    if _uses("CString", code):
        uses.append("    use std::ffi::CString;")
    if _uses("io", code):
        uses.append("    use std::io;")
    raw = [n for n in ("c_char", "c_int") if _uses(n, code)]
    if raw:
        uses.append(
            f"    use std::os::raw::{raw[0]};"
            if len(raw) == 1
            else f"    use std::os::raw::{{{', '.join(raw)}}};"
        )
    if _uses("ptr", code):
        uses.append("    use std::ptr;")
    lines = [
        "/// The C functions of the events, and what converts Rust values for them.",
        f"mod {FFI} {{",
    ]
    lines += uses + [""] + body + helpers
    while lines[-1] == "":
        lines.pop()
    return lines + ["}"]


CONVENTIONS = [
    "Typed report functions for the declared events of one component, over the generated C "
    "functions, which the crate's build links with libvantrel. Include it as a module:",
    '    mod thermal { include!(concat!(env!("OUT_DIR"), "/thermal_events.rs")); }',
    "Each report returns the bytes the event device accepted, or the io::Error of the errno the "
    "report failed with. Strings and arrays over their limits are cut to them as C cuts them; an "
    "empty array or None leaves the parameter out. A string with a NUL byte inside is refused "
    "with ErrorKind::InvalidInput, and nothing is reported.",
]


def _conventions(schema: Schema) -> List[str]:
    lines: List[str] = []
    for paragraph in CONVENTIONS:
        if paragraph.startswith("    "):
            lines.append("//" + paragraph.replace("thermal", schema.component))
        else:
            if lines:
                lines.append("//")
            lines += _doc(paragraph, "", "//")
    return lines


def emit(schema: Schema) -> str:
    names = _Names(schema)
    defaultable = _defaultable(schema)
    lines = [f"// {generated_from(schema.path)}", "//"]
    lines += _conventions(schema)
    lines.append("")
    top: List[str] = []
    for struct in types_in_dependency_order(schema):
        top += _struct(names, struct, struct_summary(struct.description), defaultable) + [""]
        top += _enum_module(names, struct)
    for event in schema.events:
        top += _enum_module(names, event)
        top += _event(names, schema, event, defaultable) + [""]
    lines += top + _ffi(schema)
    return "\n".join(lines) + "\n"
