/*
 * Puts each device test in the private namespace with /dev/zoev absent before and after it.
 * CaptureTest wraps DeviceTest's steps, so the namespace is entered before the capture device is
 * served, and the device is destroyed before the node is removed. cannotRun() decides for these
 * fixtures whether an unusable machine means a skip or a failure.
 */
#include "testbench/DeviceSandbox.h"

#include <dirent.h>

#include <cstdlib>

namespace vantrel_test {

void bindDevice(const std::string& node) {
  const std::string error = vantrel_tools::bindEventDevice(node);
  ASSERT_EQ(error, "");
}

size_t openDescriptorCount() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream's own descriptor
}

void cannotRun(const std::string& why) {
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") {
    ADD_FAILURE() << why << " (under CI every case must run)";
    return;
  }
  GTEST_SKIP() << why;
}

void DeviceTest::SetUp() {
  const std::string& error = vantrel_tools::enterDeviceNamespace();
  if (!error.empty()) {
    cannotRun("device namespace unavailable: " + error);
    return;
  }
  vantrel_tools::removeEventDevice();
}

void DeviceTest::TearDown() {
  // Without the namespace the path would be the machine's own, so nothing is removed then.
  if (vantrel_tools::enterDeviceNamespace().empty()) vantrel_tools::removeEventDevice();
}

void CaptureTest::SetUp() {
  DeviceTest::SetUp();
  // A skip or fatal failure in the base SetUp does not return from this one, so its outcome is
  // tested here.
  if (IsSkipped() || HasFatalFailure()) return;
  std::string error;
  device_ = vantrel_tools::CaptureDevice::serve(kDevicePath, {}, &error);
  ASSERT_NE(device_, nullptr) << "capture device unavailable: " << error;
}

void CaptureTest::TearDown() {
  device_.reset();
  DeviceTest::TearDown();
}

std::vector<vantrel_tools::DeviceOp> CaptureTest::waitForOps(size_t count) {
  // Generous: the release is usually there within microseconds, but machines are shared.
  constexpr int kTimeoutMs = 10000;
  EXPECT_TRUE(device_->waitForOps(count, kTimeoutMs)) << "expected " << count << " operations";
  return device_->ops();
}

}  // namespace vantrel_test
