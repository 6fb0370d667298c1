"""How the generated code writes its numbers, so that each keeps the type it stands for."""

INT32_MIN = -(2**31)


def event_id(number: int) -> str:
    """An id, unsigned 32-bit: past INT32_MAX an unsuffixed literal would be a long instead."""
    return f"{number}U" if number >= 2**31 else str(number)


def enum_value(number: int) -> str:
    """An int32_t enum value. The literal 2147483648 is no int, so its negation is no int
    either: INT32_MIN is written as <stdint.h> writes it."""
    return "-2147483647 - 1" if number == INT32_MIN else str(number)


def enum_macro_value(number: int) -> str:
    """An enum value as the replacement of a #define: a negative one in parentheses, so that it
    stays one operand wherever the macro is used."""
    text = enum_value(number)
    return f"({text})" if number < 0 else text
