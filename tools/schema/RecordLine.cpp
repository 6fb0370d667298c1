#include "schema/RecordLine.h"

#include <cstring>
#include <limits>

#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

constexpr char kIdPiece[] = "EventId ";
constexpr char kTimePiece[] = " -t ";
constexpr char kListPiece[] = " -paraList ";
// An unsigned 32-bit decimal has at most 10 digits.
constexpr size_t kMaxDigits = 10;

bool readLiteral(const std::string& line, const char* literal, size_t* at) {
  const size_t length = std::strlen(literal);
  if (line.compare(*at, length, literal) != 0) return false;
  *at += length;
  return true;
}

bool readNumber(const std::string& line, size_t* at, uint32_t* value) {
  uint64_t number = 0;
  size_t end = *at;
  while (end < line.size() && end - *at < kMaxDigits && line[end] >= '0' && line[end] <= '9') {
    number = number * 10 + static_cast<uint64_t>(line[end] - '0');
    ++end;
  }
  if (end == *at || number > std::numeric_limits<uint32_t>::max()) return false;
  *value = static_cast<uint32_t>(number);
  *at = end;
  return true;
}

}  // namespace

// Other bytes, UTF-8 text included, stay as they came; a backslash too, since every record the
// library writes holds JSON's own escapes (\u00e9, \") and must read as the driver received it.
// The JSON form is the exact one for a writer that sends "\x1b" as text.
std::string escapeForTerminal(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  const auto escape = [&out](unsigned char byte) {
    out.append("\\x").push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xf]);
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool c1 = byte == 0xc2 && i + 1 < bytes.size() &&
                    static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(bytes[i + 1]) <= 0x9f;
    if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
    } else if (c1) {
      escape(byte);
      escape(static_cast<unsigned char>(bytes[++i]));
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

Json::Value decodeRecord(const std::string& bytes, int64_t accepted) {
  Json::Value record(Json::objectValue);
  size_t at = 0;
  uint32_t eventId = 0;
  uint32_t timestamp = 0;
  Json::Value list;
  if (readLiteral(bytes, kIdPiece, &at) && readNumber(bytes, &at, &eventId) &&
      readLiteral(bytes, kTimePiece, &at) && readNumber(bytes, &at, &timestamp) &&
      readLiteral(bytes, kListPiece, &at) && readJson(bytes.substr(at), &list).empty()) {
    record["eventId"] = static_cast<Json::UInt>(eventId);
    record["timestamp"] = static_cast<Json::UInt>(timestamp);
    record["paraList"] = list;
  } else {
    record["malformed"] = bytes;
  }
  record["bytes"] = static_cast<Json::Int64>(bytes.size());
  record["accepted"] = static_cast<Json::Int64>(accepted);
  return record;
}

}  // namespace vantrel_tools
