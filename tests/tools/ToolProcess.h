#pragma once

// Runs the built command-line tools as a user would: a process of their own, standard input
// from /dev/null, standard output to a file, standard error through a pipe that a test can
// watch for a line (zoevd's "serving" line, a COMMAND's "ready").

#include <sys/types.h>

#include <string>
#include <vector>

#include "testbench/DeviceSandbox.h"

namespace vantrel_test {

// A device test that runs zoevd, which needs /dev/fuse: where it cannot be opened (as a user
// other than its owner) the test skips saying why, except under CI, where it fails.
class ZoevdTest : public DeviceTest {
 protected:
  void SetUp() override;
};

inline constexpr char kZoevd[] = ZOEVD_PATH;
inline constexpr char kVantrelSend[] = VANTREL_SEND_PATH;
inline constexpr char kVantrelRead[] = VANTREL_READ_PATH;

// `argv` with the build's emulator (qemu-user in a cross build, nothing on the host) put before
// each argument that names one of the built tools, zoevd's COMMAND included, so that no test
// depends on a machine-wide binfmt_misc registration. ToolProcess runs every command through it.
// VANTREL_TOOL_EMULATOR in the environment, empty or not, takes the build's place (a guest of the
// target's architecture runs them as they are).
std::vector<std::string> throughEmulator(const std::vector<std::string>& argv);

// `argv`, a program of the build and its arguments, with the emulator before it, its first word
// a path that execv(3) takes as it is (searched in PATH here, where a child after fork may not).
std::vector<std::string> emulated(std::vector<std::string> argv);

struct ToolResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the tool
  std::string out;
  std::string err;
};

// A directory of its own under $TMPDIR or /tmp, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// `text` cut into its lines, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);

// Writes `bytes` to /dev/zoev in one write, as a caller other than the library would.
void writeRaw(const std::string& bytes);

// What zoevd prints on standard error once it serves the device.
inline constexpr char kServingLine[] = "zoevd: serving /dev/zoev\n";

class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& argv);
  // Ends a tool still running with SIGKILL.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads standard error until it holds `text`; false if the tool closed it first.
  bool awaitErr(const std::string& text);

  // Sends `signal` unless it is 0, then waits for the end and returns what the tool did.
  ToolResult finish(int signal = 0);

  // Standard output so far.
  std::string out() const { return readFile(scratch_.file("out")); }

 private:
  // Appends what standard error holds next; false at its end.
  bool readErr();

  ScratchDir scratch_;
  pid_t pid_ = -1;
  int errFd_ = -1;
  std::string err_;
};

// Runs `argv` to its end.
ToolResult runTool(const std::vector<std::string>& argv);

// Forks a child that takes `in`, `out` and `err` as its standard input, output and error (-1
// keeps the test's own), then runs `beforeExec` where given (async-signal-safe calls only) and
// execs `argv` as it is: the child's pid, or -1. A child that cannot do so exits with 99 (the
// descriptors or `beforeExec`) or 98 (the exec).
pid_t forkExec(const std::vector<std::string>& argv, int in, int out, int err,
               bool (*beforeExec)() = nullptr);

// The exit status of a child, once it ended: 128 + the signal that ended it, or -1 when it
// cannot be waited for.
int waitExit(pid_t child);

// zoevd serving /dev/zoev in this process's namespace: `options` then waits for its "serving"
// line. `serving()` is false when it exited instead; finish() then tells why.
class Zoevd : public ToolProcess {
 public:
  explicit Zoevd(std::vector<std::string> options);
  bool serving() const { return serving_; }

 private:
  bool serving_;
};

// How many mounts /proc/self/mountinfo lists at `path`.
int mountsAt(const std::string& path);

}  // namespace vantrel_test
