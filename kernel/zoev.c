// SPDX-License-Identifier: GPL-2.0-only
/*
 * The event device /dev/zoev.
 *
 * Every write() or writev() of 1 to max_record bytes stores one record, which
 * the kernel stamps with a sequence number, the time, the writing thread's
 * ids and its opener's uid and gid.
 * A reader holding CAP_SYSLOG gets one record per read(), each open file
 * with a cursor of its own, as /dev/kmsg does. <vantrel/zoev.h> describes
 * what a reader sees.
 */

#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/capability.h>
#include <linux/compat.h>
#include <linux/cred.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/overflow.h>
#include <linux/poll.h>
#include <linux/random.h>
#include <linux/sched.h>
#include <linux/sizes.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <linux/uidgid.h>
#include <linux/uio.h>
#include <linux/wait.h>

#include <vantrel/zoev.h>

/*
 * The store
 * ---------
 *
 * Each record is an allocation of its own: a struct zoev_rec, its struct
 * zoev_record and its bytes after it, on zoev.records in seq order and on its
 * uid's list (struct zoev_owner) in seq order too. A writer allocates and
 * fills its record before taking any lock; under zoev.lock it only links the
 * record in and unlinks the records dropped for it. A reader pins the record
 * at its cursor under zoev.lock and copies it to user space after dropping
 * the lock; a record dropped meanwhile is freed by the last of them.
 *
 * What the store guarantees:
 *
 *  - The sizes of the records held (header and bytes, the size a read
 *    returns) add up to at most buffer_kib KiB, in zoev.used. A record takes
 *    at most a quarter of that (max_record), so it always fits once others
 *    are gone.
 *
 *  - Which records go when a record does not fit: while it does not, the uid
 *    holding the most (of two holding as much, the one whose oldest record is
 *    older) gives up its oldest record if it holds more than uid_share
 *    percent of the ring, else the oldest record held goes. Either way the
 *    record dropped is the oldest of its uid, so a uid's list loses records
 *    only at its front.
 *
 *  - A record gets its sequence number and is linked in one step under
 *    zoev.lock, so every reader sees the same records in the same order,
 *    each whole or not at all. Sequence numbers are dense in what was
 *    written; the records held may have gaps wherever some were dropped.
 *
 *  - A cursor is a sequence number: the next read returns the first record
 *    held whose seq is at least it. Each reader caches that record in
 *    zoev_reader.next, and dropping a record moves every cache on it to the
 *    record after it, so a read never walks the list.
 *
 * What bounds the memory: the records held, whose sizes buffer_kib bounds,
 * each with the few words of struct zoev_rec and the rounding of the
 * allocator (at most twice the record for kmalloc's classes; the smallest
 * records, 41 bytes, are the worst case at about four times buffer_kib in
 * all). Besides them, one record in flight per writing thread (a copy from
 * user space, at most max_record), charged like the records to the writer's
 * memory cgroup, and a dropped record a reader is still copying out. On a
 * 32-bit kernel a record over a page may come from vmalloc space (about
 * 128 MiB on i386): the records held take at most buffer_kib of it (64 MiB at
 * most), and a writer that finds no room left fails with -ENOMEM.
 *
 * Locks
 * -----
 *
 *  - zoev.lock (a spinlock) protects the lists, the sequence numbers, the
 *    counters, each reader's cursor and each record's users. It is never held
 *    for a copy of a record's bytes, for an allocation or for a clock read.
 *
 *  - zoev_reader.lock (a mutex) serializes the reads of one open file, so
 *    that a record goes to one of them. It is not held while waiting for a
 *    record, and seeks do not take it.
 */

/* One page, room for a handful of records the size of max_record. */
#define ZOEV_BUFFER_KIB_MIN	4
/* 64 MiB, what the records held may take of a 32-bit kernel's vmalloc space. */
#define ZOEV_BUFFER_KIB_MAX	65536
/* The largest record when max_record is not given, if a quarter of the ring is larger. */
#define ZOEV_MAX_RECORD_DEFAULT	65536

static unsigned int buffer_kib = 1024;
module_param(buffer_kib, uint, 0444);
MODULE_PARM_DESC(buffer_kib,
		 "Size of the record ring in KiB, headers included (4 to 65536, default 1024)");

static unsigned int max_record;
static bool max_record_given;

static int max_record_set(const char *val, const struct kernel_param *kp)
{
	max_record_given = true;
	return param_set_uint(val, kp);
}

static const struct kernel_param_ops max_record_ops = {
	.set = max_record_set,
	.get = param_get_uint,
};
module_param_cb(max_record, &max_record_ops, &max_record, 0444);
MODULE_PARM_DESC(max_record,
		 "Largest record in bytes (1 to a quarter of the ring, default 65536 or a quarter of the ring if less)");

static unsigned int uid_share = 50;
module_param(uid_share, uint, 0444);
MODULE_PARM_DESC(uid_share,
		 "Percent of the ring a uid keeps when others write (1 to 100, default 50)");

/* A uid that holds records. */
struct zoev_owner {
	struct list_head node;		/* on zoev.owners */
	struct list_head records;	/* its records, oldest first */
	u32 uid;
	size_t held_bytes;		/* the sizes of its records */
};

struct zoev_rec {
	struct list_head node;		/* on zoev.records, or on a list to free */
	struct list_head owner_node;	/* on owner->records */
	struct zoev_owner *owner;
	unsigned int users;		/* the store while held, and each read copying it */
	struct zoev_record hdr;		/* then its bytes: one copy_to_user() for both */
	u8 data[];
};

static struct {
	spinlock_t lock;		/* the rest but wait and ring_id, see "Locks" */
	wait_queue_head_t wait;		/* readers waiting for a record */
	u8 ring_id[16];			/* drawn at load, then constant */
	size_t size;			/* buffer_kib in bytes */
	struct list_head records;	/* held, by seq */
	struct list_head owners;	/* the uids that hold them */
	struct list_head readers;	/* every open file's struct zoev_reader */
	u64 next_seq;
	u64 records_stored;		/* the counters: records stored since load */
	u64 bytes;			/* their bytes, headers not counted */
	u64 overwritten;		/* records dropped to make room */
	u64 refused;			/* writes refused with -EMSGSIZE or -EFAULT */
	u64 held;			/* records held now */
	u64 held_bytes;			/* their sizes, headers counted */
} zoev;

struct zoev_reader {
	struct mutex lock;		/* held by the read copying a record out */
	struct list_head node;		/* zoev.lock: on zoev.readers */
	u64 seq;			/* zoev.lock: the cursor */
	struct zoev_rec *next;		/* zoev.lock: the record at seq, or NULL: to find */
	unsigned int seeks;		/* zoev.lock: seeks so far */
};

static size_t zoev_size(const struct zoev_rec *rec)
{
	return sizeof(rec->hdr) + rec->hdr.len;
}

static struct zoev_rec *zoev_after(struct zoev_rec *rec)
{
	return list_is_last(&rec->node, &zoev.records) ? NULL :
	       list_next_entry(rec, node);
}

/*
 * The first record held whose seq is at least seq, or NULL: found from the
 * end nearer to it, which for a reader that keeps up is one step.
 */
static struct zoev_rec *zoev_find(u64 seq)
{
	struct zoev_rec *first, *rec;

	if (list_empty(&zoev.records))
		return NULL;
	first = list_first_entry(&zoev.records, struct zoev_rec, node);
	if (seq <= first->hdr.seq)
		return first;
	if (seq > list_last_entry(&zoev.records, struct zoev_rec, node)->hdr.seq)
		return NULL;
	if (seq - first->hdr.seq < zoev.next_seq - seq) {
		list_for_each_entry(rec, &zoev.records, node)
			if (rec->hdr.seq >= seq)
				return rec;
		return NULL;
	}
	first = NULL;
	list_for_each_entry_reverse(rec, &zoev.records, node) {
		if (rec->hdr.seq < seq)
			break;
		first = rec;
	}
	return first;
}

/* The record the reader's next read returns, or NULL. Under zoev.lock. */
static struct zoev_rec *zoev_cursor(struct zoev_reader *r)
{
	if (!r->next && r->seq < zoev.next_seq)
		r->next = zoev_find(r->seq);
	return r->next;
}

static u64 zoev_first_seq(void)
{
	return list_empty(&zoev.records) ? zoev.next_seq :
	       list_first_entry(&zoev.records, struct zoev_rec, node)->hdr.seq;
}

/* The record to drop next, by the rule in "The store". */
static struct zoev_rec *zoev_victim(void)
{
	struct zoev_owner *owner, *top = NULL;
	struct zoev_rec *oldest, *top_oldest = NULL;

	list_for_each_entry(owner, &zoev.owners, node) {
		if (list_empty(&owner->records))
			continue;
		oldest = list_first_entry(&owner->records, struct zoev_rec,
					  owner_node);
		if (!top || owner->held_bytes > top->held_bytes ||
		    (owner->held_bytes == top->held_bytes &&
		     oldest->hdr.seq < top_oldest->hdr.seq)) {
			top = owner;
			top_oldest = oldest;
		}
	}
	/* In 64 bits: 64 MiB times 100 does not fit 32. */
	if ((u64)top->held_bytes * 100 > (u64)zoev.size * uid_share)
		return top_oldest;
	return list_first_entry(&zoev.records, struct zoev_rec, node);
}

/*
 * Unlinks a record; the caller frees what lands on dead once it dropped
 * zoev.lock, since a record may come from vmalloc. The entry of the uid
 * about to store, keep, stays even when it holds nothing for a moment.
 */
static void zoev_drop(struct zoev_rec *rec, struct list_head *dead,
		      struct zoev_owner *keep)
{
	struct zoev_rec *after = zoev_after(rec);
	struct zoev_owner *owner = rec->owner;
	struct zoev_reader *r;

	list_for_each_entry(r, &zoev.readers, node)
		if (r->next == rec)
			r->next = after;
	list_del(&rec->owner_node);
	owner->held_bytes -= zoev_size(rec);
	if (list_empty(&owner->records) && owner != keep) {
		list_del(&owner->node);
		kfree(owner);
	}
	list_del(&rec->node);
	zoev.held--;
	zoev.held_bytes -= zoev_size(rec);
	zoev.overwritten++;
	if (!--rec->users)
		list_add(&rec->node, dead);
}

static struct zoev_owner *zoev_owner_of(u32 uid)
{
	struct zoev_owner *owner;

	list_for_each_entry(owner, &zoev.owners, node)
		if (owner->uid == uid)
			return owner;
	return NULL;
}

static void zoev_free(struct list_head *dead)
{
	struct zoev_rec *rec, *tmp;

	list_for_each_entry_safe(rec, tmp, dead, node)
		kvfree(rec);
}

/*
 * Places one record, dropping others until it fits. The uid's entry comes
 * first, so that a failed allocation drops nothing.
 */
static int zoev_store(struct zoev_rec *rec)
{
	struct zoev_owner *owner, *spare = NULL;
	LIST_HEAD(dead);

	spin_lock(&zoev.lock);
	owner = zoev_owner_of(rec->hdr.uid);
	if (!owner) {
		/* A new uid: its entry is allocated outside the lock. */
		spin_unlock(&zoev.lock);
		spare = kmalloc(sizeof(*spare), GFP_KERNEL_ACCOUNT);
		if (!spare)
			return -ENOMEM;
		spin_lock(&zoev.lock);
		owner = zoev_owner_of(rec->hdr.uid);
	}
	if (!owner) {
		owner = spare;
		spare = NULL;
		owner->uid = rec->hdr.uid;
		owner->held_bytes = 0;
		INIT_LIST_HEAD(&owner->records);
		list_add(&owner->node, &zoev.owners);
	}
	while (zoev.size - zoev.held_bytes < zoev_size(rec))
		zoev_drop(zoev_victim(), &dead, owner);
	rec->owner = owner;
	rec->users = 1;
	rec->hdr.seq = zoev.next_seq++;
	list_add_tail(&rec->node, &zoev.records);
	list_add_tail(&rec->owner_node, &owner->records);
	owner->held_bytes += zoev_size(rec);
	zoev.held++;
	zoev.held_bytes += zoev_size(rec);
	zoev.records_stored++;
	zoev.bytes += rec->hdr.len;
	spin_unlock(&zoev.lock);

	kfree(spare);
	zoev_free(&dead);
	/* Pairs with the barrier in prepare_to_wait_event() and poll_wait(). */
	if (wq_has_sleeper(&zoev.wait))
		wake_up_interruptible_poll(&zoev.wait, EPOLLIN | EPOLLRDNORM);
	return 0;
}

static void zoev_refuse(void)
{
	spin_lock(&zoev.lock);
	zoev.refused++;
	spin_unlock(&zoev.lock);
}

static ssize_t zoev_write_iter(struct kiocb *iocb, struct iov_iter *from)
{
	const size_t len = iov_iter_count(from);
	const struct cred *cred = iocb->ki_filp->f_cred;
	struct zoev_rec *rec;
	int ret;

	if (!len)
		return 0;
	if (len > max_record) {
		zoev_refuse();
		return -EMSGSIZE;
	}

	/* Fail-able, so that fault injection reaches it; charged to the writer. */
	rec = kvmalloc(struct_size(rec, data, len), GFP_KERNEL_ACCOUNT);
	if (!rec)
		return -ENOMEM;
	if (!copy_from_iter_full(rec->data, len, from)) {
		kvfree(rec);
		zoev_refuse();
		return -EFAULT;
	}
	rec->hdr = (struct zoev_record) {
		.hdr_size = sizeof(rec->hdr),
		.len = len,
		/* Read before the lock: it may be the dearest part of a write. */
		.realtime_ns = ktime_get_real_ns(),
		.pid = task_tgid_nr(current),
		.tid = task_pid_nr(current),
		/* The opener's: a descriptor handed on lends no one its ids. */
		.uid = __kuid_val(cred->euid),
		.gid = __kgid_val(cred->egid),
	};

	ret = zoev_store(rec);
	if (ret) {
		kvfree(rec);
		return ret;
	}
	return len;
}

static bool zoev_readable(struct zoev_reader *r)
{
	bool ret;

	spin_lock(&zoev.lock);
	ret = zoev_cursor(r);
	spin_unlock(&zoev.lock);
	return ret;
}

/*
 * Pins the record at the cursor and returns it, or an error: -EAGAIN when
 * there is none yet, -EINVAL when it is larger than count.
 */
static struct zoev_rec *zoev_fetch(struct zoev_reader *r, size_t count,
				   unsigned int *seeks)
{
	struct zoev_rec *rec;

	spin_lock(&zoev.lock);
	rec = zoev_cursor(r);
	if (!rec) {
		rec = ERR_PTR(-EAGAIN);
	} else if (WARN_ON_ONCE(rec->hdr.len > max_record)) {
		/* The writer checked; a record this long is the store's fault. */
		rec = ERR_PTR(-EIO);
	} else if (count < zoev_size(rec)) {
		rec = ERR_PTR(-EINVAL);
	} else {
		rec->users++;
		*seeks = r->seeks;
	}
	spin_unlock(&zoev.lock);
	return rec;
}

/* Moves the cursor past rec unless the read failed or a seek moved it. */
static void zoev_unpin(struct zoev_reader *r, struct zoev_rec *rec,
		       unsigned int seeks, bool advance)
{
	bool last;

	spin_lock(&zoev.lock);
	if (advance && r->seeks == seeks) {
		r->seq = rec->hdr.seq + 1;
		/* Else a drop already moved the cache past rec. */
		if (r->next == rec)
			r->next = zoev_after(rec);
	}
	last = !--rec->users;
	spin_unlock(&zoev.lock);
	if (last)
		kvfree(rec);
}

static ssize_t zoev_read(struct file *file, char __user *buf, size_t count,
			 loff_t *ppos)
{
	struct zoev_reader *r = file->private_data;
	struct zoev_rec *rec;
	unsigned int seeks;
	ssize_t ret;

	for (;;) {
		/* Another read of this file may sit in copy_to_user() for long. */
		if (file->f_flags & O_NONBLOCK) {
			if (!mutex_trylock(&r->lock))
				return -EAGAIN;
		} else if (mutex_lock_interruptible(&r->lock)) {
			return -ERESTARTSYS;
		}
		rec = zoev_fetch(r, count, &seeks);
		if (!IS_ERR(rec) || PTR_ERR(rec) != -EAGAIN)
			break;
		mutex_unlock(&r->lock);
		if (file->f_flags & O_NONBLOCK)
			return -EAGAIN;
		ret = wait_event_interruptible(zoev.wait, zoev_readable(r));
		if (ret)
			return ret;
	}
	if (IS_ERR(rec)) {
		ret = PTR_ERR(rec);
		goto out;
	}

	ret = zoev_size(rec);
	if (copy_to_user(buf, &rec->hdr, ret))
		ret = -EFAULT;
	zoev_unpin(r, rec, seeks, ret > 0);
out:
	mutex_unlock(&r->lock);
	return ret;
}

/*
 * As /dev/kmsg, only whole records and a seek returns 0; besides, SEEK_SET
 * to a sequence number.
 */
static loff_t zoev_llseek(struct file *file, loff_t offset, int whence)
{
	struct zoev_reader *r = file->private_data;
	loff_t ret = 0;

	if (!r)
		return -EBADF;
	if (offset < 0)
		return -EINVAL;
	/* Only SEEK_SET has an offset: a sequence number. */
	if (whence != SEEK_SET && offset)
		return -ESPIPE;
	if (whence != SEEK_SET && whence != SEEK_END)
		return -EINVAL;

	spin_lock(&zoev.lock);
	if (whence == SEEK_END) {
		r->seq = zoev.next_seq;
		r->next = NULL;
	} else if (!offset) {
		r->seq = zoev_first_seq();
		r->next = zoev_find(r->seq);
	} else if ((u64)offset <= zoev.next_seq) {
		r->seq = offset;
		r->next = zoev_find(r->seq);
	} else {
		ret = -EINVAL;
	}
	if (!ret)
		r->seeks++;
	spin_unlock(&zoev.lock);

	/* A read waiting at the end may have a record now. */
	if (!ret)
		wake_up_interruptible_poll(&zoev.wait, EPOLLIN | EPOLLRDNORM);
	return ret;
}

static long zoev_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct zoev_reader *r = file->private_data;
	struct zoev_info info = {
		.buffer_kib = buffer_kib,
		.max_record = max_record,
		.uid_share = uid_share,
	};
	struct zoev_rec *rec;

	if (cmd != ZOEV_IOC_INFO)
		return -ENOTTY;
	if (!r)
		return -EBADF;

	memcpy(info.ring_id, zoev.ring_id, sizeof(info.ring_id));
	spin_lock(&zoev.lock);
	info.first_seq = zoev_first_seq();
	info.next_seq = zoev.next_seq;
	rec = zoev_cursor(r);
	info.cursor = rec ? rec->hdr.seq : zoev.next_seq;
	info.overwritten = zoev.overwritten;
	spin_unlock(&zoev.lock);

	if (copy_to_user((void __user *)arg, &info, sizeof(info)))
		return -EFAULT;
	return 0;
}

#ifdef CONFIG_COMPAT
/* The layout is the same for 32-bit callers; only the pointer differs. */
static long zoev_compat_ioctl(struct file *file, unsigned int cmd,
			      unsigned long arg)
{
	return zoev_ioctl(file, cmd, (unsigned long)compat_ptr(arg));
}
#endif

static __poll_t zoev_poll(struct file *file, poll_table *wait)
{
	struct zoev_reader *r = file->private_data;
	__poll_t mask = 0;

	/* A write never blocks. */
	if (file->f_mode & FMODE_WRITE)
		mask |= EPOLLOUT | EPOLLWRNORM;
	if (r) {
		poll_wait(file, &zoev.wait, wait);
		if (zoev_readable(r))
			mask |= EPOLLIN | EPOLLRDNORM;
	}
	return mask;
}

static int zoev_open(struct inode *inode, struct file *file)
{
	struct zoev_reader *r;

	/* A record is one write: an offset has no meaning, and is refused. */
	file->f_mode &= ~(FMODE_PREAD | FMODE_PWRITE);

	/* misc_open() left the miscdevice here; a writer needs no context. */
	file->private_data = NULL;
	if (!(file->f_mode & FMODE_READ))
		return 0;

	/* Records carry other processes' data. */
	if (!capable(CAP_SYSLOG))
		return -EPERM;

	r = kzalloc(sizeof(*r), GFP_KERNEL_ACCOUNT);
	if (!r)
		return -ENOMEM;
	mutex_init(&r->lock);

	spin_lock(&zoev.lock);
	r->seq = zoev_first_seq();
	list_add(&r->node, &zoev.readers);
	spin_unlock(&zoev.lock);

	file->private_data = r;
	return 0;
}

static int zoev_release(struct inode *inode, struct file *file)
{
	struct zoev_reader *r = file->private_data;

	if (!r)
		return 0;
	spin_lock(&zoev.lock);
	list_del(&r->node);
	spin_unlock(&zoev.lock);
	mutex_destroy(&r->lock);
	kfree(r);
	return 0;
}

static const struct file_operations zoev_fops = {
	.owner = THIS_MODULE,
	.open = zoev_open,
	.release = zoev_release,
	.read = zoev_read,
	.write_iter = zoev_write_iter,
	.llseek = zoev_llseek,
	.poll = zoev_poll,
	.unlocked_ioctl = zoev_ioctl,
#ifdef CONFIG_COMPAT
	.compat_ioctl = zoev_compat_ioctl,
#endif
};

static ssize_t zoev_show(char *buf, const u64 *counter)
{
	u64 val;

	spin_lock(&zoev.lock);
	val = *counter;
	spin_unlock(&zoev.lock);
	return sysfs_emit(buf, "%llu\n", val);
}

/*
 * A counter of zoev, as /sys/class/misc/zoev/<name>: DEVICE_ATTR_RO for all
 * to read, DEVICE_ATTR_ADMIN_RO where it tells the length of what others
 * write.
 */
#define ZOEV_COUNTER(name, field, define_attr)				\
	static ssize_t name##_show(struct device *dev,			\
				   struct device_attribute *attr,	\
				   char *buf)				\
	{								\
		return zoev_show(buf, &zoev.field);			\
	}								\
	static define_attr(name)

ZOEV_COUNTER(records, records_stored, DEVICE_ATTR_RO);
ZOEV_COUNTER(bytes, bytes, DEVICE_ATTR_ADMIN_RO);
ZOEV_COUNTER(overwritten, overwritten, DEVICE_ATTR_RO);
ZOEV_COUNTER(refused, refused, DEVICE_ATTR_RO);
ZOEV_COUNTER(held, held, DEVICE_ATTR_RO);
ZOEV_COUNTER(held_bytes, held_bytes, DEVICE_ATTR_ADMIN_RO);

static ssize_t ring_id_show(struct device *dev, struct device_attribute *attr,
			    char *buf)
{
	return sysfs_emit(buf, "%pUb\n", zoev.ring_id);
}
static DEVICE_ATTR_RO(ring_id);

static struct attribute *zoev_attrs[] = {
	&dev_attr_records.attr,
	&dev_attr_bytes.attr,
	&dev_attr_overwritten.attr,
	&dev_attr_refused.attr,
	&dev_attr_held.attr,
	&dev_attr_held_bytes.attr,
	&dev_attr_ring_id.attr,
	NULL
};
ATTRIBUTE_GROUPS(zoev);

static struct miscdevice zoev_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "zoev",
	.fops = &zoev_fops,
	.groups = zoev_groups,
	.mode = 0666,
};

static int __init zoev_init(void)
{
	size_t size;

	BUILD_BUG_ON(sizeof(struct zoev_record) != 40);
	BUILD_BUG_ON(sizeof(struct zoev_info) != 64);
	/* One copy_to_user() takes the header and the bytes. */
	BUILD_BUG_ON(offsetof(struct zoev_rec, data) !=
		     offsetof(struct zoev_rec, hdr) + sizeof(struct zoev_record));

	if (buffer_kib < ZOEV_BUFFER_KIB_MIN || buffer_kib > ZOEV_BUFFER_KIB_MAX) {
		pr_err("buffer_kib=%u is not within %u to %u\n", buffer_kib,
		       ZOEV_BUFFER_KIB_MIN, ZOEV_BUFFER_KIB_MAX);
		return -EINVAL;
	}
	size = (size_t)buffer_kib * SZ_1K;
	if (!max_record_given)
		max_record = min_t(size_t, ZOEV_MAX_RECORD_DEFAULT, size / 4);
	if (!max_record || max_record > size / 4) {
		pr_err("max_record=%u is not within 1 to %zu\n", max_record,
		       size / 4);
		return -EINVAL;
	}
	if (!uid_share || uid_share > 100) {
		pr_err("uid_share=%u is not within 1 to 100\n", uid_share);
		return -EINVAL;
	}

	get_random_bytes(zoev.ring_id, sizeof(zoev.ring_id));
	zoev.size = size;
	zoev.next_seq = 1;
	INIT_LIST_HEAD(&zoev.records);
	INIT_LIST_HEAD(&zoev.owners);
	INIT_LIST_HEAD(&zoev.readers);
	spin_lock_init(&zoev.lock);
	init_waitqueue_head(&zoev.wait);

	return misc_register(&zoev_misc);
}
module_init(zoev_init);

static void __exit zoev_exit(void)
{
	struct zoev_owner *owner, *tmp;

	misc_deregister(&zoev_misc);
	/* No file is open: every record has the store as its only user. */
	zoev_free(&zoev.records);
	list_for_each_entry_safe(owner, tmp, &zoev.owners, node)
		kfree(owner);
}
module_exit(zoev_exit);

MODULE_DESCRIPTION("Event device: kernel-stamped records, one per write");
MODULE_LICENSE("GPL");
