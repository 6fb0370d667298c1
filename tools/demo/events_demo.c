/* vantrel-events-demo: reports declared events of examples/events/thermal.toml through their
 * generated C functions, as a thermal service would. Prints each call with its result; exits 0
 * when every call was reported. */

#include <stdio.h>

#include "thermal_events.h"

static int failures = 0;

static void show(const char* call, int result) {
  printf("%s = %d\n", call, result);
  fflush(stdout);
  if (result < 0) ++failures;
}

#define REPORTED(call) show(#call, call)

int main(void) {
  REPORTED(thermal_report_throttle_started(THERMAL_THROTTLE_STARTED_CAUSE_SKIN, 3, 81250,
                                           "skin-therm", true));
  REPORTED(thermal_report_fan_state(1, 950.0f, THERMAL_FAN_STATE_MODE_AUTO, NULL));
  return failures == 0 ? 0 : 1;
}
