#pragma once

// A private /dev for running code against a stand-in event device. The calling process enters a
// mount namespace of its own (as root; otherwise inside a user namespace, where the machine
// allows one) with a tmpfs over /dev that holds entries of the machine's /dev (null, full and
// fuse for tests; every entry but zoev for running real programs). There /dev/zoev can be made
// absent, bound to a kernel device or served by a CaptureDevice, and the machine's /dev never
// changes.

#include <string>

#include "report/DevicePath.h"

namespace vantrel_tools {

using android::vantrel_internal::kEventDevicePath;

// What the private /dev holds of the machine's.
enum class PrivateDev {
  kMinimal,  // null, full and fuse: tests decide what else is there
  kMachine,  // every entry but zoev (nodes, directories with their mounts, symlinks)
};

// Enters the namespace on the first call; later calls return the first call's outcome, whatever
// they ask for. Must be first called while the process has a single thread. Returns "" on
// success, else the reason.
const std::string& enterDeviceNamespace(PrivateDev contents = PrivateDev::kMinimal);

// Leaves nothing at /dev/zoev: no mount and no file.
void removeEventDevice();

// Binds the machine's device /dev/`node` ("null", "full") on /dev/zoev. "" or the reason.
std::string bindEventDevice(const std::string& node);

}  // namespace vantrel_tools
