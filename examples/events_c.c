/* Reports two declared events from C through the functions generated from events/thermal.toml
 * (vantrel_add_events in CMakeLists.txt). Prints each call's result. */

#include <stdio.h>

#include "thermal_events.h"

int main(void) {
  const int started = thermal_report_throttle_started(THERMAL_THROTTLE_STARTED_CAUSE_TEMPERATURE, 2,
                                                      78500, "cpu0", false);
  const bool recovered = true;
  const int stopped = thermal_report_throttle_stopped(30000, NULL, NULL, &recovered);
  printf("thermal_report_throttle_started %d\n", started);
  printf("thermal_report_throttle_stopped %d\n", stopped);
  return started > 0 && stopped > 0 ? 0 : 1;
}
