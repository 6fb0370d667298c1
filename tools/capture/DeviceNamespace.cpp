#include "capture/DeviceNamespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

namespace vantrel_tools {

namespace {

// Bind mounts and propagation changes ignore the file system type; "none" rather than a null
// pointer keeps memory checkers, which read the argument as a string, quiet.
constexpr char kNoFileSystem[] = "none";

std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

bool touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string unshareMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS)");
    return "";
  }
  // Unprivileged: a user namespace maps us to root inside, where a mount namespace is ours.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return failure("unshare(CLONE_NEWUSER|CLONE_NEWNS) (unprivileged user namespaces disabled?)");
  }
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return "cannot write the user namespace's id maps";
  }
  return "";
}

// Makes /dev/`name` show the machine's entry of that name, reached through `machineDev`, the
// machine's /dev: a node or socket is bound on a file, a directory is bound with the mounts
// inside it, a symlink is made again.
std::string mirrorEntry(int machineDev, const std::string& name) {
  const std::string target = "/dev/" + name;
  struct stat st = {};
  if (fstatat(machineDev, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failure("stat of the machine's " + target);
  }
  if (S_ISLNK(st.st_mode)) {
    char link[PATH_MAX];
    const ssize_t length = readlinkat(machineDev, name.c_str(), link, sizeof(link) - 1);
    if (length < 0) return failure("reading the machine's " + target);
    link[length] = '\0';
    if (symlink(link, target.c_str()) != 0) return failure("making " + target);
    return "";
  }
  const std::string source = "/proc/self/fd/" + std::to_string(machineDev) + "/" + name;
  const bool directory = S_ISDIR(st.st_mode);
  if (directory ? mkdir(target.c_str(), 0755) != 0 : !touch(target)) {
    return failure("making " + target);
  }
  const unsigned long flags = directory ? MS_BIND | MS_REC : MS_BIND;  // NOLINT(google-runtime-int)
  if (mount(source.c_str(), target.c_str(), kNoFileSystem, flags, nullptr) != 0) {
    return failure("binding " + target);
  }
  return "";
}

std::string mirrorMachineDev(int machineDev) {
  const std::string listing = "/proc/self/fd/" + std::to_string(machineDev);
  DIR* dir = opendir(listing.c_str());
  if (dir == nullptr) return failure("listing the machine's /dev");
  std::string error;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || "/dev/" + name == kEventDevicePath) continue;
    error = mirrorEntry(machineDev, name);
    if (!error.empty()) break;
  }
  closedir(dir);
  return error;
}

std::string enter(PrivateDev contents) {
  std::string error = unshareMountNamespace();
  if (!error.empty()) return error;
  if (mount(kNoFileSystem, "/", kNoFileSystem, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failure("making / private");
  }
  // The machine's /dev stays reachable through this descriptor once the tmpfs hides it.
  const int machineDev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (machineDev < 0) return failure("open /dev");
  if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
    error = failure("mounting a tmpfs on /dev");
  } else if (contents == PrivateDev::kMachine) {
    error = mirrorMachineDev(machineDev);
  } else {
    for (const char* node : {"null", "full", "fuse"}) {
      error = mirrorEntry(machineDev, node);
      if (!error.empty()) break;
    }
  }
  close(machineDev);
  return error;
}

}  // namespace

const std::string& enterDeviceNamespace(PrivateDev contents) {
  static const std::string error = enter(contents);
  return error;
}

void removeEventDevice() {
  while (umount2(kEventDevicePath, MNT_DETACH) == 0) {
  }
  unlink(kEventDevicePath);
}

std::string bindEventDevice(const std::string& node) {
  removeEventDevice();
  const std::string source = "/dev/" + node;
  if (!touch(kEventDevicePath)) return failure("creating /dev/zoev");
  if (mount(source.c_str(), kEventDevicePath, kNoFileSystem, MS_BIND, nullptr) != 0) {
    return failure("binding " + source + " on /dev/zoev");
  }
  return "";
}

}  // namespace vantrel_tools
