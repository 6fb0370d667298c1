/*
 * Starts the tools as child processes and gathers their output and exit status. ToolProcess passes
 * its command through throughEmulator, spawns it with standard output going to a scratch file, and
 * collects standard error from a pipe in err_, which awaitErr searches and finish returns.
 * forkExec starts a child on descriptors the caller chose and adds no emulator, so its callers
 * apply emulated where they need it. Both ways of starting end in waitExit, which reaps the child
 * and must run once per pid.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vantrel_test {

void ZoevdTest::SetUp() {
  DeviceTest::SetUp();
  // The base class may already have skipped or failed the test; a second verdict would hide its
  // reason.
  if (IsSkipped() || HasFatalFailure()) return;
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse >= 0) {
    close(fuse);
    return;
  }
  vantrel_test::cannotRun(std::string("/dev/fuse unusable: ") + std::strerror(errno));
}

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the pattern has to be
  // writable.
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantrel-tools-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a line feed counts too: "a\n\nb" gives "a", "" and "b", and empty text
  // gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeRaw(const std::string& bytes) {
  const int fd = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // EXPECT rather than ASSERT, so that a failed write still reaches the close.
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

namespace {

std::vector<std::string> emulator() {
  // Set in a guest of the target's own architecture, where the programs run as they are.
  const char* given = std::getenv("VANTREL_TOOL_EMULATOR");
  std::vector<std::string> words;
  // A variable that is set but empty yields no words, hence no emulator. Words split at white
  // space, without quoting.
  std::istringstream command(given != nullptr ? given : VANTREL_TOOL_EMULATOR);
  for (std::string word; command >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::vector<std::string> emulated(std::vector<std::string> argv) {
  const std::vector<std::string> prefix = emulator();
  argv.insert(argv.begin(), prefix.begin(), prefix.end());
  if (argv.front().find('/') != std::string::npos) return argv;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + argv.front();
    if (access(candidate.c_str(), X_OK) == 0) {
      argv.front() = candidate;
      break;
    }
  }
  return argv;
}

std::vector<std::string> throughEmulator(const std::vector<std::string>& argv) {
  const std::vector<std::string> prefix = emulator();
  std::vector<std::string> command;
  for (const std::string& arg : argv) {
    // Each argument is compared, not just the first, so a tool run by a shell gets its emulator
    // too.
    if (arg == kZoevd || arg == kVantrelSend || arg == kVantrelRead) {
      command.insert(command.end(), prefix.begin(), prefix.end());
    }
    command.push_back(arg);
  }
  return command;
}

ToolProcess::ToolProcess(const std::vector<std::string>& given) {
  const std::vector<std::string> argv = throughEmulator(given);
  int errPipe[2];
  // pid_ stays -1 here, which finish reports as a tool that could not be started.
  if (pipe2(errPipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, scratch_.file("out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The copy made by dup2 stays open across the exec, while both original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, readErr would never see the end of the pipe.
  close(errPipe[1]);
  errFd_ = errPipe[0];
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

bool ToolProcess::readErr() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(errFd_, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    err_.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

bool ToolProcess::awaitErr(const std::string& text) {
  // The whole of err_ is searched, so text split over two reads, or read earlier, is found.
  while (err_.find(text) == std::string::npos) {
    if (!readErr()) return false;
  }
  return true;
}

ToolResult ToolProcess::finish(int signal) {
  ToolResult result;
  if (pid_ <= 0) {
    result.err = "the tool could not be started";
    return result;
  }
  if (signal != 0) kill(pid_, signal);
  // Draining comes before the wait: a tool blocked on a full pipe would never exit.
  while (readErr()) {
  }
  result.status = waitExit(pid_);
  // The pid is reaped and may be reused, so the destructor must not signal it.
  pid_ = -1;
  result.out = out();
  result.err = err_;
  return result;
}

pid_t forkExec(const std::vector<std::string>& argv, int in, int out, int err,
               bool (*beforeExec)()) {
  // Built before the fork, because the child of a threaded process should not allocate memory.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if ((in >= 0 && dup2(in, STDIN_FILENO) < 0) || (out >= 0 && dup2(out, STDOUT_FILENO) < 0) ||
        (err >= 0 && dup2(err, STDERR_FILENO) < 0) || (beforeExec != nullptr && !beforeExec())) {
      // _exit leaves the test's copied stdio buffers unflushed and its exit handlers unrun.
      _exit(99);
    }
    execv(args[0], args.data());
    _exit(98);
  }
  return child;
}

int waitExit(pid_t child) {
  if (child <= 0) return -1;
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child) return -1;
  // A tool ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolResult runTool(const std::vector<std::string>& argv) {
  return ToolProcess(argv).finish();
}

namespace {

std::vector<std::string> zoevdCommand(std::vector<std::string> options) {
  options.insert(options.begin(), kZoevd);
  return options;
}

}  // namespace

// The base is constructed first, so the process is already running when awaitErr reads from it.
Zoevd::Zoevd(std::vector<std::string> options)
    : ToolProcess(zoevdCommand(std::move(options))), serving_(awaitErr(kServingLine)) {}

int mountsAt(const std::string& path) {
  std::ifstream info("/proc/self/mountinfo");
  int count = 0;
  for (std::string line; std::getline(info, line);) {
    // Fields: id, parent, major:minor, root, mount point, ...
    std::istringstream fields(line);
    std::string field;
    // Five reads leave the fifth field, the mount point, in `field`. Mounts stacked on one path
    // each count.
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (field == path) ++count;
  }
  return count;
}

}  // namespace vantrel_test
