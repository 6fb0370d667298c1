/* A C service under memory pressure: it links libvantrel alone, not liblog nor the C++ runtime,
 * so the library's own needed list decides which copy of each C++ runtime function the process
 * runs. Its malloc fails every allocation from the n-th of a formatted report on, for every n:
 * each report must return -1 or its full result, and none may end the process. Run under zoevd,
 * which serves the device. */

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "vantrel/send_event.h"

void* __libc_malloc(size_t size); /* NOLINT(bugprone-reserved-identifier): glibc's allocator */

static long fail_from; /* 0: no injection */
static long allocations;
static int injected;

void* malloc(size_t size) {
  if (fail_from > 0 && ++allocations >= fail_from) {
    injected = 1;
    return NULL;
  }
  return __libc_malloc(size);
}

static int report(long fail_from_allocation) {
  static char long_value[301];
  memset(long_value, 'v', sizeof(long_value) - 1);
  allocations = 0;
  injected = 0;
  fail_from = fail_from_allocation;
  const int result =
      sendEventVantrelF(3, "%s%d%s%s%s%f", "count", 7, "name", long_value, "ratio", 0.25);
  fail_from = 0;
  return result;
}

int main(void) {
  const int expected = report(0);
  if (expected <= 0) {
    printf("the unhindered report returned %d\n", expected);
    return 1;
  }
  int refused = 0;
  for (long n = 1;; ++n) {
    const int result = report(n);
    if (!injected) {
      if (!refused) {
        printf("no failed allocation ever reached the result\n");
        return 1;
      }
      printf("allocations 1 to %ld failed in turn: each report returned -1 or %d\n", n - 1,
             expected);
      return 0;
    }
    if (result == -1) refused = 1;
    if (result != -1 && result != expected) {
      printf("allocation %ld failed: the report returned %d\n", n, result);
      return 1;
    }
  }
}
