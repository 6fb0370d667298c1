// SPDX-License-Identifier: GPL-2.0-only
/*
 * The event device /dev/zoev.
 *
 * Every write() or writev() of 1 to max_record bytes stores one record, which
 * the kernel stamps with a sequence number, the time and the writer's ids.
 * A reader holding CAP_SYSLOG gets one record per read(), each open file
 * with a cursor of its own, as /dev/kmsg does. <vantrel/zoev.h> describes
 * what a reader sees.
 */

#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/capability.h>
#include <linux/cred.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/sched.h>
#include <linux/sizes.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <linux/uidgid.h>
#include <linux/uio.h>
#include <linux/vmalloc.h>
#include <linux/wait.h>

#include <vantrel/zoev.h>

/*
 * The ring
 * --------
 *
 * One array of buffer_kib KiB holds the records, oldest first, each as its
 * struct zoev_record followed by its bytes. The array wraps: a record may
 * start near its end and go on at its start. Nothing else is allocated per
 * record, so buffer_kib bounds all the memory that held records take.
 *
 * What the ring guarantees:
 *
 *  - The records held are first_seq up to next_seq - 1, one after the other
 *    from tail. Where a record starts follows from the sizes of the records
 *    before it and never changes, so an offset found for a sequence number
 *    stays right for as long as that record (or its successor) is held, and
 *    a cursor is a sequence number with its offset.
 *
 *  - A writer never waits for a reader. When a record does not fit, the
 *    oldest records are dropped until it does; first_seq moves on, and a
 *    reader whose cursor fell behind it continues with the oldest record
 *    held. A record's bytes take at most a quarter of the array (max_record),
 *    so it always fits once older records are gone.
 *
 *  - A record gets its sequence number and time and is placed whole in one
 *    step under zoev.lock, so every reader sees the same records in the same
 *    order, each whole or not at all.
 *
 * Locks
 * -----
 *
 *  - zoev.lock (a spinlock) protects the array and its offsets, the sequence
 *    numbers, the counters and the cursor of every open file. It is held only
 *    for copies of at most one record between kernel buffers: a writer copies
 *    from user space into a buffer of its own before taking it, and a reader
 *    copies a record into its file's buffer under it and from there to user
 *    space after dropping it.
 *
 *  - zoev_reader.lock (a mutex) serializes the reads of one open file, so
 *    that its buffer has one user at a time. It is not held while waiting for
 *    a record, and seeks do not take it.
 */

/* One page, room for a handful of records the size of max_record. */
#define ZOEV_BUFFER_KIB_MIN	4
/* 64 MiB of vmalloc space, which 32-bit kernels can still spare. */
#define ZOEV_BUFFER_KIB_MAX	65536

static unsigned int buffer_kib = 1024;
module_param(buffer_kib, uint, 0444);
MODULE_PARM_DESC(buffer_kib,
		 "Size of the record ring in KiB, headers included (4 to 65536, default 1024)");

static unsigned int max_record = 65536;
module_param(max_record, uint, 0444);
MODULE_PARM_DESC(max_record,
		 "Largest record in bytes (1 to a quarter of the ring, default 65536)");

static struct {
	spinlock_t lock;		/* the rest but wait, see "Locks" */
	wait_queue_head_t wait;		/* readers waiting for next_seq to move */
	u8 *buf;
	size_t size;
	size_t tail;			/* where first_seq starts */
	size_t used;			/* bytes held from tail on */
	u64 first_seq;			/* the oldest record held, or next_seq */
	u64 next_seq;
	u64 records;			/* records stored since load */
	u64 bytes;			/* their bytes, headers not counted */
	u64 overwritten;		/* records dropped to make room */
	u64 refused;			/* writes refused with -EMSGSIZE or -EFAULT */
} zoev;

struct zoev_reader {
	struct mutex lock;		/* held by the read using rec */
	u64 seq;			/* zoev.lock: the next record to read */
	size_t off;			/* zoev.lock: where seq starts */
	struct zoev_record *rec;	/* lock: one record, its bytes after it */
};

static size_t zoev_advance(size_t off, size_t len)
{
	off += len;
	return off >= zoev.size ? off - zoev.size : off;
}

static void zoev_put(size_t off, const void *src, size_t len)
{
	size_t part = min(len, zoev.size - off);

	memcpy(zoev.buf + off, src, part);
	memcpy(zoev.buf, (const u8 *)src + part, len - part);
}

static void zoev_get(void *dst, size_t off, size_t len)
{
	size_t part = min(len, zoev.size - off);

	memcpy(dst, zoev.buf + off, part);
	memcpy((u8 *)dst + part, zoev.buf, len - part);
}

/* Places one record, dropping the oldest ones until it fits. */
static void zoev_store(struct zoev_record *rec, const void *data)
{
	const size_t need = sizeof(*rec) + rec->len;
	struct zoev_record old;
	size_t head;

	spin_lock(&zoev.lock);
	while (zoev.size - zoev.used < need) {
		zoev_get(&old, zoev.tail, sizeof(old));
		zoev.tail = zoev_advance(zoev.tail, sizeof(old) + old.len);
		zoev.used -= sizeof(old) + old.len;
		zoev.first_seq++;
		zoev.overwritten++;
	}
	rec->seq = zoev.next_seq++;
	rec->realtime_ns = ktime_get_real_ns();
	head = zoev_advance(zoev.tail, zoev.used);
	zoev_put(head, rec, sizeof(*rec));
	zoev_put(zoev_advance(head, sizeof(*rec)), data, rec->len);
	zoev.used += need;
	zoev.records++;
	zoev.bytes += rec->len;
	spin_unlock(&zoev.lock);

	/* Pairs with the barrier in prepare_to_wait_event() and poll_wait(). */
	if (wq_has_sleeper(&zoev.wait))
		wake_up_interruptible_poll(&zoev.wait, EPOLLIN | EPOLLRDNORM);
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
	struct zoev_record rec = {
		.hdr_size = sizeof(rec),
		.pid = task_tgid_nr(current),
		.tid = task_pid_nr(current),
		.uid = from_kuid(&init_user_ns, current_euid()),
		.gid = from_kgid(&init_user_ns, current_egid()),
	};
	void *data;

	if (!len)
		return 0;
	if (len > max_record) {
		zoev_refuse();
		return -EMSGSIZE;
	}

	/* Fail-able, so that fault injection reaches it. */
	data = kvmalloc(len, GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	if (!copy_from_iter_full(data, len, from)) {
		kvfree(data);
		zoev_refuse();
		return -EFAULT;
	}

	rec.len = len;
	zoev_store(&rec, data);
	kvfree(data);
	return len;
}

static bool zoev_readable(struct zoev_reader *r)
{
	bool ret;

	spin_lock(&zoev.lock);
	ret = r->seq != zoev.next_seq;
	spin_unlock(&zoev.lock);
	return ret;
}

/*
 * Copies the cursor's record into the file's buffer and returns its size, or
 * -EAGAIN when there is none yet, or -EINVAL when it is larger than count.
 */
static ssize_t zoev_fetch(struct zoev_reader *r, size_t count)
{
	struct zoev_record *rec = r->rec;
	size_t size;
	ssize_t ret;

	spin_lock(&zoev.lock);
	if (r->seq < zoev.first_seq) {
		r->seq = zoev.first_seq;
		r->off = zoev.tail;
	}
	if (r->seq == zoev.next_seq) {
		ret = -EAGAIN;
		goto out;
	}
	zoev_get(rec, r->off, sizeof(*rec));
	size = sizeof(*rec) + rec->len;
	if (count < size) {
		ret = -EINVAL;
		goto out;
	}
	zoev_get(rec + 1, zoev_advance(r->off, sizeof(*rec)), rec->len);
	ret = size;
out:
	spin_unlock(&zoev.lock);
	return ret;
}

static ssize_t zoev_read(struct file *file, char __user *buf, size_t count,
			 loff_t *ppos)
{
	struct zoev_reader *r = file->private_data;
	ssize_t ret;
	u64 seq;

	for (;;) {
		ret = mutex_lock_interruptible(&r->lock);
		if (ret)
			return ret;
		ret = zoev_fetch(r, count);
		if (ret != -EAGAIN)
			break;
		mutex_unlock(&r->lock);
		if (file->f_flags & O_NONBLOCK)
			return -EAGAIN;
		ret = wait_event_interruptible(zoev.wait, zoev_readable(r));
		if (ret)
			return ret;
	}
	if (ret < 0)
		goto out;

	seq = r->rec->seq;
	if (copy_to_user(buf, r->rec, ret)) {
		ret = -EFAULT;
		goto out;
	}

	/* Unless a seek moved the cursor meanwhile, it moves past the record. */
	spin_lock(&zoev.lock);
	if (r->seq == seq) {
		r->seq++;
		r->off = zoev_advance(r->off, ret);
	}
	spin_unlock(&zoev.lock);
out:
	mutex_unlock(&r->lock);
	return ret;
}

/* As /dev/kmsg: only whole records, no offsets, and a seek returns 0. */
static loff_t zoev_llseek(struct file *file, loff_t offset, int whence)
{
	struct zoev_reader *r = file->private_data;

	if (!r)
		return -EBADF;
	if (offset)
		return -ESPIPE;
	if (whence != SEEK_SET && whence != SEEK_END)
		return -EINVAL;

	spin_lock(&zoev.lock);
	if (whence == SEEK_SET) {
		r->seq = zoev.first_seq;
		r->off = zoev.tail;
	} else {
		r->seq = zoev.next_seq;
		r->off = zoev_advance(zoev.tail, zoev.used);
	}
	spin_unlock(&zoev.lock);
	return 0;
}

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

	/* misc_open() left the miscdevice here; a writer needs no context. */
	file->private_data = NULL;
	if (!(file->f_mode & FMODE_READ))
		return 0;

	/* Records carry other processes' data. */
	if (!capable(CAP_SYSLOG))
		return -EPERM;

	r = kzalloc(sizeof(*r), GFP_KERNEL);
	if (!r)
		return -ENOMEM;
	r->rec = kvmalloc(sizeof(*r->rec) + max_record, GFP_KERNEL);
	if (!r->rec)
		goto err_free_reader;
	mutex_init(&r->lock);

	spin_lock(&zoev.lock);
	r->seq = zoev.first_seq;
	r->off = zoev.tail;
	spin_unlock(&zoev.lock);

	file->private_data = r;
	return 0;

err_free_reader:
	kfree(r);
	return -ENOMEM;
}

static int zoev_release(struct inode *inode, struct file *file)
{
	struct zoev_reader *r = file->private_data;

	if (!r)
		return 0;
	mutex_destroy(&r->lock);
	kvfree(r->rec);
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
};

static ssize_t zoev_show(char *buf, const u64 *counter)
{
	u64 val;

	spin_lock(&zoev.lock);
	val = *counter;
	spin_unlock(&zoev.lock);
	return sysfs_emit(buf, "%llu\n", val);
}

static ssize_t records_show(struct device *dev, struct device_attribute *attr,
			    char *buf)
{
	return zoev_show(buf, &zoev.records);
}
static DEVICE_ATTR_RO(records);

static ssize_t bytes_show(struct device *dev, struct device_attribute *attr,
			  char *buf)
{
	return zoev_show(buf, &zoev.bytes);
}
static DEVICE_ATTR_RO(bytes);

static ssize_t overwritten_show(struct device *dev,
				struct device_attribute *attr, char *buf)
{
	return zoev_show(buf, &zoev.overwritten);
}
static DEVICE_ATTR_RO(overwritten);

static ssize_t refused_show(struct device *dev, struct device_attribute *attr,
			    char *buf)
{
	return zoev_show(buf, &zoev.refused);
}
static DEVICE_ATTR_RO(refused);

static struct attribute *zoev_attrs[] = {
	&dev_attr_records.attr,
	&dev_attr_bytes.attr,
	&dev_attr_overwritten.attr,
	&dev_attr_refused.attr,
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
	int ret;

	if (buffer_kib < ZOEV_BUFFER_KIB_MIN || buffer_kib > ZOEV_BUFFER_KIB_MAX) {
		pr_err("buffer_kib=%u is not within %u to %u\n", buffer_kib,
		       ZOEV_BUFFER_KIB_MIN, ZOEV_BUFFER_KIB_MAX);
		return -EINVAL;
	}
	size = (size_t)buffer_kib * SZ_1K;
	if (!max_record || max_record > size / 4) {
		pr_err("max_record=%u is not within 1 to %zu\n", max_record,
		       size / 4);
		return -EINVAL;
	}

	zoev.buf = vmalloc(size);
	if (!zoev.buf)
		return -ENOMEM;
	zoev.size = size;
	zoev.first_seq = 1;
	zoev.next_seq = 1;
	spin_lock_init(&zoev.lock);
	init_waitqueue_head(&zoev.wait);

	ret = misc_register(&zoev_misc);
	if (ret)
		goto err_free_buf;
	return 0;

err_free_buf:
	vfree(zoev.buf);
	return ret;
}
module_init(zoev_init);

static void __exit zoev_exit(void)
{
	misc_deregister(&zoev_misc);
	vfree(zoev.buf);
}
module_exit(zoev_exit);

MODULE_DESCRIPTION("Event device: kernel-stamped records, one per write");
MODULE_LICENSE("GPL");
