"""What a parameter's comment says: its description, unit and limits, from the schema."""

from typing import List

from .model import Param


def _sentence(text: str) -> str:
    text = text.strip()
    if text and text[-1] not in ".!?":
        text += "."
    return text


def param_notes(param: Param, enum_hint: str, absent: str) -> str:
    """`enum_hint` names the enum's constants; `absent` says how an optional value is left out."""
    parts: List[str] = [_sentence(param.description)] if param.description else []
    if param.unit:
        parts.append(f"In {param.unit}.")
    if param.values:
        parts.append(f"One of {enum_hint}.")
    if param.is_array:
        limit = f"At most {param.max_items} items"
        if param.max_bytes is not None:
            limit += f" of at most {param.max_bytes} bytes"
        parts.append(limit + ".")
    elif param.max_bytes is not None:
        parts.append(f"At most {param.max_bytes} bytes.")
    if not param.required and not param.is_array:
        parts.append(f"Optional: {absent} leaves it out.")
    return " ".join(parts)


def struct_summary(text: str) -> str:
    return _sentence(text)
