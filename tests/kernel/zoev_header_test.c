/* The read side's header as a C program sees it: it compiles on its own, and its record has
 * the same 40-byte layout on every architecture the suite is built for. Nothing to run. */

#include <stddef.h>
#include <vantrel/zoev.h>

_Static_assert(sizeof(struct zoev_record) == 40, "the header is 40 bytes");
_Static_assert(offsetof(struct zoev_record, hdr_size) == 0, "hdr_size first");
_Static_assert(offsetof(struct zoev_record, flags) == 2, "then flags");
_Static_assert(offsetof(struct zoev_record, len) == 4, "then len");
_Static_assert(offsetof(struct zoev_record, seq) == 8, "then seq");
_Static_assert(offsetof(struct zoev_record, realtime_ns) == 16, "then realtime_ns");
_Static_assert(offsetof(struct zoev_record, pid) == 24, "then pid");
_Static_assert(offsetof(struct zoev_record, tid) == 28, "then tid");
_Static_assert(offsetof(struct zoev_record, uid) == 32, "then uid");
_Static_assert(offsetof(struct zoev_record, gid) == 36, "then gid");
