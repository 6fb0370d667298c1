// A caller outside the tree: built against an installed libvantrel with nothing but
// `pkg-config --cflags --libs vantrel`.

#include <vantrel/JsonEventData.h>
#include <vantrel/ZoEvent.h>

#include <cstdio>

int main() {
  android::ZoEvent event(4242);
  if (!event.setPayload(R"({"source":"consumer"})")) return 1;
  const android::ZoEvent copy(event);
  const int written = copy.report();
  std::printf("reported %d bytes\n", written);
  return written > 0 ? 0 : 1;
}
