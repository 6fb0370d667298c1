#pragma once

// The format mini-language of sendEventVantrelF: one forward pass over the format that takes a
// key for each "%s" and, for the conversion after it, the key's value.

#include <stdarg.h>

#include "vantrel/ZoEvent.h"

namespace android::vantrel_internal {

// Stores every key/value pair of `format` into `event` through the single-value setters, reading
// `args` strictly in format order. Returns false after one WARN line under "Vantrel" when the
// format breaks the language or a pointer it reads is null; no byte or argument after the fault
// is read.
bool fillFromFormat(ZoEvent& event, const char* format, va_list* args);

}  // namespace android::vantrel_internal
