/* The read side's header as a C program sees it: it compiles on its own, and its record (40
 * bytes) and its info (64) have the same layout on every architecture the suite is built for.
 * Nothing to run. */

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

_Static_assert(sizeof(struct zoev_info) == 64, "the info is 64 bytes");
_Static_assert(offsetof(struct zoev_info, ring_id) == 0, "ring_id first");
_Static_assert(offsetof(struct zoev_info, first_seq) == 16, "then first_seq");
_Static_assert(offsetof(struct zoev_info, next_seq) == 24, "then next_seq");
_Static_assert(offsetof(struct zoev_info, cursor) == 32, "then cursor");
_Static_assert(offsetof(struct zoev_info, overwritten) == 40, "then overwritten");
_Static_assert(offsetof(struct zoev_info, buffer_kib) == 48, "then buffer_kib");
_Static_assert(offsetof(struct zoev_info, max_record) == 52, "then max_record");
_Static_assert(offsetof(struct zoev_info, uid_share) == 56, "then uid_share");
_Static_assert(offsetof(struct zoev_info, reserved) == 60, "then reserved");
_Static_assert(_IOC_DIR(ZOEV_IOC_INFO) == _IOC_READ, "the caller reads the info");
_Static_assert(_IOC_TYPE(ZOEV_IOC_INFO) == 0xBE && _IOC_NR(ZOEV_IOC_INFO) == 1, "0xBE 01");
_Static_assert(_IOC_SIZE(ZOEV_IOC_INFO) == 64, "the size in the command is the layout's");
