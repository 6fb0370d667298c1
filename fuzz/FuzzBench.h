#pragma once

// What both fuzz targets share: a private /dev in which /dev/zoev is /dev/null, so every report
// takes the whole path to a real kernel device and succeeds; and a log sink that keeps count of
// the library's lines instead of printing them. The clock is left alone: libFuzzer keeps time by
// it, and the second a record carries always has ten digits.

#include <string>

namespace vantrel_fuzz {

inline constexpr int kEventId = 17;

// Enters the namespace and binds the device; exits the process with a message if it cannot, or if
// a shared jsoncpp is loaded. Call from LLVMFuzzerInitialize, while the process has one thread.
void setUpDevice();

// Counts of the log lines since the last reset(), and the text of the last "flatten" line.
struct LogTally {
  int warnings = 0;
  int errors = 0;
  std::string lastFlatten;
  bool lastFlattenCut = false;  // liblog cut that message to its line limit
};

LogTally& logTally();
void resetLog();

// Stops the process with `what` when `holds` is false: the fuzzer records the input as a crash.
void check(bool holds, const char* what);

// True when `text` parses, with jsoncpp's default reader, to a JSON object; infinite reals as
// jsoncpp writes them count as numbers.
bool isObjectText(const std::string& text);

// The parameter list of a record line (the text after " -paraList "), or "" if there is none.
std::string listOf(const std::string& line);

}  // namespace vantrel_fuzz
