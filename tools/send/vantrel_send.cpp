// vantrel-send: reports one event from a shell through libvantrel's entry points. See kSendUsage.

#include <android/log.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "send/SendArguments.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"

namespace {

constexpr int kFailed = 1;

// The library's last ERROR line under "ZoEvent": whether the open or the write failed, and why a
// text was refused. Every line still goes on to standard error.
std::string gLastError;

void rememberingLogger(const __android_logger_data* data, const char* message) {
  if (data->priority == ANDROID_LOG_ERROR && data->tag != nullptr &&
      std::strcmp(data->tag, "ZoEvent") == 0) {
    gLastError = message;
  }
  __android_log_stderr_logger(data, message);
}

// Why the library returned -1, from the errno it left and its last ERROR line.
std::string reasonOf(int error) {
  if (error == ENOMEM) return "out of memory, not reported";
  if (gLastError.rfind("report:open zoev fail", 0) == 0) {
    return std::string("cannot open /dev/zoev: ") + std::strerror(error);
  }
  if (gLastError.rfind("report:", 0) == 0) {
    return std::string("device refused the write: ") + std::strerror(error);
  }
  if (!gLastError.empty()) return "the library refused the text: " + gLastError;
  return std::strerror(error);
}

}  // namespace

int main(int argc, char** argv) {
  vantrel_tools::SendArguments arguments;
  const std::string refused = vantrel_tools::parseSendArguments(argc, argv, &arguments);
  if (!refused.empty()) {
    std::istringstream lines(refused);
    for (std::string line; std::getline(lines, line);) {
      std::fprintf(stderr, "vantrel-send: %s\n", line.c_str());
    }
    std::fputs("Try 'vantrel-send --help'.\n", stderr);
    return kFailed;
  }
  if (arguments.help) {
    std::fputs(vantrel_tools::kSendUsage, stdout);
    return 0;
  }
  if (arguments.version) {
    std::fputs("vantrel-send " VANTREL_VERSION "\n", stdout);
    return 0;
  }
  // On a host liblog writes to standard error; the library's lifecycle lines only on request.
  __android_log_set_logger(rememberingLogger);
  __android_log_set_minimum_priority(arguments.verbose ? ANDROID_LOG_VERBOSE : ANDROID_LOG_WARN);

  int result = -1;
  auto eventId = static_cast<uint32_t>(arguments.eventId);
  if (arguments.isText) {
    result = android::Vantrel::sendEvent(arguments.eventId, arguments.text);
  } else if (arguments.declared.event != nullptr) {
    eventId = arguments.declared.event->id;
    android::ZoEvent event(eventId);
    vantrel_tools::putDeclared(event, arguments.declared);
    result = android::Vantrel::sendEvent(event);
  } else {
    android::ZoEvent event(eventId);
    vantrel_tools::putParameters(event, arguments.parameters);
    result = android::Vantrel::sendEvent(event);
  }
  if (result < 0) {
    const int error = errno;
    std::fprintf(stderr, "vantrel-send: event %u: %s\n", static_cast<unsigned>(eventId),
                 reasonOf(error).c_str());
    return kFailed;
  }
  std::printf("%d\n", result);
  return 0;
}
