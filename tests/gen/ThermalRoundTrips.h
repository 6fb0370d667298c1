#pragma once

// The example schema's events (examples/events/thermal.toml) as the tests report them: each as
// hand-written setter calls, with every cut already applied by hand, and through its generated C
// function, C++ struct and C++ positional function, all four writing the same record.

#include <functional>
#include <ostream>
#include <vector>

#include "vantrel/ZoEvent.h"

namespace vantrel_test {

struct RoundTrip {
  const char* name;
  const char* schema;  // the event's generated JSON Schema
  std::function<android::ZoEvent()> hand;
  std::function<int()> c;
  std::function<int()> cppStruct;
  std::function<int()> cppPositional;
};

void PrintTo(const RoundTrip& r, std::ostream* os);

// One of each event the example declares, throttle_stopped with and without its optional values.
extern const std::vector<RoundTrip> kThermalRoundTrips;

// The hand-written events of kThermalRoundTrips, for variations on them.
android::ZoEvent handThrottleStarted();
android::ZoEvent handThrottleStoppedFull();
android::ZoEvent handThrottleStoppedBare();
android::ZoEvent handFanState();
android::ZoEvent handZoneSnapshot();
android::ZoEvent handShutdownRequested();

}  // namespace vantrel_test
