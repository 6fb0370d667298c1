/* SPDX-License-Identifier: GPL-2.0-only WITH Linux-syscall-note */
/*
 * The event device /dev/zoev, as user space sees it.
 *
 * Writing needs no right. Every write() or writev() of 1 to max_record bytes
 * (/sys/module/zoev/parameters/max_record), whatever its number of segments,
 * stores exactly one record and returns its length; 0 bytes returns 0 and
 * stores nothing. Errors store nothing: -EMSGSIZE over max_record, -EFAULT
 * for a bad pointer, -ENOMEM when the kernel has no memory for the copy. A
 * writer never waits: when the ring (buffer_kib KiB, headers included) is
 * full, the oldest records are dropped. poll() says writable on any
 * descriptor open for writing.
 *
 * Reading follows /dev/kmsg, except where said:
 *  - Opening for reading (O_RDONLY or O_RDWR) needs CAP_SYSLOG in the initial
 *    user namespace, else -EPERM: unlike /dev/kmsg, whatever dmesg_restrict
 *    says, and CAP_SYS_ADMIN is not enough.
 *  - Every open file has a cursor of its own, starting at the oldest record
 *    held. Each read() returns one record: a struct zoev_record, then its len
 *    bytes. Threads reading one file get one record each.
 *  - -EINVAL when the buffer cannot take the header and the record's bytes
 *    (sizeof(struct zoev_record) + max_record always can); unlike /dev/kmsg,
 *    the record stays next. -EFAULT for a bad buffer, and the record stays
 *    next.
 *  - A cursor whose record was overwritten moves on to the oldest record
 *    held, which the read returns; the gap in seq tells how many were lost.
 *    /dev/kmsg fails that read with -EPIPE and sets EPOLLERR; here there is
 *    no error to report.
 *  - With nothing new, read() blocks interruptibly (-ERESTARTSYS on a
 *    signal), or fails with -EAGAIN under O_NONBLOCK; poll(), select() and
 *    epoll report EPOLLIN | EPOLLRDNORM when a record is waiting.
 *  - lseek(fd, 0, SEEK_SET) moves the cursor to the oldest record held,
 *    lseek(fd, 0, SEEK_END) past the newest; both return 0. A nonzero offset
 *    is -ESPIPE, any other whence -EINVAL, and a file not open for reading
 *    -EBADF.
 *
 * Counters, decimal text with a newline, since the module loaded:
 * /sys/class/misc/zoev/records (stored), bytes (their bytes, headers not
 * counted), overwritten (dropped to make room), refused (writes failed with
 * -EMSGSIZE or -EFAULT).
 */
#ifndef _UAPI_VANTREL_ZOEV_H
#define _UAPI_VANTREL_ZOEV_H

#include <linux/types.h>

/*
 * Keep this layout: 40 bytes, no padding, the same on every architecture.
 * Every field is stamped by the kernel; the ids are those of the initial
 * namespaces, whatever namespaces the writer is in.
 */
struct zoev_record {
	__u16 hdr_size;		/* sizeof(struct zoev_record): the record's bytes start here */
	__u16 flags;		/* 0 */
	__u32 len;		/* the record's bytes, which follow the header */
	__u64 seq;		/* 1, 2, 3, ... since the module loaded; a gap means lost records */
	__s64 realtime_ns;	/* CLOCK_REALTIME when the record was stored */
	__u32 pid;		/* the writer's tgid */
	__u32 tid;		/* the writer's thread id */
	__u32 uid;		/* the writer's effective uid */
	__u32 gid;		/* the writer's effective gid */
};

#endif /* _UAPI_VANTREL_ZOEV_H */
