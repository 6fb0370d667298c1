/* Reports one declared event through its generated C function. */

#include <stdio.h>

#include "pager_events.h"

int main(void) {
  const int32_t attempt = 2;
  const int result = pager_report_paged("ann", &attempt);
  printf("paged %d\n", result);
  return result > 0 ? 0 : 1;
}
