// with_capture -- COMMAND [ARG...]
// Runs COMMAND in a private mount namespace where a capture device serves /dev/zoev, then prints
// every record COMMAND wrote, one per line. Exits with COMMAND's status (2 on a set-up failure).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture/CaptureDevice.h"
#include "capture/DeviceNamespace.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
    std::fprintf(stderr, "usage: with_capture -- COMMAND [ARG...]\n");
    return 2;
  }
  const std::string& error = vantrel_tools::enterDeviceNamespace();
  if (!error.empty()) {
    std::fprintf(stderr, "with_capture: %s\n", error.c_str());
    return 2;
  }
  vantrel_tools::removeEventDevice();
  std::string why;
  auto device = vantrel_tools::CaptureDevice::serve(vantrel_tools::kEventDevicePath, {}, &why);
  if (device == nullptr) {
    std::fprintf(stderr, "with_capture: %s\n", why.c_str());
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("with_capture: exec");
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  for (const std::string& record : device->writes()) std::printf("%s\n", record.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
