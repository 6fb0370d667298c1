#pragma once

// Reports of the example's events through their generated C functions, made from a translation
// unit compiled as C. Each call matches one hand-written event of GeneratedEvents_test.cpp.

#ifdef __cplusplus
extern "C" {
#endif

int c_throttle_started(void);
int c_throttle_stopped_full(void);
int c_throttle_stopped_bare(void);
int c_fan_state(void);
int c_zone_snapshot(void);
int c_shutdown_requested(void);

// Calls that break a declaration's contract: each must give -1 and report nothing.
int c_null_required_string(void);
int c_null_required_nested(void);
int c_null_array_with_count(void);
int c_null_string_in_array(void);
int c_null_string_in_nested(void);

#ifdef __cplusplus
}
#endif
