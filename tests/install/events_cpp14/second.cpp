// One of two C++14 programs that link the same generated events.

#include <cstdio>

#include "pager_events.h"

static_assert(__cplusplus == 201402L, "this program is C++14");

int main() {
  const int result = pager_report_paged("second", nullptr);
  std::printf("paged %d\n", result);
  return result > 0 ? 0 : 1;
}
