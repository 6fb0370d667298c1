/* A C caller outside the tree: built against an installed libvantrel with nothing but
 * `pkg-config --cflags --libs vantrel`. */

#include <stdio.h>
#include <vantrel/send_event.h>

int main(void) {
  const int json = sendEventVantrel(4343, "{\"source\":\"c consumer\"}");
  const int formatted = sendEventVantrelF(4444, "%s%d%s%s", "count", 2, "source", "c consumer");
  printf("reported %d and %d bytes\n", json, formatted);
  return json > 0 && formatted > 0 ? 0 : 1;
}
