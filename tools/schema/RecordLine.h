#pragma once

// A record line as the tools show it: decoded into zoevd's JSON object, or as it came with what
// could drive a terminal escaped. zoevd prints the records it receives this way and vantrel-read
// the records it reads back, so the two show every record alike.

#include <json/value.h>

#include <cstdint>
#include <string>

namespace vantrel_tools {

// The JSON object of one record: eventId, timestamp and paraList (the parameter list, parsed)
// when `bytes` is a record line, else malformed (the bytes as a string); always bytes (the
// write's length) and accepted (the device's answer: a count, or -1).
Json::Value decodeRecord(const std::string& bytes, int64_t accepted);

// `bytes` with control bytes, DEL and the C1 controls in UTF-8 shown as \xHH; everything else,
// backslashes included, as it came.
std::string escapeForTerminal(const std::string& bytes);

}  // namespace vantrel_tools
