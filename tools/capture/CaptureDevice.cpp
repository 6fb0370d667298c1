#define FUSE_USE_VERSION 35

#include "capture/CaptureDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vantrel/zoev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <utility>

namespace vantrel_tools {

namespace {

// The descriptor flags of the caller's open of `path`, read from /proc while the caller is
// blocked in its write: this is where close-on-exec shows, which FUSE never passes on.
int callerDescriptorFlags(pid_t caller, const std::string& path) {
  const std::string fdDir = "/proc/" + std::to_string(caller) + "/fd";
  DIR* dir = opendir(fdDir.c_str());
  if (dir == nullptr) return -1;
  int flags = -1;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096];
    const std::string link = fdDir + "/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length < 0 || std::string(target, static_cast<size_t>(length)) != path) continue;
    std::ifstream info("/proc/" + std::to_string(caller) + "/fdinfo/" + entry->d_name);
    std::string field;
    while (info >> field) {
      if (field == "flags:") {
        std::string octal;
        info >> octal;
        flags = static_cast<int>(std::strtol(octal.c_str(), nullptr, 8));
        break;
      }
    }
    break;
  }
  closedir(dir);
  return flags;
}

// FUSE gives its root the type of what it is mounted on, and on a device node the kernel would
// open the node instead of asking us: an empty regular file is bound over it first. The file
// stays until the device goes, since the mount on top makes it busy, and nothing can be mounted
// on a file already unlinked.
std::string coverWithRegularFile(const std::string& path, std::string* file) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zoev-cover-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return "cannot make a file to cover " + path + ": " + std::strerror(errno);
  ::close(fd);
  if (mount(name.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(name.c_str());
    return "cannot cover " + path + ": " + why;
  }
  *file = name;
  return "";
}

static_assert(sizeof(zoev_record) == RecordRing::kHeaderSize, "the read protocol's header");

// The kernel keeps a reader's file position itself and passes it on with each read; it answers
// lseek(2) on its own too, asking the device only for the size before a seek to the end. So a
// read tells a seek by the position it arrives with: 0 after a seek to the start, N after one to
// seq N, the size after one to the end, and otherwise what the file's reads returned so far. The
// size is far beyond any seq, so that reads from the end never stand where a seek to a seq
// would. A seek to the end from the end shows only in the size it asked; a seek to where the
// file stands already (a seq equal to the bytes read so far) does not show at all.
constexpr off_t kEndPosition = off_t{1} << 40;

struct stat rootAttributes(off_t size) {
  struct stat st = {};
  st.st_ino = FUSE_ROOT_ID;
  st.st_mode = S_IFREG | 0666;
  st.st_nlink = 1;
  st.st_uid = getuid();
  st.st_gid = getgid();
  st.st_size = size;
  return st;
}

// A field of /proc/TID/status ("Tgid", "CapEff"), or "" when the thread is gone.
std::string statusField(pid_t tid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  const std::string label = name + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, label.size(), label) != 0) continue;
    const size_t value = line.find_first_not_of(" \t", label.size());
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

// FUSE names the calling thread; a driver stamps its thread group as the writer's pid.
uint32_t threadGroupOf(pid_t tid) {
  return static_cast<uint32_t>(std::strtoul(statusField(tid, "Tgid").c_str(), nullptr, 10));
}

// What a driver asks of a reader, since records carry other processes' data: CAP_SYSLOG in the
// effective set of the thread that opens.
bool holdsCapSyslog(pid_t tid) {
  const std::string effective = statusField(tid, "CapEff");
  if (effective.empty()) return false;
  return ((std::strtoull(effective.c_str(), nullptr, 16) >> CAP_SYSLOG) & 1U) != 0;
}

// The file position of the caller's one descriptor open for reading on `path`, from /proc; none
// when it has no such descriptor or several (a FUSE ioctl names no position).
std::optional<off_t> callerReadPosition(pid_t caller, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(caller);
  DIR* dir = opendir((proc + "/fd").c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<off_t> position;
  int found = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[4096];
    const std::string link = proc + "/fd/" + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length < 0 || std::string(target, static_cast<size_t>(length)) != path) continue;
    std::ifstream info(proc + "/fdinfo/" + entry->d_name);
    std::optional<off_t> pos;
    int flags = O_WRONLY;
    std::string field;
    while (info >> field) {
      std::string value;
      if (!(info >> value)) break;
      if (field == "pos:") pos = static_cast<off_t>(std::strtoll(value.c_str(), nullptr, 10));
      if (field == "flags:") flags = static_cast<int>(std::strtol(value.c_str(), nullptr, 8));
    }
    if ((flags & O_ACCMODE) == O_WRONLY || !pos.has_value()) continue;
    position = pos;
    found++;
  }
  closedir(dir);
  return found == 1 ? position : std::nullopt;
}

int64_t realtimeNow() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

// The driver's read side: the ring, a cursor per open file, and the reads and polls that wait for
// a record. The serving thread alone uses it, and the device's destructor once that has stopped.
struct CaptureDevice::ReadSide {
  struct OpenFile {
    bool reads = false;
    bool writes = false;
    // The opener's ids, which its records carry whoever writes through the file.
    uint32_t uid = 0;
    uint32_t gid = 0;
    // The record it reads next: the first held whose seq is at least this one.
    uint64_t cursor = 0;
    off_t position = 0;  // the file position its next read arrives with, unless it seeks
    // A seek the driver refuses, which the kernel made without asking: reads fail with this
    // errno until the file seeks elsewhere.
    int seekError = 0;
    // The cursor a seek to the end leaves, as of the size it asked, until the next read takes it.
    std::optional<uint64_t> endCursor;
    fuse_pollhandle* poll = nullptr;  // a poll waiting to hear of the next record
  };
  struct BlockedRead {
    fuse_req_t req;
    uint64_t fh;
    size_t size;
    bool interrupted;
  };

  ReadSide(size_t ringBytes, int uidShare) : ring(ringBytes, uidShare) {}
  ReadSide(const ReadSide&) = delete;
  ReadSide& operator=(const ReadSide&) = delete;
  ~ReadSide() {
    for (auto& entry : files) {
      if (entry.second.poll != nullptr) fuse_pollhandle_destroy(entry.second.poll);
    }
  }

  uint64_t open(bool forReading, bool forWriting, uint32_t uid, uint32_t gid) {
    const uint64_t fh = nextFh++;
    OpenFile& file = files[fh];
    file.reads = forReading;
    file.writes = forWriting;
    file.uid = uid;
    file.gid = gid;
    return fh;
  }

  void release(uint64_t fh) {
    const auto file = files.find(fh);
    if (file == files.end()) return;
    if (file->second.poll != nullptr) fuse_pollhandle_destroy(file->second.poll);
    files.erase(file);
  }

  // The kernel asks for the size before a seek to the end, naming the file (fstat(2) names none).
  // A seek to the end when the file stands there already changes no position: the size asked
  // says it came.
  void sizeAsked(uint64_t fh) {
    const auto file = files.find(fh);
    if (file == files.end() || !file->second.reads) return;
    file->second.endCursor = ring.nextSeq();
  }

  // Follows a seek that `position`, where the file stands now, shows: 0 for the oldest held, a
  // seq, or the end. False when the driver would have refused the seek (file.seekError).
  bool follow(OpenFile* file, off_t position) const {
    if (position == file->position && !file->endCursor.has_value()) return file->seekError == 0;
    file->seekError = 0;
    if (position == kEndPosition) {
      file->cursor = file->endCursor.value_or(ring.nextSeq());
    } else if (position >= 0 && static_cast<uint64_t>(position) <= ring.nextSeq()) {
      file->cursor = static_cast<uint64_t>(position);
    } else if (position >= kEndPosition / 2) {
      file->seekError = ESPIPE;  // from the end, with a nonzero offset
    } else {
      file->seekError = EINVAL;  // beyond the next seq to be written
    }
    file->position = position;
    file->endCursor.reset();
    return file->seekError == 0;
  }

  void read(fuse_req_t req, size_t size, off_t position, uint64_t fh, bool nonBlocking) {
    OpenFile& file = files[fh];
    if (!follow(&file, position)) {
      fuse_reply_err(req, file.seekError);
      return;
    }
    if (answer(req, size, &file)) return;
    if (nonBlocking) {
      fuse_reply_err(req, EAGAIN);
      return;
    }
    blocked.push_back({req, fh, size, false});
    // Called on this thread when the kernel passes on a signal (or at once, if it came already):
    // the read ends with EINTR once the request that brought it has been handled.
    fuse_req_interrupt_func(
        req,
        [](fuse_req_t interrupted, void* self) {
          for (BlockedRead& pending : static_cast<ReadSide*>(self)->blocked) {
            if (pending.req == interrupted) pending.interrupted = true;
          }
        },
        this);
  }

  // Answers `req` with the record at `file`'s cursor; false when there is none yet.
  bool answer(fuse_req_t req, size_t size, OpenFile* file) {
    const HeldRecord* record = ring.from(file->cursor);
    if (record == nullptr) return false;
    const size_t length = sizeof(zoev_record) + record->bytes.size();
    if (size < length) {
      fuse_reply_err(req, EINVAL);  // the record stays next
      return true;
    }
    zoev_record header = {};
    header.hdr_size = sizeof(zoev_record);
    header.len = static_cast<__u32>(record->bytes.size());
    header.seq = record->seq;
    header.realtime_ns = record->realtimeNs;
    header.pid = record->ids.pid;
    header.tid = record->ids.tid;
    header.uid = record->ids.uid;
    header.gid = record->ids.gid;
    iovec parts[2] = {{&header, sizeof(header)},
                      {const_cast<char*>(record->bytes.data()), record->bytes.size()}};
    if (fuse_reply_iov(req, parts, 2) == 0) {
      file->cursor = record->seq + 1;
      file->position += static_cast<off_t>(length);
    }
    return true;
  }

  // ZOEV_IOC_INFO, as the driver fills it. `position` is where the caller's file stands, when
  // known, for a seek made since its last read.
  zoev_info info(uint64_t fh, std::optional<off_t> position, const std::array<uint8_t, 16>& id,
                 const DeviceOptions& options) {
    OpenFile& file = files[fh];
    if (position.has_value()) follow(&file, *position);
    zoev_info info = {};
    std::copy(id.begin(), id.end(), info.ring_id);
    info.first_seq = ring.firstSeq();
    info.next_seq = ring.nextSeq();
    const HeldRecord* next = ring.from(file.cursor);
    info.cursor = next != nullptr ? next->seq : ring.nextSeq();
    info.overwritten = ring.overwritten();
    info.buffer_kib = static_cast<__u32>(options.ringBytes / 1024);
    info.max_record = static_cast<__u32>(options.maxRecord);
    info.uid_share = static_cast<__u32>(options.uidShare);
    return info;
  }

  unsigned pollEvents(uint64_t fh, fuse_pollhandle* handle) {
    OpenFile& file = files[fh];
    unsigned events = 0;
    if (file.writes) events |= POLLOUT | POLLWRNORM;
    if (file.reads && ring.from(file.cursor) != nullptr) events |= POLLIN | POLLRDNORM;
    if (handle != nullptr) {
      if (file.poll != nullptr) fuse_pollhandle_destroy(file.poll);
      file.poll = handle;
    }
    return events;
  }

  void store(std::string bytes, WriterIds ids, uint64_t fh) {
    const OpenFile& writer = files[fh];
    ids.uid = writer.uid;
    ids.gid = writer.gid;
    ring.store(std::move(bytes), ids, realtimeNow());
    for (auto pending = blocked.begin(); pending != blocked.end();) {
      const bool answered = answer(pending->req, pending->size, &files[pending->fh]);
      pending = answered ? blocked.erase(pending) : std::next(pending);
    }
    wakePolls();
  }

  void endInterrupted() {
    for (auto pending = blocked.begin(); pending != blocked.end();) {
      if (!pending->interrupted) {
        ++pending;
        continue;
      }
      fuse_reply_err(pending->req, EINTR);
      pending = blocked.erase(pending);
    }
  }

  // The device stops: reads still waiting fail, and polls waiting hear of it.
  void stop() {
    for (const BlockedRead& pending : blocked) fuse_reply_err(pending.req, ENODEV);
    blocked.clear();
    wakePolls();
  }

  // Each poll waiting asks again, and finds what is there now.
  void wakePolls() {
    for (auto& entry : files) {
      if (entry.second.poll == nullptr) continue;
      fuse_lowlevel_notify_poll(entry.second.poll);
      fuse_pollhandle_destroy(entry.second.poll);
      entry.second.poll = nullptr;
    }
  }

  RecordRing ring;
  std::map<uint64_t, OpenFile> files;
  uint64_t nextFh = 1;
  std::list<BlockedRead> blocked;
};

// The FUSE operations; the session's user data is the device.
struct CaptureOps {
  static CaptureDevice& device(fuse_req_t req) {
    return *static_cast<CaptureDevice*>(fuse_req_userdata(req));
  }

  static off_t size(const CaptureDevice& self) {
    return self.readSide_ != nullptr ? kEndPosition : 0;
  }

  static void getattr(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    if (self.readSide_ != nullptr && fi != nullptr) self.readSide_->sizeAsked(fi->fh);
    const struct stat st = rootAttributes(size(self));
    // No caching: the kernel asks again before every seek to the end.
    fuse_reply_attr(req, &st, 0.0);
  }

  static void setattr(fuse_req_t req, fuse_ino_t, struct stat*, int toSet, fuse_file_info*) {
    if (toSet & FUSE_SET_ATTR_SIZE) {
      device(req).record({DeviceOp::Kind::kTruncate, 0, 0, {}, fuse_req_ctx(req)->pid});
    }
    const struct stat st = rootAttributes(size(device(req)));
    fuse_reply_attr(req, &st, 0.0);
  }

  static void open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    int refuse = 0;
    {
      const std::lock_guard<std::mutex> lock(self.mutex_);
      refuse = self.faults_.refuseOpenErrno;
    }
    const pid_t caller = fuse_req_ctx(req)->pid;
    self.record({DeviceOp::Kind::kOpen, fi->flags, 0, {}, caller});
    if (self.options_.onOpen) self.options_.onOpen();
    const int access = fi->flags & O_ACCMODE;
    const bool reads = self.readSide_ != nullptr && access != O_WRONLY;
    if (refuse == 0 && reads && !holdsCapSyslog(caller)) refuse = EPERM;
    if (refuse != 0) {
      fuse_reply_err(req, refuse);
      return;
    }
    // Every write(2) arrives as one request of exactly its bytes, as with a character device,
    // and every read(2) as one request that a record answers.
    fi->direct_io = 1;
    // A reader seeks to the start or the end; the device follows from its next read's position.
    fi->nonseekable = reads ? 0 : 1;
    // Nothing is buffered, so there is nothing to flush: close(2) returns without a round trip
    // to this thread. That also keeps a caller whose threads cannot run while it sits in close
    // (valgrind holds its one lock across that syscall) from deadlocking against us.
    fi->noflush = 1;
    if (self.readSide_ != nullptr) {
      const fuse_ctx* context = fuse_req_ctx(req);
      fi->fh = self.readSide_->open(reads, access != O_RDONLY, context->uid, context->gid);
    }
    // An open whose caller gave up (a signal) is never released: forget it now.
    if (fuse_reply_open(req, fi) != 0 && self.readSide_ != nullptr) {
      self.readSide_->release(fi->fh);
    }
  }

  static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    if (self.readSide_ == nullptr) {
      fuse_reply_err(req, ENOSYS);
      return;
    }
    self.readSide_->read(req, size, off, fi->fh, (fi->flags & O_NONBLOCK) != 0);
  }

  // The kernel makes SEEK_SET, SEEK_CUR and SEEK_END itself; SEEK_DATA and SEEK_HOLE come here
  // and, as for the driver, are no seek of the device.
  static void lseek(fuse_req_t req, fuse_ino_t, off_t, int, fuse_file_info*) {
    fuse_reply_err(req, EINVAL);
  }

  static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
    CaptureDevice& self = device(req);
    if (self.readSide_ == nullptr) {
      if (ph != nullptr) fuse_pollhandle_destroy(ph);
      fuse_reply_err(req, ENOSYS);  // the kernel then takes every file as ready, as before
      return;
    }
    fuse_reply_poll(req, self.readSide_->pollEvents(fi->fh, ph));
  }

  static void ioctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*, fuse_file_info* fi,
                    unsigned, const void*, size_t, size_t outSize) {
    CaptureDevice& self = device(req);
    if (self.readSide_ == nullptr || cmd != ZOEV_IOC_INFO || outSize < sizeof(zoev_info)) {
      fuse_reply_err(req, ENOTTY);
      return;
    }
    if (!self.readSide_->files[fi->fh].reads) {
      fuse_reply_err(req, EBADF);
      return;
    }
    const zoev_info info =
        self.readSide_->info(fi->fh, callerReadPosition(fuse_req_ctx(req)->pid, self.path_),
                             self.ringId_, self.options_);
    fuse_reply_ioctl(req, 0, &info, sizeof(info));
  }

  static void write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
                    fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    const pid_t caller = fuse_req_ctx(req)->pid;
    // Reading the caller's descriptor table costs more than the write itself: only for a history.
    const int flags = self.options_.recordOps ? callerDescriptorFlags(caller, self.path_) : -1;
    DeviceOp op{DeviceOp::Kind::kWrite, flags, off, std::string(buf, size), caller};
    DeviceFaults faults;
    {
      const std::lock_guard<std::mutex> lock(self.mutex_);
      faults = self.faults_;
    }
    auto accepted = static_cast<int64_t>(size);
    int error = 0;
    if (self.readSide_ != nullptr && size > self.options_.maxRecord) {
      error = EMSGSIZE;
    } else if (faults.failWriteErrno != 0) {
      error = faults.failWriteErrno;
    } else if (faults.shortWrite >= 0) {
      accepted = std::min(accepted, faults.shortWrite);
    }
    if (error != 0) accepted = -1;
    // Stored before the write returns, so that a reader finds what its writer wrote.
    if (self.readSide_ != nullptr && accepted > 0) {
      WriterIds ids;
      ids.pid = threadGroupOf(caller);
      ids.tid = static_cast<uint32_t>(caller);
      self.readSide_->store(std::string(buf, static_cast<size_t>(accepted)), ids, fi->fh);
    }
    if (self.options_.onWrite) self.options_.onWrite(op.bytes, accepted);
    self.record(std::move(op));
    if (error != 0) {
      fuse_reply_err(req, error);
    } else {
      fuse_reply_write(req, static_cast<size_t>(accepted));
    }
  }

  static void flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

  static void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    if (self.readSide_ != nullptr) self.readSide_->release(fi->fh);
    self.record({DeviceOp::Kind::kRelease, fi->flags, 0, {}, fuse_req_ctx(req)->pid});
    fuse_reply_err(req, 0);
  }
};

std::unique_ptr<CaptureDevice> CaptureDevice::serve(const std::string& path, DeviceOptions options,
                                                    std::string* error) {
  bool created = false;
  struct stat st = {};
  if (!options.mayHideExisting) {
    if (lstat(path.c_str(), &st) == 0) {
      *error = path + " exists already";
      return nullptr;
    }
    if (errno != ENOENT) {
      *error = path + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  if (stat(path.c_str(), &st) != 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error = "cannot create " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    ::close(fd);
    created = true;
  }
  std::unique_ptr<CaptureDevice> device(new CaptureDevice(path, std::move(options), created));
  if (device->options_.ringBytes != 0) {
    device->readSide_ =
        std::make_unique<ReadSide>(device->options_.ringBytes, device->options_.uidShare);
    // A new ring, whatever ring ran before: its id tells a reader its sequence numbers are new.
    if (getrandom(device->ringId_.data(), device->ringId_.size(), 0) !=
        static_cast<ssize_t>(device->ringId_.size())) {
      *error = std::string("cannot draw a ring id: ") + std::strerror(errno);
      return nullptr;
    }
  }
  if (!created && !S_ISREG(st.st_mode)) {
    *error = coverWithRegularFile(path, &device->coverFile_);
    if (!error->empty()) return nullptr;
  }

  static const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops o = {};
    o.getattr = CaptureOps::getattr;
    o.setattr = CaptureOps::setattr;
    o.open = CaptureOps::open;
    o.write = CaptureOps::write;
    o.read = CaptureOps::read;
    o.poll = CaptureOps::poll;
    o.lseek = CaptureOps::lseek;
    o.ioctl = CaptureOps::ioctl;
    o.flush = CaptureOps::flush;
    o.release = CaptureOps::release;
    return o;
  }();
  std::vector<std::string> argStore = {"zoev-capture", "-o", "fsname=zoev-capture"};
  if (device->options_.allowOther) argStore.back() += ",allow_other";
  std::vector<char*> argv;
  argv.reserve(argStore.size());
  std::transform(argStore.begin(), argStore.end(), std::back_inserter(argv),
                 [](std::string& arg) { return arg.data(); });
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  device->session_ = fuse_session_new(&args, &operations, sizeof(operations), device.get());
  fuse_opt_free_args(&args);
  if (device->session_ == nullptr) {
    *error = "fuse_session_new failed";
    return nullptr;
  }
  if (fuse_session_mount(device->session_, path.c_str()) != 0) {
    *error = "cannot mount FUSE on " + path + " (is /dev/fuse usable here?)";
    return nullptr;
  }
  device->mounted_ = true;
  device->stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (device->stopFd_ < 0) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  device->server_ = std::thread([raw = device.get()] { raw->serveLoop(); });
  return device;
}

CaptureDevice::CaptureDevice(std::string path, DeviceOptions options, bool createdFile)
    : path_(std::move(path)),
      options_(std::move(options)),
      createdFile_(createdFile),
      faults_(options_.faults) {}

CaptureDevice::~CaptureDevice() {
  if (server_.joinable()) {
    const uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a bad descriptor, which stopFd_ is not.
    (void)!::write(stopFd_, &one, sizeof(one));
    server_.join();
  }
  if (readSide_ != nullptr) readSide_->stop();
  if (stopFd_ >= 0) ::close(stopFd_);
  if (session_ != nullptr) {
    if (mounted_) fuse_session_unmount(session_);
    fuse_session_destroy(session_);
  }
  if (!coverFile_.empty()) {
    umount2(path_.c_str(), MNT_DETACH);
    ::unlink(coverFile_.c_str());
  }
  if (createdFile_) ::unlink(path_.c_str());
}

void CaptureDevice::serveLoop() {
  fuse_buf buffer = {};
  pollfd fds[2] = {{fuse_session_fd(session_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
  while (!fuse_session_exited(session_)) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int received = fuse_session_receive_buf(session_, &buffer);
    if (received == -EINTR || received == -EAGAIN) continue;
    if (received <= 0) break;
    fuse_session_process_buf(session_, &buffer);
    if (readSide_ != nullptr) readSide_->endInterrupted();
  }
  free(buffer.mem);
}

void CaptureDevice::record(DeviceOp op) {
  if (!options_.recordOps) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ops_.push_back(std::move(op));
  }
  changed_.notify_all();
}

void CaptureDevice::setFaults(const DeviceFaults& faults) {
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_ = faults;
}

std::vector<DeviceOp> CaptureDevice::ops() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ops_;
}

std::vector<std::string> CaptureDevice::writes() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> bytes;
  for (const DeviceOp& op : ops_) {
    if (op.kind == DeviceOp::Kind::kWrite) bytes.push_back(op.bytes);
  }
  return bytes;
}

void CaptureDevice::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  ops_.clear();
}

bool CaptureDevice::waitForOps(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return ops_.size() >= count; });
}

}  // namespace vantrel_tools
