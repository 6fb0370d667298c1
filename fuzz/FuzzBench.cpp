#include "FuzzBench.h"

#include <android/log.h>
#include <json/reader.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "capture/DeviceNamespace.h"

namespace vantrel_fuzz {

namespace {

// liblog formats a message into a buffer of this many bytes, terminator included.
constexpr size_t kLogBufferBytes = 1024;
constexpr char kFlatten[] = "flatten ";
constexpr char kListLabel[] = " -paraList ";
constexpr std::string_view kSharedJsoncpp = "libjsoncpp.so";

void tallyLine(const __android_logger_data* data, const char* message) {
  LogTally& tally = logTally();
  if (data->priority == ANDROID_LOG_WARN) ++tally.warnings;
  if (data->priority >= ANDROID_LOG_ERROR) ++tally.errors;
  constexpr size_t kFlattenBytes = sizeof(kFlatten) - 1;
  if (data->priority == ANDROID_LOG_DEBUG && std::strncmp(message, kFlatten, kFlattenBytes) == 0) {
    tally.lastFlatten.assign(message + kFlattenBytes);
    tally.lastFlattenCut = std::strlen(message) + 1 >= kLogBufferBytes;
  }
}

// The path of a shared jsoncpp loaded into the process, or "". There must be none: the library's
// jsoncpp calls are to reach the instrumented copy this program carries, or the fuzzer cannot see
// into what they do.
std::string sharedJsoncpp() {
  std::string path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string_view path = info->dlpi_name;
        const std::string_view name = path.substr(path.rfind('/') + 1);
        if (name.substr(0, kSharedJsoncpp.size()) != kSharedJsoncpp) return 0;
        static_cast<std::string*>(found)->assign(info->dlpi_name);
        return 1;
      },
      &path);
  return path;
}

}  // namespace

void setUpDevice() {
  const std::string jsoncpp = sharedJsoncpp();
  if (!jsoncpp.empty()) {
    std::fprintf(stderr, "fuzz: %s is loaded: the library would not use the instrumented jsoncpp\n",
                 jsoncpp.c_str());
    std::exit(2);
  }
  const std::string& error = vantrel_tools::enterDeviceNamespace();
  std::string bound = error.empty() ? vantrel_tools::bindEventDevice("null") : error;
  if (!bound.empty()) {
    std::fprintf(stderr, "fuzz: no private /dev/zoev: %s\n", bound.c_str());
    std::exit(2);
  }
  __android_log_set_logger(tallyLine);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
}

LogTally& logTally() {
  static LogTally tally;
  return tally;
}

void resetLog() {
  logTally() = LogTally();
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", what);
  std::abort();
}

bool isObjectText(const std::string& text) {
  // jsoncpp writes an infinite real as 1e+9999: JSON, but beyond the range its own reader
  // accepts. Read as the largest finite real, it checks the rest of the text as it stands.
  constexpr std::string_view kInfinity = "1e+9999";
  std::string readable = text;
  for (size_t at = readable.find(kInfinity); at != std::string::npos;
       at = readable.find(kInfinity, at)) {
    readable.replace(at, kInfinity.size(), "1e+308");
  }
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  return reader->parse(readable.data(), readable.data() + readable.size(), &value, &errors) &&
         value.isObject();
}

std::string listOf(const std::string& line) {
  const size_t at = line.find(kListLabel);
  return at == std::string::npos ? "" : line.substr(at + sizeof(kListLabel) - 1);
}

}  // namespace vantrel_fuzz
