// vantrel-send: reports one event from a shell through libvantrel's entry points. See kSendUsage.

#include <android/log.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "send/SendArguments.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"

namespace {

constexpr int kFailed = 1;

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
  // On a host liblog writes to standard error; the library's lifecycle lines only on request.
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(arguments.verbose ? ANDROID_LOG_VERBOSE : ANDROID_LOG_WARN);

  int result = -1;
  if (arguments.isText) {
    result = android::Vantrel::sendEvent(arguments.eventId, arguments.text);
  } else if (arguments.declared.event != nullptr) {
    android::ZoEvent event(arguments.declared.event->id);
    vantrel_tools::putDeclared(event, arguments.declared);
    result = android::Vantrel::sendEvent(event);
  } else {
    android::ZoEvent event(static_cast<uint32_t>(arguments.eventId));
    vantrel_tools::putParameters(event, arguments.parameters);
    result = android::Vantrel::sendEvent(event);
  }
  if (result < 0) {
    std::fprintf(stderr,
                 "vantrel-send: event %u: the library returned -1 (its log lines above say why)\n",
                 static_cast<unsigned>(arguments.eventId));
    return kFailed;
  }
  std::printf("%d\n", result);
  return 0;
}
