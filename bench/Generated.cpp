/*
 * Pairs the generated report function of each of three thermal events with a hand-written twin
 * that fills an android::ZoEvent field by field and reports it. generatedPairs() wraps both sides
 * in callables without arguments, so a caller can run them alike. A value changed in one lambda
 * must change in its partner too, or the pair compares different events.
 */
#include "Generated.h"

#include <vantrel/ZoEvent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "thermal_events.h"
#include "thermal_events.hpp"

namespace vantrel_bench {

namespace {

// The hand-written sides take their values as arguments, not inlined constants, as the
// generated functions do, so that neither side gains from constant folding.

__attribute__((noinline)) int handThrottleStarted(int32_t cause, int16_t level, int32_t tempMc,
                                                  const char* sensor, bool userVisible) {
  android::ZoEvent event(1200101);
  event.putInt("cause", cause).putShort("level", level).putInt("temp_mc", tempMc);
  if (sensor != nullptr) event.putString("sensor", sensor);
  event.putBool("user_visible", userVisible);
  return event.report();
}

// A null pointer leaves its key out of the event, so a zero or false that is present stays
// distinct from an absent value.
__attribute__((noinline)) int handThrottleStopped(int64_t durationMs, const int32_t* peakTempMc,
                                                  const float* peakLoad, const bool* recovered) {
  android::ZoEvent event(1200102);
  event.putLong("duration_ms", durationMs);
  if (peakTempMc != nullptr) event.putInt("peak_temp_mc", *peakTempMc);
  if (peakLoad != nullptr) event.putFloat("peak_load", *peakLoad);
  if (recovered != nullptr) event.putBool("recovered", *recovered);
  return event.report();
}

// An empty optional omits the fault key. The string is taken by value, so building it from the
// lambda's literal counts towards each call.
__attribute__((noinline)) int handFanState(int16_t fan, float rpm, int32_t mode,
                                           std::optional<std::string> fault) {
  android::ZoEvent event(1200103);
  event.putShort("fan", fan).putFloat("rpm", rpm).putInt("mode", mode);
  if (fault) event.putString("fault", *fault);
  return event.report();
}

// Both throttle_stopped functions take these by address, which a literal lacks; at namespace scope
// the lambdas reach them without a capture.
const int32_t kPeak = 91000;
const float kLoad = 0.875F;
const bool kRecovered = true;

}  // namespace

const std::vector<GeneratedPair>& generatedPairs() {
  // Built on the first call and kept, so the returned reference stays valid between calls.
  static const std::vector<GeneratedPair> pairs = {
      {"C throttle_started",
       [] { return handThrottleStarted(1, 2, 78500, "cpu0-big-cluster", false); },
       [] {
         return thermal_report_throttle_started(THERMAL_THROTTLE_STARTED_CAUSE_TEMPERATURE, 2,
                                                78500, "cpu0-big-cluster", false);
       }},
      {"C throttle_stopped", [] { return handThrottleStopped(5000, &kPeak, &kLoad, &kRecovered); },
       [] { return thermal_report_throttle_stopped(5000, &kPeak, &kLoad, &kRecovered); }},
      {"C++ fan_state",
       [] { return handFanState(3, 2400.5F, 2, std::string("bearing noise on fan 3")); },
       [] {
         return thermal::reportFanState(3, 2400.5F, thermal::FanState::Mode::kFault,
                                        std::string("bearing noise on fan 3"));
       }},
  };
  return pairs;
}

}  // namespace vantrel_bench
