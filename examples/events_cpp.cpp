// Reports two declared events from C++ through the code generated from events/thermal.toml
// (vantrel_add_events in CMakeLists.txt): a filled struct, and a positional call. Prints each
// report's result.

#include <cstdio>
#include <optional>

#include "thermal_events.hpp"

int main() {
  thermal::ThrottleStarted started;
  started.cause = thermal::ThrottleStarted::Cause::kSkin;
  started.level = 5;
  started.temp_mc = 80125;
  started.user_visible = true;
  const int fromStruct = started.report();

  const int positional =
      thermal::reportFanState(1, 0.5F, thermal::FanState::Mode::kAuto, std::nullopt);

  std::printf("ThrottleStarted::report %d\n", fromStruct);
  std::printf("thermal::reportFanState %d\n", positional);
  return fromStruct > 0 && positional > 0 ? 0 : 1;
}
