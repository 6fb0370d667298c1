/* SPDX-License-Identifier: GPL-2.0-only WITH Linux-syscall-note */
/*
 * The read side of the event device /dev/zoev.
 *
 * A writer stores one record per write() or writev() of 1 to max_record
 * bytes. A reader that holds CAP_SYSLOG gets one record per read(): a
 * struct zoev_record, then the record's len bytes. As with /dev/kmsg, every
 * open file has a cursor of its own, starting at the oldest record held.
 *
 * read() errors: -EINVAL when the buffer cannot take the header and the
 * record's bytes (the record stays next), -EFAULT for a bad buffer (the
 * record stays next), -EAGAIN when nothing is new and O_NONBLOCK is set,
 * -ERESTARTSYS when a signal interrupts a blocked read. A cursor whose record
 * was overwritten moves on to the oldest record held: the gap in seq tells
 * how many were lost. lseek(fd, 0, SEEK_SET) moves the cursor to the oldest
 * record held, lseek(fd, 0, SEEK_END) past the newest; a nonzero offset is
 * -ESPIPE and any other whence -EINVAL.
 */
#ifndef _UAPI_VANTREL_ZOEV_H
#define _UAPI_VANTREL_ZOEV_H

#include <linux/types.h>

/* Keep this layout: 40 bytes, no padding, the same on every architecture. */
struct zoev_record {
	__u16 hdr_size;		/* sizeof(struct zoev_record): the record's bytes start here */
	__u16 flags;		/* 0 */
	__u32 len;		/* the record's bytes, which follow the header */
	__u64 seq;		/* 1, 2, 3, ... since the module loaded */
	__s64 realtime_ns;	/* CLOCK_REALTIME when the record was stored */
	__u32 pid;		/* the writer's tgid, in the initial pid namespace */
	__u32 tid;		/* the writer's thread id, in the initial pid namespace */
	__u32 uid;		/* the writer's effective uid, in the initial user namespace */
	__u32 gid;		/* the writer's effective gid, in the initial user namespace */
};

#endif /* _UAPI_VANTREL_ZOEV_H */
