// The example schema's events as the tests report them: each as hand-written setter calls and
// through its generated C function, C++ struct and C++ positional function.

#include "gen/ThermalRoundTrips.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gen/thermal_c_calls.h"
#include "thermal_events.hpp"

namespace vantrel_test {

using android::ZoEvent;

// --- The hand-written calls, with every cut already applied by hand ---------------------------

namespace {

// The id 0 doesn't reach the record, since a nested event contributes its parameter list alone.
// Without a value for stale the key is left out altogether, which differs from writing false.
ZoEvent reading(const std::string& sensor, int temp, std::optional<bool> stale = std::nullopt) {
  ZoEvent event(0);
  event.putString("sensor", sensor).putInt("temp_mc", temp);
  if (stale) event.putBool("stale", *stale);
  return event;
}

ZoEvent zone(const std::string& name, ZoEvent hottest, std::vector<ZoEvent> readings) {
  ZoEvent event(0);
  event.putString("name", name).putZoEvent("hottest", hottest).putZoEvent("readings", readings);
  return event;
}

}  // namespace

// The cause is given as the plain number 3, which the C++ calls below write as Cause::kSkin; a
// change to that constant's value would make the records differ.
ZoEvent handThrottleStarted() {
  ZoEvent event(1200101);
  event.putInt("cause", 3).putShort("level", 4).putInt("temp_mc", 81250);
  event.putString("sensor", "skin-therm").putBool("user_visible", true);
  return event;
}

ZoEvent handThrottleStoppedFull() {
  ZoEvent event(1200102);
  // 5000000000 doesn't fit in 32 bits, so a route that narrowed the duration would write another
  // number.
  event.putLong("duration_ms", 5000000000LL).putInt("peak_temp_mc", -40000);
  event.putFloat("peak_load", 0.75F).putBool("recovered", false);
  return event;
}

// Same id as the full variant, but with the duration alone: members left unset must add no keys.
ZoEvent handThrottleStoppedBare() {
  ZoEvent event(1200102);
  event.putLong("duration_ms", 12);
  return event;
}

ZoEvent handFanState() {
  ZoEvent event(1200103);
  // Mode 2 is what the C++ calls name Mode::kFault.
  event.putShort("fan", -2).putFloat("rpm", 1500.5F).putInt("mode", 2);
  event.putString("fault", "bearing noise");
  return event;
}

// Holds the values as they must look after cutting, while cppZoneSnapshot() passes the longer
// input. The sensor name is 32 bytes here and 34 there, the first zone name 24 and 30, the first
// entry of sensor_names 16 and 21. Of the lists, 8 readings stand for 9, 10 sensor names for 11, 4
// fan levels for 6 and 8 loads for 9. Change either function and the other has to follow.
ZoEvent handZoneSnapshot() {
  const ZoEvent cpu = reading("cpu-big-cluster-sensor-number-00", 95125, true);
  std::vector<ZoEvent> readings;
  for (int i = 0; i < 8; ++i) readings.push_back(reading("r" + std::to_string(i), i + 1));
  std::vector<ZoEvent> zones{zone("soc-zone-with-a-very-lon", cpu, readings),
                             zone("skin", cpu, {})};
  ZoEvent event(1200104);
  event.putZoEvent("hottest", zones[1]).putZoEvent("zones", zones);
  event.putString("sensor_names", std::vector<std::string>{"a-sensor-name-ov", "b", "c", "d", "e",
                                                           "f", "g", "h", "i", "j"});
  event.putShort("fan_levels", std::vector<int16_t>{1, 2, 3, 4});
  // The lowest int is written as a subtraction because 2147483648 doesn't fit in an int, so
  // negating that literal would give a wider type.
  event.putInt("samples_mc", std::vector<int>{-2147483647 - 1, 0, 2147483647});
  event.putLong("uptimes_ms", std::vector<int64_t>{INT64_MIN, INT64_MAX});
  event.putFloat("loads", std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F, 0.8F});
  return event;
}

namespace {

// 130 bytes long. The hand-written call and both C++ calls pass it whole, so whatever shortening
// happens on the way has to give the same text by each route.
const std::string kLongReason =
    "0123456789012345678901234567890123456789012345678901234567890123"
    "0123456789012345678901234567890123456789012345678901234567890123xy";

}  // namespace

ZoEvent handShutdownRequested() {
  ZoEvent event(1200105);
  event.putString("reason", kLongReason).putLong("battery_temp_mc", 61000);
  const ZoEvent hot = reading("battery", 61000);
  // The same reading serves as the hottest and as the only list entry, matching cppBatteryZone().
  ZoEvent last = zone("battery", hot, {hot});
  event.putZoEvent("last_zone", last);
  return event;
}

// --- The same events through the generated C++ structs and positional functions -------------

namespace {

// An empty stale stays empty in the struct, the counterpart of the key that reading() skips.
thermal::Reading cppReading(std::string sensor, int32_t temp, std::optional<bool> stale = {}) {
  thermal::Reading value;
  value.sensor = std::move(sensor);
  value.temp_mc = temp;
  value.stale = stale;
  return value;
}

thermal::Zone cppZone(std::string name, thermal::Reading hottest,
                      std::vector<thermal::Reading> readings) {
  thermal::Zone value;
  value.name = std::move(name);
  value.hottest = std::move(hottest);
  value.readings = std::move(readings);
  return value;
}

// Goes past the limits on purpose: the generated code has to cut these names and lists down to
// what handZoneSnapshot() spells out.
thermal::ZoneSnapshot cppZoneSnapshot() {
  const thermal::Reading cpu = cppReading("cpu-big-cluster-sensor-number-0001", 95125, true);
  std::vector<thermal::Reading> readings;
  // Nine readings, r0 to r8 with temperatures 1 to 9; the record may keep the first eight, so r8
  // must vanish.
  for (int i = 0; i < 9; ++i) readings.push_back(cppReading("r" + std::to_string(i), i + 1));
  thermal::ZoneSnapshot value;
  value.zones = {cppZone("soc-zone-with-a-very-long-name", cpu, readings),
                 cppZone("skin", cpu, {})};
  // Copies the "skin" zone, so the list has to be filled first. The hand-written event takes its
  // own zones[1] in the same way.
  value.hottest = value.zones[1];
  value.sensor_names = {"a-sensor-name-over-16", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  value.fan_levels = {1, 2, 3, 4, 5, 6};
  value.samples_mc = {-2147483647 - 1, 0, 2147483647};
  value.uptimes_ms = {INT64_MIN, INT64_MAX};
  value.loads = {0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F, 0.8F, 0.9F};
  return value;
}

thermal::Zone cppBatteryZone() {
  const thermal::Reading hot = cppReading("battery", 61000);
  return cppZone("battery", hot, {hot});
}

}  // namespace

void PrintTo(const RoundTrip& r, std::ostream* os) {
  *os << r.name;
}

// Each row pairs the hand-written event with three generated routes: C, C++ struct and C++
// positional. The rows hold functions, not finished events, because an event is stamped when
// constructed and a test must be able to fix the clock first. The name also becomes part of a
// test's name, so it has to be unique and made of letters, digits or underscores. A new event
// needs its hand-written form and all three calls.
const std::vector<RoundTrip> kThermalRoundTrips = {
    {"ThrottleStarted", "thermal_throttle_started.schema.json", handThrottleStarted,
     c_throttle_started,
     [] {
       thermal::ThrottleStarted event;
       event.cause = thermal::ThrottleStarted::Cause::kSkin;
       event.level = 4;
       event.temp_mc = 81250;
       event.sensor = "skin-therm";
       event.user_visible = true;
       return event.report();
     },
     [] {
       return thermal::reportThrottleStarted(thermal::ThrottleStarted::Cause::kSkin, 4, 81250,
                                             "skin-therm", true);
     }},
    {"ThrottleStoppedFull", "thermal_throttle_stopped.schema.json", handThrottleStoppedFull,
     c_throttle_stopped_full,
     [] {
       thermal::ThrottleStopped event;
       event.duration_ms = 5000000000LL;
       event.peak_temp_mc = -40000;
       event.peak_load = 0.75F;
       event.recovered = false;
       return event.report();
     },
     [] { return thermal::reportThrottleStopped(5000000000LL, -40000, 0.75F, false); }},
    {"ThrottleStoppedBare", "thermal_throttle_stopped.schema.json", handThrottleStoppedBare,
     c_throttle_stopped_bare,
     [] {
       // Three members stay unset here; the positional call says the same with {} in their places.
       thermal::ThrottleStopped event;
       event.duration_ms = 12;
       return event.report();
     },
     [] { return thermal::reportThrottleStopped(12, {}, {}, {}); }},
    {"FanState", "thermal_fan_state.schema.json", handFanState, c_fan_state,
     [] {
       thermal::FanState event;
       event.fan = -2;
       event.rpm = 1500.5F;
       event.mode = thermal::FanState::Mode::kFault;
       event.fault = "bearing noise";
       return event.report();
     },
     [] {
       return thermal::reportFanState(-2, 1500.5F, thermal::FanState::Mode::kFault,
                                      "bearing noise");
     }},
    {"ZoneSnapshot", "thermal_zone_snapshot.schema.json", handZoneSnapshot, c_zone_snapshot,
     [] { return cppZoneSnapshot().report(); },
     [] {
       // A named local keeps the members alive for the whole call, whether the function takes them
       // by value or by reference.
       thermal::ZoneSnapshot v = cppZoneSnapshot();
       return thermal::reportZoneSnapshot(v.hottest, v.zones, v.sensor_names, v.fan_levels,
                                          v.samples_mc, v.uptimes_ms, v.loads);
     }},
    {"ShutdownRequested", "thermal_shutdown_requested.schema.json", handShutdownRequested,
     c_shutdown_requested,
     [] {
       // One optional member is left unset, as in the hand-written event; it is the third
       // argument, {}, of the positional call.
       thermal::ShutdownRequested event;
       event.reason = kLongReason;
       event.battery_temp_mc = 61000;
       event.last_zone = cppBatteryZone();
       return event.report();
     },
     [] { return thermal::reportShutdownRequested(kLongReason, 61000, {}, cppBatteryZone()); }},
};

}  // namespace vantrel_test
