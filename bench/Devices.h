#pragma once

// The surroundings of a measurement: what backs /dev/zoev and where liblog's messages go.

#include <memory>
#include <string>

namespace vantrel_tools {
class CaptureDevice;
}  // namespace vantrel_tools

namespace vantrel_bench {

// /dev/null, the physical floor of a device write; or the stand-in device, a FUSE round trip to
// a server thread that records every write, as a driver would take it.
enum class Device { kNull, kStandIn };
// liblog as a service finds it (DEBUG is below the default level), or every message enabled
// and formatted but handed to a logger that drops it.
enum class Logging { kDefault, kDiscarded };

const char* deviceName(Device device);
const char* loggingName(Logging logging);
const char* deviceTitle(Device device);
const char* loggingTitle(Logging logging);

// Enters the private mount namespace; "" or the reason it failed.
std::string enterBenchNamespace();

// Puts `device` on /dev/zoev for the scope's life and leaves /dev/zoev absent afterwards.
class DeviceScope {
 public:
  explicit DeviceScope(Device device);
  ~DeviceScope();
  DeviceScope(const DeviceScope&) = delete;
  DeviceScope& operator=(const DeviceScope&) = delete;

  // "" when the device is in place, else the reason.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  std::unique_ptr<vantrel_tools::CaptureDevice> standIn_;
};

// Sets liblog's logger and minimum priority for the scope's life; restores liblog's defaults.
class LoggingScope {
 public:
  explicit LoggingScope(Logging logging);
  ~LoggingScope();
  LoggingScope(const LoggingScope&) = delete;
  LoggingScope& operator=(const LoggingScope&) = delete;
};

}  // namespace vantrel_bench
