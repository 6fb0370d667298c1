/* SPDX-License-Identifier: GPL-2.0-only WITH Linux-syscall-note */
/*
 * The event device /dev/zoev, as user space sees it.
 *
 * Writing needs no right. Every write() or writev() of 1 to max_record bytes
 * (/sys/module/zoev/parameters/max_record) stores exactly one record and
 * returns its length; 0 bytes returns 0 and stores nothing. The VFS itself
 * refuses more than UIO_MAXIOV (1024) segments with -EINVAL and clamps a
 * length past MAX_RW_COUNT, so such a write fails with -EINVAL or -EFAULT
 * before the driver sees it, and the refused counter does not count it.
 * Errors store nothing: -EMSGSIZE over max_record, -EFAULT for a bad pointer,
 * -ENOMEM when the kernel has no memory for the copy (charged to the writer's
 * memory cgroup). pwrite() and pread() fail with -ESPIPE. A writer never
 * waits for a reader; poll() says writable on any descriptor open for writing.
 *
 * Which records the ring keeps: the ring holds at most buffer_kib KiB of
 * records, each counted as its header and its bytes. When a record does not
 * fit, then while it does not: if the uid holding the most (of two holding as
 * much, the one whose oldest record is older) holds more than uid_share
 * percent of the ring, its oldest record is dropped, else the oldest record
 * held is dropped. One uid alone thus keeps the whole ring, but a flood from
 * one uid drops its own records once others write. Every drop counts in
 * overwritten, and leaves a gap in seq where the record was.
 *
 * Stamps: the time is read as the write is made, before the record takes its
 * seq, so records written at once on two CPUs may carry times a store apart
 * out of seq order. The uid and gid are the effective ids of whoever opened
 * the file (the file's credentials, in the initial user namespace), so a
 * descriptor handed to another process, setuid or not, keeps its opener's
 * ids. The pid and tid are those of the writing thread, in the initial pid
 * namespace: for an io_uring write, the io_uring worker thread's.
 *
 * Reading follows /dev/kmsg, except where said:
 *  - Opening for reading (O_RDONLY or O_RDWR) needs CAP_SYSLOG in the initial
 *    user namespace, else -EPERM: unlike /dev/kmsg, whatever dmesg_restrict
 *    says, and CAP_SYS_ADMIN is not enough.
 *  - Every open file has a cursor of its own, a sequence number, starting at
 *    the oldest record held. Each read() returns one record: a struct
 *    zoev_record, then its len bytes. Threads reading one file get one
 *    record each.
 *  - -EINVAL when the buffer cannot take the header and the record's bytes
 *    (sizeof(struct zoev_record) + max_record always can); unlike /dev/kmsg,
 *    the record stays next. -EFAULT for a bad buffer, and the record stays
 *    next.
 *  - A cursor whose record was dropped continues with the first record held
 *    whose seq is at least the cursor's, which the read returns: never one
 *    read before, never one skipped. The gap in seq tells how many were
 *    lost. /dev/kmsg fails that read with -EPIPE and sets EPOLLERR; here
 *    there is no error to report.
 *  - With nothing new, read() blocks interruptibly (-ERESTARTSYS on a
 *    signal, so SA_RESTART restarts it), or fails with -EAGAIN under
 *    O_NONBLOCK, which it also does while another read of the same file is
 *    copying out. poll(), select() and epoll report EPOLLIN | EPOLLRDNORM
 *    when a record is waiting.
 *  - lseek(fd, N, SEEK_SET) with N >= 1 moves the cursor to the first record
 *    held whose seq is at least N; N equal to the next seq to be written
 *    moves it past the newest, and N beyond that is -EINVAL. lseek(fd, 0,
 *    SEEK_SET) moves it to the oldest record held, lseek(fd, 0, SEEK_END)
 *    past the newest. Each returns 0 and wakes a read waiting on the file.
 *    A negative offset is -EINVAL, a nonzero one with SEEK_END -ESPIPE, any
 *    other whence -EINVAL, and a file not open for reading -EBADF.
 *  - ioctl(fd, ZOEV_IOC_INFO, &info) fills a struct zoev_info: the ring's id
 *    and state and this file's cursor. -EBADF on a file not open for
 *    reading, -ENOTTY for any other command, -EFAULT for a bad pointer.
 *
 * The ring id: 128 random bits drawn when the module loads, shown as
 * lowercase UUID text in /sys/class/misc/zoev/ring_id. Sequence numbers start
 * again at 1 with every load, so a reader that continues from a seq it saved
 * checks that the ring id is still the one it saved with it.
 *
 * Counters, decimal text with a newline, since the module loaded, in
 * /sys/class/misc/zoev/: records (stored), overwritten (dropped to make
 * room), refused (writes the driver failed with -EMSGSIZE or -EFAULT), held
 * (records held now); readable by root only, since they tell the length of
 * what others write: bytes (the stored records' bytes, headers not counted)
 * and held_bytes (the sizes of the records held, headers counted).
 */
#ifndef _UAPI_VANTREL_ZOEV_H
#define _UAPI_VANTREL_ZOEV_H

#include <linux/ioctl.h>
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
	__s64 realtime_ns;	/* CLOCK_REALTIME when the write was made */
	__u32 pid;		/* the writing thread's tgid */
	__u32 tid;		/* the writing thread's id */
	__u32 uid;		/* the effective uid of whoever opened the file */
	__u32 gid;		/* the effective gid of whoever opened the file */
};

/*
 * Keep this layout too: 64 bytes, no padding, the same on every architecture,
 * so that 32-bit callers on a 64-bit kernel use the same command.
 */
struct zoev_info {
	__u8 ring_id[16];	/* drawn at load; as /sys/class/misc/zoev/ring_id shows it */
	__u64 first_seq;	/* the oldest record held, or next_seq when none is */
	__u64 next_seq;		/* the seq the next record stored gets */
	__u64 cursor;		/* the seq this file reads next */
	__u64 overwritten;	/* records dropped to make room since load */
	__u32 buffer_kib;	/* the module's parameters */
	__u32 max_record;
	__u32 uid_share;
	__u32 reserved;		/* 0 */
};

/*
 * 0xBE is free in Documentation/userspace-api/ioctl/ioctl-number.rst (as of
 * Linux 6.1, nothing is listed between 0xB7 and 0xC0); this device uses
 * 0x00-0x0F of it.
 */
#define ZOEV_IOC_MAGIC	0xBE
#define ZOEV_IOC_INFO	_IOR(ZOEV_IOC_MAGIC, 0x01, struct zoev_info)

#endif /* _UAPI_VANTREL_ZOEV_H */
