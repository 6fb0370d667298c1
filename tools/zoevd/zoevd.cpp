// zoevd: the capture device as a command, for running programs against a stand-in for the event
// device driver. See kZoevdUsage for what it does and how it exits.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/DeviceNamespace.h"
#include "schema/RecordCheck.h"
#include "zoevd/PrintQueue.h"
#include "zoevd/RecordWriter.h"
#include "zoevd/ZoevdOptions.h"

namespace vantrel_tools {
namespace {

constexpr int kServeFailed = 1;
constexpr int kBadCommandLine = 2;
// With --namespace the status is COMMAND's; zoevd's own failures take the codes that env(1)
// and timeout(1) use, so that they cannot be mistaken for an ordinary status of COMMAND.
constexpr int kNamespaceFailed = 125;
constexpr int kCannotRun = 126;
constexpr int kNotFound = 127;
constexpr int kSignalBase = 128;

// Blocks `signals` for this thread and every thread started after it, so that they wait in
// sigwaitinfo() for the main thread instead of ending the process with /dev/zoev mounted.
class BlockedSignals {
 public:
  BlockedSignals(std::initializer_list<int> signals) {
    sigemptyset(&set_);
    for (const int signal : signals) sigaddset(&set_, signal);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

  int wait(siginfo_t* info) const {
    int signal = -1;
    while ((signal = sigwaitinfo(&set_, info)) < 0 && errno == EINTR) {
    }
    return signal;
  }

  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t set_;
  sigset_t previous_;
};

int fail(const ZoevdOptions& options, const std::string& why) {
  std::fprintf(stderr, "zoevd: %s\n", why.c_str());
  return options.isolated ? kNamespaceFailed : kServeFailed;
}

std::string explainServeFailure(const std::string& error) {
  if (error.find("exists already") != std::string::npos) {
    return error + " (a driver, or another zoevd?); --force serves over it until zoevd stops";
  }
  if (error.find(std::strerror(ENOTCONN)) != std::string::npos) {
    return error + " (a zoevd that was killed left its mount: umount " +
           std::string(kEventDevicePath) + ", then rm " + kEventDevicePath + ")";
  }
  return error;
}

std::unique_ptr<RecordWriter> openWriter(const ZoevdOptions& options, std::string* error) {
  auto writer = RecordWriter::open(options.output, options.json, error);
  if (writer != nullptr && options.registry != nullptr) writer->checkAgainst(*options.registry);
  return writer;
}

size_t ringBytes(const ZoevdOptions& options) {
  return static_cast<size_t>(options.bufferKib) * 1024;
}

std::unique_ptr<CaptureDevice> serveDevice(const ZoevdOptions& options, PrintQueue* printing,
                                           std::string* error) {
  DeviceOptions device;
  // A driver's node is open to every user; a FUSE mount is only where root asks for it.
  device.allowOther = geteuid() == 0;
  device.mayHideExisting = options.force;
  device.recordOps = false;
  device.faults = options.faults;
  device.ringBytes = ringBytes(options);
  device.maxRecord = static_cast<size_t>(options.maxRecord);
  device.uidShare = static_cast<int>(options.uidShare);
  device.onWrite = [printing](const std::string& bytes, int64_t accepted) {
    printing->push(bytes, accepted);
  };
  auto served = CaptureDevice::serve(kEventDevicePath, std::move(device), error);
  if (served == nullptr) *error = explainServeFailure(*error);
  return served;
}

// With --schema, or when the output did not take every record: what zoevd saw, on standard error.
void printTally(const RecordWriter& writer, const PrintQueue& printing) {
  const uint64_t notPrinted = printing.notPrinted();
  std::string tally;
  if (writer.check() != nullptr) {
    tally = problemTally(printing.received(), writer.check()->withProblems(),
                         writer.check()->problems());
  } else if (notPrinted > 0) {
    tally = counted(printing.received(), "record");
  } else {
    return;
  }
  if (notPrinted > 0) tally += ", " + std::to_string(notPrinted) + " not printed";
  std::fprintf(stderr, "zoevd: %s\n", tally.c_str());
}

int serveUntilSignal(const ZoevdOptions& options) {
  std::string error;
  const auto writer = openWriter(options, &error);
  if (writer == nullptr) return fail(options, error);
  const BlockedSignals stops({SIGINT, SIGTERM, SIGHUP});
  // After the signals are blocked, so that its thread leaves them to the wait below.
  PrintQueue printing(writer.get(), ringBytes(options));
  auto device = serveDevice(options, &printing, &error);
  if (device == nullptr) return fail(options, error);
  std::fprintf(stderr, "zoevd: serving %s\n", kEventDevicePath);
  siginfo_t info = {};
  stops.wait(&info);
  device.reset();
  printing.finish();
  printTally(*writer, printing);
  return 0;
}

// Starts COMMAND with the signal mask `mask` and default dispositions, as zoevd itself was
// given them. posix_spawnp would do it, but it reports a failed exec only through memory the
// child shares with the parent, which qemu-user does not share: a close-on-exec pipe carries the
// exec's errno back instead, so 126 and 127 keep their meaning under emulation too. Returns the
// child, or minus the status zoevd exits with after saying why.
pid_t startCommand(const ZoevdOptions& options, const sigset_t& mask) {
  // execvp reads the argument vector up to a null pointer, which the command lacks.
  std::vector<char*> argv = options.command;
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "zoevd: cannot run %s: %s\n", argv.front(), std::strerror(errno));
    return -kCannotRun;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls until the exec: the device's threads exist in the parent.
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execvp(argv.front(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof(error));
    _exit(kNotFound);
  }
  int error = child < 0 ? errno : 0;
  close(report[1]);
  if (child > 0) {
    ssize_t got = -1;
    while ((got = read(report[0], &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got != sizeof(error)) return child;  // the exec closed the pipe: COMMAND runs
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    close(report[0]);
  }
  std::fprintf(stderr, "zoevd: cannot run %s: %s\n", argv.front(), std::strerror(error));
  return -(error == ENOENT ? kNotFound : kCannotRun);
}

int runInNamespace(const ZoevdOptions& options) {
  std::string error;
  const auto writer = openWriter(options, &error);
  if (writer == nullptr) return fail(options, error);
  // Before any thread of zoevd exists: only a single-threaded process can enter the namespace.
  const std::string& entered = enterDeviceNamespace(PrivateDev::kMachine);
  if (!entered.empty()) return fail(options, "no private namespace: " + entered);
  const BlockedSignals signals({SIGINT, SIGTERM, SIGHUP, SIGCHLD});
  PrintQueue printing(writer.get(), ringBytes(options));
  auto device = serveDevice(options, &printing, &error);
  if (device == nullptr) return fail(options, error);

  const pid_t child = startCommand(options, signals.previous());
  if (child < 0) return -child;

  int status = 0;
  for (;;) {
    siginfo_t info = {};
    const int signal = signals.wait(&info);
    if (signal == SIGCHLD) {
      if (waitpid(child, &status, WNOHANG) == child) break;
      continue;
    }
    // A terminal's signal reached COMMAND's process group already; only pass on what was sent
    // to zoevd alone.
    if (info.si_code != SI_KERNEL) kill(child, signal);
  }
  device.reset();
  printing.finish();
  printTally(*writer, printing);
  return WIFSIGNALED(status) ? kSignalBase + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace
}  // namespace vantrel_tools

int main(int argc, char** argv) {
  using vantrel_tools::ZoevdOptions;
  ZoevdOptions options;
  const std::string refused = vantrel_tools::parseZoevdOptions(argc, argv, &options);
  if (!refused.empty()) {
    std::fprintf(stderr, "zoevd: %s\nTry 'zoevd --help'.\n", refused.c_str());
    return options.isolated ? vantrel_tools::kNamespaceFailed : vantrel_tools::kBadCommandLine;
  }
  if (options.help) {
    std::fputs(vantrel_tools::kZoevdUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::fputs("zoevd " VANTREL_VERSION "\n", stdout);
    return 0;
  }
  // A reader that goes away must not take the device down with zoevd: the writer says so.
  signal(SIGPIPE, SIG_IGN);
  return options.isolated ? vantrel_tools::runInNamespace(options)
                          : vantrel_tools::serveUntilSignal(options);
}
