#include "schema/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>

#include "event/Utf8Cut.h"
#include "schema/JsonScan.h"

namespace vantrel_tools {

namespace {

constexpr unsigned kRealDigits = 15;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string tooDeep() {
  return "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
}

}  // namespace

std::string readJson(const std::string& text, Json::Value* value, bool rejectDupKeys) {
  // jsoncpp throws past its stack limit, and a depth it takes may still take more stack in
  // the checks that walk its document: strict JSON is measured first, and what jsoncpp alone
  // takes (comments) is held to the same depth by its own limit, whose throw stops here.
  if (scanJson(text) == JsonForm::kTooDeep) return tooDeep();
  // A builder and its reader cost more than a short parse: each thread keeps one of each kind.
  thread_local std::unique_ptr<Json::CharReader> readers[2];
  std::unique_ptr<Json::CharReader>& reader = readers[rejectDupKeys ? 1 : 0];
  if (reader == nullptr) {
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = rejectDupKeys;
    // jsoncpp counts the value inside the deepest array or object as a level of its own.
    builder["stackLimit"] = kMaxJsonNesting + 1;
    reader.reset(builder.newCharReader());
  }
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), value, &errors);
  } catch (const std::exception&) {
    *value = Json::Value();
    return tooDeep();
  }
  if (parsed) return "";
  // jsoncpp's report reads "* Line L, Column C\n  <what>\n..."; its first two lines are enough.
  std::istringstream lines(errors);
  std::string where;
  std::string what;
  std::getline(lines, where);
  std::getline(lines, what);
  if (where.rfind("* ", 0) == 0) where.erase(0, 2);
  if (where.empty()) return "unreadable as JSON";
  what.erase(0, what.find_first_not_of(' '));
  return what.empty() ? where : where + ": " + what;
}

bool writesIntegerBeyondLong(const std::string& text) {
  bool inString = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++at;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && !isDigit(c)) continue;
    size_t end = at + 1;
    bool integer = true;
    for (; end < text.size(); ++end) {
      const char next = text[end];
      if (next == '.' || next == 'e' || next == 'E' || next == '+' || next == '-') {
        integer = false;
      } else if (!isDigit(next)) {
        break;
      }
    }
    if (integer) {
      const std::string digits = text.substr(at, end - at);
      // strtoll() leaves errno alone on success, so an old ERANGE must be cleared first.
      // 9223372036854775807 passes; one more sets ERANGE.
      errno = 0;
      std::strtoll(digits.c_str(), nullptr, 10);
      if (errno == ERANGE) return true;
    }
    // The loop's own ++at then lands on `end`, the first character after the number.
    at = end - 1;
  }
  return false;
}

bool isValidUtf8(const std::string& text) {
  // The library's own rule of a whole character, which its cuts keep to.
  for (size_t at = 0; at < text.size();) {
    const size_t length = android::vantrel_internal::utf8CharLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string writeJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  builder["precision"] = kRealDigits;
  return Json::writeString(builder, value);
}

}  // namespace vantrel_tools
