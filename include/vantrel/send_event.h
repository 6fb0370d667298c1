#ifndef VANTREL_SEND_EVENT_H
#define VANTREL_SEND_EVENT_H

/*
 * Reporting events from C (and from C++ without the object interface).
 *
 * Conventions:
 *  1. Strings are NUL-terminated byte strings; they are copied before use and never kept.
 *  2. Every call returns the number of bytes the event device accepted, or -1 with errno set:
 *     EINVAL for refused text or a broken format (null pointers included), ENOMEM when memory
 *     ran out, and the failed open's or write's own errno when the device failed. The log
 *     lines say more (tags "Vantrel" and "ZoEvent").
 *  3. The format language of sendEventVantrelF is not printf's and the compiler cannot check
 *     it: "%s" takes a key, and the next conversion takes its value ("%s" string, "%d" int,
 *     "%u" int stored as a signed 16-bit value, "%f" double stored as float). There are no
 *     flags, widths or length modifiers; other bytes are ignored.
 *  4. No call throws, aborts or keeps state; calls on several threads are independent. A
 *     cancelled thread is unwound through a call and ends as cancelled, the call's event freed.
 *     The device is opened close-on-exec and closed before the call returns.
 *
 * Usage:
 *   sendEventVantrel(1001, "{\"reason\":\"boot\"}");
 *   sendEventVantrelF(1002, "%s%d%s%s", "attempt", 2, "reason", "boot");
 */

#include <stdarg.h>

#ifndef VANTREL_EXPORT
#define VANTREL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Reports an event with `eventId` and the JSON object text `json`. Text that does not parse or
 * is no object, and a null `json`, give -1 with an ERROR line and report nothing. */
VANTREL_EXPORT int sendEventVantrel(int eventId, const char* json);

/* Reports an event whose parameters follow `format` as alternating keys and values (see 3.
 * above). Keys are cut to 32 bytes, strings to 128 (keeping whole UTF-8 characters, as the
 * setters cut), and at most 257 pairs are kept. A broken format, or a null format, key or
 * string value, gives -1 with one WARN line and reports nothing; no argument after the fault is
 * read. */
VANTREL_EXPORT int sendEventVantrelF(int eventId, const char* format, ...);

/* sendEventVantrelF with its arguments as a va_list, for callers' own variadic wrappers. `args`
 * is read and left for the caller to va_end. */
VANTREL_EXPORT int sendEventVantrelV(int eventId, const char* format, va_list args);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_SEND_EVENT_H */
