// The format walk of sendEventVantrelF with formats and arguments from the fuzzer. The input is
// a format string, a NUL, then the bytes the arguments are taken from. Every conversion of the
// format ("%" and the byte after it) gets the argument its letter calls for: a C string for "s",
// an int for "d" and "u", a double for "f". That is what the caller's obligations ask, so the
// walk may be broken by the format alone, never by a mismatched argument. The call goes through
// libffi (the tests' VariadicCall), which builds a genuine variadic call however many arguments
// there are.
//
// Properties checked: a format error gives -1 with exactly one WARN line and writes nothing; any
// other call reports one record whose parameter list is an object (or null) and whose length is
// the result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "FuzzBench.h"
#include "api/VariadicCall.h"

using vantrel_fuzz::check;
using vantrel_fuzz::kEventId;
using vantrel_test::FormatArg;

namespace {

// More conversions than the walk can store (257 pairs), so the parameter-count gate is reached.
constexpr size_t kMaxConversions = 1024;

// The argument bytes, read front to back; past their end every value reads as zero or "".
class ArgumentBytes {
 public:
  ArgumentBytes(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}

  std::string text() {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(at_, 0, end_ - at_));
    const uint8_t* stop = nul != nullptr ? nul : end_;
    std::string value(reinterpret_cast<const char*>(at_), stop - at_);
    at_ = nul != nullptr ? nul + 1 : end_;
    return value;
  }

  template <typename T>
  T number() {
    uint8_t bytes[sizeof(T)] = {};
    const size_t n = std::min(sizeof(T), static_cast<size_t>(end_ - at_));
    std::memcpy(bytes, at_, n);
    at_ += n;
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

// The arguments for `format`, which is cut short where it holds more conversions than that. The
// strings the arguments point to are kept in `texts`.
std::vector<FormatArg> argumentsFor(std::string* format, ArgumentBytes bytes,
                                    std::deque<std::string>* texts) {
  std::vector<FormatArg> arguments;
  for (size_t i = 0; i < format->size(); ++i) {
    if ((*format)[i] != '%') continue;
    if (arguments.size() == kMaxConversions) {
      format->resize(i);
      break;
    }
    // As in the walk, the byte after '%' is the letter, the terminating NUL included.
    const char letter = i + 1 < format->size() ? (*format)[++i] : '\0';
    if (letter == 's') {
      texts->push_back(bytes.text());
      arguments.emplace_back(texts->back().c_str());
    } else if (letter == 'd' || letter == 'u') {
      arguments.emplace_back(bytes.number<int32_t>());
    } else if (letter == 'f') {
      arguments.emplace_back(bytes.number<double>());
    } else {
      break;  // any other letter ends the walk, whatever state it is in
    }
  }
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel_fuzz::setUpDevice();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const uint8_t* end = data + size;
  std::string format(reinterpret_cast<const char*>(data), (split != nullptr ? split : end) - data);
  std::deque<std::string> texts;  // a deque: its strings stay where the arguments point
  const std::vector<FormatArg> arguments =
      argumentsFor(&format, ArgumentBytes(split != nullptr ? split + 1 : end, end), &texts);

  vantrel_fuzz::resetLog();
  const int result = vantrel_test::callSendEventVantrelF(kEventId, format.c_str(), arguments);
  const vantrel_fuzz::LogTally& log = vantrel_fuzz::logTally();
  if (result == -1) {
    check(log.warnings == 1, "a refused format without exactly one WARN line");
    check(log.lastFlatten.empty(), "a refused format was rendered");
  } else {
    check(log.warnings == 0, "a reported format logged a warning");
    check(log.errors == 0, "a reported format logged an error");
    if (!log.lastFlattenCut) {
      check(result == static_cast<int>(log.lastFlatten.size()), "the record was not whole");
      const std::string list = vantrel_fuzz::listOf(log.lastFlatten);
      check(list == "null" || vantrel_fuzz::isObjectText(list), "the list is no object");
    }
  }
  return 0;
}
