/* Compiled as C: the C header must serve C callers as they are. */
#include "send_event_c.h"

#include <stdarg.h>

#include "vantrel/send_event.h"

int c_send_json(int eventId, const char* json) {
  return sendEventVantrel(eventId, json);
}

int c_send_typical(int eventId) {
  short small = 7;
  float ratio = 0.25f;
  return sendEventVantrelF(eventId, "%s=%s %s=%d %s=%u %s=%f", "name", "c caller", "count", 3,
                           "small", small, "ratio", ratio);
}

int c_send_formatted_v(int eventId, const char* format, ...) {
  va_list args;
  int result;
  va_start(args, format);
  result = sendEventVantrelV(eventId, format, args);
  va_end(args);
  return result;
}
