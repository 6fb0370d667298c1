#pragma once

// Fixtures for device tests: the process runs in a private mount namespace whose /dev holds only
// what the test puts there (see capture/DeviceNamespace.h), so a test makes /dev/zoev absent,
// binds a kernel device on it or serves a capture device, and the machine's /dev is untouched.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureDevice.h"
#include "capture/DeviceNamespace.h"

namespace vantrel_test {

inline constexpr const char* kDevicePath = vantrel_tools::kEventDevicePath;

// Binds the machine's device `node` ("null", "full") on /dev/zoev, failing the test if it cannot.
void bindDevice(const std::string& node);

// Records that the current test cannot run, and why: a failure under CI (CI=true), where every
// case must run, else a skip. The caller returns right after.
void cannotRun(const std::string& why);

// Entries of /proc/self/fd: a report that leaks a descriptor makes it grow.
size_t openDescriptorCount();

// Base fixture: the namespace is entered and /dev/zoev is absent. Where the namespace is
// unavailable the test skips saying why, except under CI (CI=true), where every device test must
// run and the test fails instead.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A device test with a capture device served on /dev/zoev.
class CaptureTest : public DeviceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  vantrel_tools::CaptureDevice& device() { return *device_; }

  // The capture device records a release after close(2) has returned; this waits for the
  // operations a test expects before it looks at them.
  std::vector<vantrel_tools::DeviceOp> waitForOps(size_t count);

 private:
  std::unique_ptr<vantrel_tools::CaptureDevice> device_;
};

}  // namespace vantrel_test
