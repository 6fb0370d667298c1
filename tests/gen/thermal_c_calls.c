/*
 * Each function builds its arguments from fixed local values, makes one call to a generated
 * thermal_report function and hands back the result unchanged, leaving the checks to its caller.
 * Nested structs, arrays and optional values are passed by address from the stack, so they last
 * only until the function returns. The first six report complete events; the last five each have a
 * NULL where a value is needed.
 */
#include "thermal_c_calls.h"

#include <stddef.h>

#include "thermal_events.h"

int c_throttle_started(void) {
  return thermal_report_throttle_started(THERMAL_THROTTLE_STARTED_CAUSE_SKIN, 4, 81250,
                                         "skin-therm", true);
}

int c_throttle_stopped_full(void) {
  /* Optional values go by pointer, so a false or negative one is still given, while NULL leaves it
     out. */
  const int32_t peak = -40000;
  const float load = 0.75f;
  const bool recovered = false;
  return thermal_report_throttle_stopped(5000000000LL, &peak, &load, &recovered);
}

int c_throttle_stopped_bare(void) {
  return thermal_report_throttle_stopped(12, NULL, NULL, NULL);
}

int c_fan_state(void) {
  return thermal_report_fan_state(-2, 1500.5f, THERMAL_FAN_STATE_MODE_FAULT, "bearing noise");
}

/* Limits below the library's are cut here: the zone name (24 bytes), the sensor names (16 bytes,
 * 10 items), the readings (8 items), the fan levels (4 items) and the loads (8 items). */
int c_zone_snapshot(void) {
  const bool stale = true;
  const struct thermal_reading cpu = {"cpu-big-cluster-sensor-number-0001", 95125, &stale};
  /* Nine readings against a limit of eight: r8 is the one too many. */
  const struct thermal_reading readings[9] = {{"r0", 1, NULL}, {"r1", 2, NULL}, {"r2", 3, NULL},
                                              {"r3", 4, NULL}, {"r4", 5, NULL}, {"r5", 6, NULL},
                                              {"r6", 7, NULL}, {"r7", 8, NULL}, {"r8", 9, NULL}};
  const struct thermal_zone zones[2] = {
      {"soc-zone-with-a-very-long-name", &cpu, readings, 9},
      {"skin", &cpu, NULL, 0},
  };
  /* The first name has 21 bytes against a limit of 16, and there are eleven names against a limit
     of ten. */
  const char* const names[11] = {
      "a-sensor-name-over-16", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  const int16_t fans[6] = {1, 2, 3, 4, 5, 6};
  /* The lowest value is a subtraction because 2147483648 does not fit an int before the minus
     applies. */
  const int32_t samples[3] = {-2147483647 - 1, 0, 2147483647};
  const int64_t uptimes[2] = {-9223372036854775807LL - 1, 9223372036854775807LL};
  const float loads[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  return thermal_report_zone_snapshot(&zones[1], zones, 2, names, 11, fans, 6, samples, 3, uptimes,
                                      2, loads, 9);
}

int c_shutdown_requested(void) {
  const int64_t battery = 61000;
  const struct thermal_reading hot = {"battery", 61000, NULL};
  const struct thermal_zone zone = {"battery", &hot, &hot, 1};
  /* 130 bytes: the library cuts it to 128. */
  return thermal_report_shutdown_requested(
      "0123456789012345678901234567890123456789012345678901234567890123"
      "0123456789012345678901234567890123456789012345678901234567890123xy",
      &battery, NULL, &zone);
}

int c_null_required_string(void) {
  return thermal_report_shutdown_requested(NULL, NULL, NULL, NULL);
}

int c_null_required_nested(void) {
  return thermal_report_zone_snapshot(NULL, NULL, 0, NULL, 0, NULL, 0, NULL, 0, NULL, 0, NULL, 0);
}

/* The zone is complete, so the count of 3 with a NULL samples array is the only breach. */
int c_null_array_with_count(void) {
  const struct thermal_reading hot = {"cpu", 1, NULL};
  const struct thermal_zone zone = {"soc", &hot, NULL, 0};
  return thermal_report_zone_snapshot(&zone, NULL, 0, NULL, 0, NULL, 0, NULL, 3, NULL, 0, NULL, 0);
}

int c_null_string_in_array(void) {
  const struct thermal_reading hot = {"cpu", 1, NULL};
  const struct thermal_zone zone = {"soc", &hot, NULL, 0};
  const char* const names[2] = {"a", NULL};
  return thermal_report_zone_snapshot(&zone, NULL, 0, names, 2, NULL, 0, NULL, 0, NULL, 0, NULL, 0);
}

/* The NULL sits two levels down, in the name of the reading that the zone points to. */
int c_null_string_in_nested(void) {
  const struct thermal_reading hot = {NULL, 1, NULL};
  const struct thermal_zone zone = {"soc", &hot, NULL, 0};
  return thermal_report_shutdown_requested("hot", NULL, NULL, &zone);
}
