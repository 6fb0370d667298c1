#pragma once

// Calls into the C entry points made from a translation unit compiled as C.

#ifdef __cplusplus
extern "C" {
#endif

int c_send_json(int eventId, const char* json);
// "name", "count", "small" and "ratio" from C values (a short and a float, promoted by the call).
int c_send_typical(int eventId);
// A caller's own variadic wrapper over the va_list form.
int c_send_formatted_v(int eventId, const char* format, ...);

#ifdef __cplusplus
}
#endif
