/* vantrel-format-demo: reports events through the C format-string entry point, as a C service
 * would, and prints each call with its result. The library's WARN and ERROR lines go to
 * standard error. Exits 0 when every call gave the result the format calls for. */

#include <android/log.h>
#include <stdio.h>
#include <vantrel/send_event.h>

static int failures = 0;

/* Prints the call as written and its result; counts a result that is not as expected. */
static void show(const char* call, int result, int refused) {
  printf("%s = %d\n", call, result);
  fflush(stdout); /* in order with the library's lines on standard error */
  if ((result < 0) != refused) ++failures;
}

#define REPORTED(call) show(#call, call, 0)
#define REFUSED(call) show(#call, call, 1)

int main(void) {
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_WARN);

  REPORTED(sendEventVantrelF(1003, "%s%s%s%d", "reason", "boot", "attempt", 2));
  /* Text between conversions is skipped; %u stores the low 16 bits, %f a float. */
  REPORTED(sendEventVantrelF(1004, "level=%s%u ratio=%s%f", "level", 40000, "ratio", 0.125));
  /* A value without a key breaks the format: one WARN line, nothing reported. */
  REFUSED(sendEventVantrelF(1005, "%d", 5));
  return failures == 0 ? 0 : 1;
}
