/* Reports three events from C: from JSON text, from a format string, and through a variadic
 * wrapper of the caller's own. Prints each call's result. */

#include <stdarg.h>
#include <stdio.h>
#include <vantrel/send_event.h>

/* A caller's own variadic helper hands its arguments on with the va_list twin. */
static int reportTagged(int eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = sendEventVantrelV(eventId, format, args);
  va_end(args);
  return written;
}

int main(void) {
  const int fromJson = sendEventVantrel(7001, "{\"source\":\"example-c\"}");
  const int fromFormat = sendEventVantrelF(7002, "%s%d%s%s", "attempt", 2, "source", "example-c");
  const int fromWrapper = reportTagged(7003, "%s%u", "retries", 3);
  printf("sendEventVantrel %d\n", fromJson);
  printf("sendEventVantrelF %d\n", fromFormat);
  printf("sendEventVantrelV %d\n", fromWrapper);
  return fromJson > 0 && fromFormat > 0 && fromWrapper > 0 ? 0 : 1;
}
