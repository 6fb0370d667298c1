/* A C caller outside the tree: built against an installed libvantrel with nothing but
 * `pkg-config --cflags --libs vantrel`. */

#include <stdio.h>
#include <vantrel/limits.h>
#include <vantrel/send_event.h>

/* The installed limits header, and the contract's numbers in it. */
#if VANTREL_KEY_MAX_BYTES != 32 || VANTREL_STRING_MAX_BYTES != 128 || \
    VANTREL_VECTOR_MAX_ITEMS != 100 || VANTREL_COUNTED_MAX != 257
#error "<vantrel/limits.h> does not hold the setters' limits"
#endif

int main(void) {
  const int json = sendEventVantrel(4343, "{\"source\":\"c consumer\"}");
  const int formatted = sendEventVantrelF(4444, "%s%d%s%s", "count", 2, "source", "c consumer");
  printf("reported %d and %d bytes\n", json, formatted);
  return json > 0 && formatted > 0 ? 0 : 1;
}
