// Reports two events from C++: one call with JSON text, and an event built key by key.
// Prints each report's result.

#include <vantrel/Vantrel.h>
#include <vantrel/ZoEvent.h>

#include <cstdio>

int main() {
  const int oneCall = android::Vantrel::sendEvent(7101, R"({"source":"example-cpp"})");

  android::ZoEvent event(7102);
  event.putString("source", "example-cpp").putInt("attempt", 2).putBool("cold", true);
  const int built = event.report();

  std::printf("Vantrel::sendEvent %d\n", oneCall);
  std::printf("ZoEvent::report %d\n", built);
  return oneCall > 0 && built > 0 ? 0 : 1;
}
