#pragma once

// JSON text as both tools read and print it: one value read strictly, with jsoncpp's report cut
// to where and what, and compact JSON written as zoevd prints records.

#include <json/value.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace vantrel_tools {

// Reads `text` as one JSON value with nothing after it (and, if `rejectDupKeys`, no member named
// twice). Returns "" or where and why it is no JSON: "Line 1, Column 4: Syntax error: ...", or
// "nested deeper than 256 levels" (kMaxJsonNesting of JsonScan.h). Never throws.
std::string readJson(const std::string& text, Json::Value* value, bool rejectDupKeys = false);

// Whether well-formed JSON `text` writes a number as an integer (no fraction, no exponent) that
// no 64-bit long holds. jsoncpp reads such a number as a real (or as unsigned up to 2^64 - 1), so
// only the text itself tells it from a real.
bool writesIntegerBeyondLong(const std::string& text);

// Whether `text` is valid UTF-8, as JSON text must be: no stray or missing continuation byte,
// overlong form, surrogate or code point beyond U+10FFFF.
bool isValidUtf8(const std::string& text);

// `value` as compact JSON, UTF-8 as it is, reals to 15 significant digits: every decimal of up
// to 15 digits (the library writes 3) comes back as it was written, where jsoncpp's default of
// 17 would add noise digits.
std::string writeJson(const Json::Value& value);

// The elements of the JSON array `array`, each through `convert`, for a vector setter.
template <typename T, typename Convert>
std::vector<T> elements(const Json::Value& array, Convert convert) {
  std::vector<T> values;
  values.reserve(array.size());
  std::transform(array.begin(), array.end(), std::back_inserter(values), convert);
  return values;
}

}  // namespace vantrel_tools
