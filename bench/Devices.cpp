/*
 * Backs a benchmark run with a device and a log sink, each held by a scope object that installs it
 * in its constructor and undoes it in its destructor. The remaining functions turn the two enums
 * into text and pass the namespace call through.
 */
#include "Devices.h"

#include <android/log.h>

#include <utility>

#include "capture/CaptureDevice.h"
#include "capture/DeviceNamespace.h"

namespace vantrel_bench {

namespace {

// liblog builds the message text before it calls the logger, so the formatting cost stays in the
// measurement.
void discard(const __android_logger_data* /*data*/, const char* /*message*/) {}

}  // namespace

const char* deviceName(Device device) {
  return device == Device::kNull ? "null" : "stand-in";
}

const char* loggingName(Logging logging) {
  return logging == Logging::kDefault ? "default" : "discarded";
}

const char* deviceTitle(Device device) {
  return device == Device::kNull ? "/dev/zoev on /dev/null" : "/dev/zoev served by the stand-in";
}

const char* loggingTitle(Logging logging) {
  return logging == Logging::kDefault ? "liblog at its default level"
                                      : "every message formatted, then discarded";
}

std::string enterBenchNamespace() {
  return vantrel_tools::enterDeviceNamespace();
}

DeviceScope::DeviceScope(Device device) {
  if (device == Device::kNull) {
    // standIn_ stays null on this path.
    error_ = vantrel_tools::bindEventDevice("null");
    return;
  }
  vantrel_tools::removeEventDevice();
  // As a long-running stand-in serves: no history, so nothing grows with the reports.
  vantrel_tools::DeviceOptions options;
  options.recordOps = false;
  standIn_ = vantrel_tools::CaptureDevice::serve(vantrel_tools::kEventDevicePath,
                                                 std::move(options), &error_);
}

DeviceScope::~DeviceScope() {
  // The server is destroyed before its path is removed.
  standIn_.reset();
  vantrel_tools::removeEventDevice();
}

LoggingScope::LoggingScope(Logging logging) {
  if (logging == Logging::kDiscarded) {
    __android_log_set_logger(discard);
    // Without the lower minimum, DEBUG messages would be dropped before they are formatted.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  }
}

LoggingScope::~LoggingScope() {
  __android_log_set_logger(__android_log_stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_DEFAULT);
}

}  // namespace vantrel_bench
