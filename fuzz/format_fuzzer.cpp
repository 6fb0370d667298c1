// The format walk of sendEventVantrelF with formats and arguments from the fuzzer. The input is
// a format string, a NUL, then the bytes the arguments are taken from. Every conversion of the
// format ("%" and the byte after it) gets the argument its letter calls for: a C string for "s",
// an int for "d" and "u", a double for "f". That is what the caller's obligations ask, so the
// walk may be broken by the format alone, never by a mismatched argument. The call goes through
// libffi, which builds a genuine variadic call however many arguments there are.
//
// Properties checked: a format error gives -1 with exactly one WARN line and writes nothing; any
// other call reports one record whose parameter list is an object (or null) and whose length is
// the result.

#include <ffi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzBench.h"
#include "vantrel/send_event.h"

using vantrel_fuzz::check;
using vantrel_fuzz::kEventId;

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

// One variadic argument; `text` is filled for strings, the pointer taken once all are built.
struct Argument {
  enum class Kind { kText, kInt, kReal } kind;
  std::string text;
  const char* pointer = nullptr;
  int integer = 0;
  double real = 0;
};

// The arguments for `format`, which is cut short where it holds more conversions than that.
std::vector<Argument> argumentsFor(std::string* format, ArgumentBytes bytes) {
  std::vector<Argument> arguments;
  for (size_t i = 0; i < format->size(); ++i) {
    if ((*format)[i] != '%') continue;
    if (arguments.size() == kMaxConversions) {
      format->resize(i);
      break;
    }
    // As in the walk, the byte after '%' is the letter, the terminating NUL included.
    const char letter = i + 1 < format->size() ? (*format)[++i] : '\0';
    if (letter == 's') {
      arguments.push_back({Argument::Kind::kText, bytes.text()});
    } else if (letter == 'd' || letter == 'u') {
      Argument argument{Argument::Kind::kInt, {}};
      argument.integer = bytes.number<int32_t>();
      arguments.push_back(argument);
    } else if (letter == 'f') {
      Argument argument{Argument::Kind::kReal, {}};
      argument.real = bytes.number<double>();
      arguments.push_back(argument);
    } else {
      break;  // any other letter ends the walk, whatever state it is in
    }
  }
  for (Argument& argument : arguments) argument.pointer = argument.text.c_str();
  return arguments;
}

int callThroughFfi(const char* format, std::vector<Argument>& arguments) {
  int id = kEventId;
  std::vector<ffi_type*> types = {&ffi_type_sint, &ffi_type_pointer};
  std::vector<void*> values = {&id, &format};
  for (Argument& argument : arguments) {
    switch (argument.kind) {
      case Argument::Kind::kText:
        types.push_back(&ffi_type_pointer);
        values.push_back(&argument.pointer);
        break;
      case Argument::Kind::kInt:
        types.push_back(&ffi_type_sint);
        values.push_back(&argument.integer);
        break;
      case Argument::Kind::kReal:
        types.push_back(&ffi_type_double);
        values.push_back(&argument.real);
        break;
    }
  }
  ffi_cif cif;
  const ffi_status prepared = ffi_prep_cif_var(
      &cif, FFI_DEFAULT_ABI, 2, static_cast<unsigned>(types.size()), &ffi_type_sint, types.data());
  check(prepared == FFI_OK, "libffi refused the call");
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(sendEventVantrelF), &result, values.data());
  return static_cast<int>(result);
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
  std::vector<Argument> arguments =
      argumentsFor(&format, ArgumentBytes(split != nullptr ? split + 1 : end, end));

  vantrel_fuzz::resetLog();
  const int result = callThroughFfi(format.c_str(), arguments);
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
