#pragma once

// One pass over JSON text that says, without building a document, whether the text is strict
// JSON and whether it is already written exactly as writeJson() (JsonText.h) would write it
// again: compact, members in jsoncpp's order, each string, number and literal in the one form
// the writer gives it. Text of that form can be passed on as it came; everything else takes a
// read and a write. The library writes its parameter lists through jsoncpp, so what it wrote is
// of that form and costs the tools one scan instead of a parse and a rewrite.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel_tools {

// How deep a JSON text may nest objects and arrays before a tool refuses to read it: far beyond
// any declared event's nesting, and well below jsoncpp's own limit and what its recursion, and
// the checks' recursion over its document, may take of a thread's stack.
constexpr int kMaxJsonNesting = 256;

enum class JsonForm {
  kWritten,  // strict JSON, exactly as writeJson() writes it
  kOther,    // strict JSON in another form: a read and a write give the printed form
  kTooDeep,  // strict JSON as far as it goes, nested deeper than kMaxJsonNesting
  kInvalid,  // not strict JSON (jsoncpp, which takes comments, may still read it)
};

// The form of `text` from `at` to its end.
JsonForm scanJson(const std::string& text, size_t at = 0);

// What one value of a scanned text is, as jsoncpp would read it.
enum class JsonKind : uint8_t { kNull, kFalse, kTrue, kInteger, kReal, kString, kArray, kObject };

// One value of a scanned text, in the order of the text: an array's elements and an object's
// members follow it, each with the values inside it. Offsets count from the scan's `at`.
struct JsonToken {
  JsonKind kind = JsonKind::kNull;
  bool escaped = false;  // a string that holds an escape
  uint32_t after = 0;    // the index of the token after this value and all inside it
  size_t begin = 0;      // the value's text: a string with its quotes, a container whole
  size_t end = 0;
  size_t keyBegin = 0;  // an object member's key, without its quotes
  size_t keyEnd = 0;
};

// The form of `text` from `at`, as above, and its values into `tokens` (cleared first). The
// tokens say what the text means only where the form is kWritten: its keys then hold no escape
// and each object's are in order, once each, as a document read from it holds them.
JsonForm scanJson(const std::string& text, size_t at, std::vector<JsonToken>* tokens);

// `text` as a JSON string, escaped exactly as writeJson() writes a string of valid UTF-8: ",
// \ and the C0 controls escaped, everything else as it is. Appended to `out`.
void appendJsonString(std::string_view text, std::string* out);

}  // namespace vantrel_tools
