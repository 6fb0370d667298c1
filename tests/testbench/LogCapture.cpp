#include "testbench/LogCapture.h"

#include <android/log.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace vantrel_test {

namespace {

std::mutex gMutex;
std::vector<LogLine> gLines;

// What a real logger may leave in errno: a write to logd or a file that failed. liblog puts
// errno back around its logger today; should a liblog not, an errno the library failed to keep
// across its log calls shows as this value, which no call of the library fails with.
constexpr int kLoggerErrno = ENOTRECOVERABLE;

void captureLine(const __android_logger_data* data, const char* message) {
  const std::lock_guard<std::mutex> lock(gMutex);
  gLines.push_back({data->priority, data->tag != nullptr ? data->tag : "", message});
  errno = kLoggerErrno;
}

}  // namespace

void PrintTo(const LogLine& line, std::ostream* os) {
  *os << "{" << line.priority << ", \"" << line.tag << "\", \"" << line.message << "\"}";
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char* text = nullptr;
  const int length = vasprintf(&text, fmt, args);
  va_end(args);
  // vasprintf returns -1 on failure, which gives an empty string.
  std::string result = length >= 0 ? std::string(text, static_cast<size_t>(length)) : "";
  free(text);
  return result;
}

LogCapture::LogCapture() {
  // Cleared before the hook goes in, so lines left by an earlier capture do not show.
  clear();
  __android_log_set_logger(captureLine);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

LogCapture::~LogCapture() {
  // Installs the stderr logger whatever was set before; the minimum priority stays at verbose.
  __android_log_set_logger(__android_log_stderr_logger);
}

std::vector<LogLine> LogCapture::lines() const {
  const std::lock_guard<std::mutex> lock(gMutex);
  return gLines;
}

void LogCapture::clear() {
  const std::lock_guard<std::mutex> lock(gMutex);
  gLines.clear();
}

QuietLog::QuietLog() : previous_(__android_log_get_minimum_priority()) {
  __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
}

QuietLog::~QuietLog() {
  __android_log_set_minimum_priority(previous_);
}

}  // namespace vantrel_test
