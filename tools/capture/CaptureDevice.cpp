#define FUSE_USE_VERSION 34

#include "capture/CaptureDevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

struct stat rootAttributes() {
  struct stat st = {};
  st.st_ino = FUSE_ROOT_ID;
  st.st_mode = S_IFREG | 0666;
  st.st_nlink = 1;
  st.st_uid = getuid();
  st.st_gid = getgid();
  return st;
}

}  // namespace

// The FUSE operations; the session's user data is the device.
struct CaptureOps {
  static CaptureDevice& device(fuse_req_t req) {
    return *static_cast<CaptureDevice*>(fuse_req_userdata(req));
  }

  static void getattr(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    const struct stat st = rootAttributes();
    fuse_reply_attr(req, &st, 0.0);
  }

  static void setattr(fuse_req_t req, fuse_ino_t, struct stat*, int toSet, fuse_file_info*) {
    if (toSet & FUSE_SET_ATTR_SIZE) {
      device(req).record({DeviceOp::Kind::kTruncate, 0, 0, {}, fuse_req_ctx(req)->pid});
    }
    const struct stat st = rootAttributes();
    fuse_reply_attr(req, &st, 0.0);
  }

  static void open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    CaptureDevice& self = device(req);
    int refuse = 0;
    {
      const std::lock_guard<std::mutex> lock(self.mutex_);
      refuse = self.faults_.refuseOpenErrno;
    }
    self.record({DeviceOp::Kind::kOpen, fi->flags, 0, {}, fuse_req_ctx(req)->pid});
    if (self.options_.onOpen) self.options_.onOpen();
    if (refuse != 0) {
      fuse_reply_err(req, refuse);
      return;
    }
    // Every write(2) arrives as one request of exactly its bytes, as with a character device.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    // Nothing is buffered, so there is nothing to flush: close(2) returns without a round trip
    // to this thread. That also keeps a caller whose threads cannot run while it sits in close
    // (valgrind holds its one lock across that syscall) from deadlocking against us.
    fi->noflush = 1;
    fuse_reply_open(req, fi);
  }

  static void write(fuse_req_t req, fuse_ino_t, const char* buf, size_t size, off_t off,
                    fuse_file_info*) {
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
    if (faults.failWriteErrno != 0) {
      accepted = -1;
    } else if (faults.shortWrite >= 0) {
      accepted = std::min(accepted, faults.shortWrite);
    }
    if (self.options_.onWrite) self.options_.onWrite(op.bytes, accepted);
    self.record(std::move(op));
    if (accepted < 0) {
      fuse_reply_err(req, faults.failWriteErrno);
    } else {
      fuse_reply_write(req, static_cast<size_t>(accepted));
    }
  }

  static void flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

  static void release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    device(req).record({DeviceOp::Kind::kRelease, fi->flags, 0, {}, fuse_req_ctx(req)->pid});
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
