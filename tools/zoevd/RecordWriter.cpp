#include "zoevd/RecordWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// The bytes with what could drive a terminal shown escaped: control bytes, DEL and the C1
// controls in UTF-8 as \xHH. Other bytes, UTF-8 text included, stay as they came; a backslash
// too, since every record the library writes holds JSON's own escapes (\u00e9, \") and must read
// as the driver received it. --json is the exact form for a writer that sends "\x1b" as text.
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

}  // namespace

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

std::unique_ptr<RecordWriter> RecordWriter::open(const std::string& path, bool json,
                                                 std::string* error) {
  if (path.empty()) {
    return std::unique_ptr<RecordWriter>(
        new RecordWriter(STDOUT_FILENO, false, "standard output", json));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<RecordWriter>(new RecordWriter(fd, true, path, json));
}

RecordWriter::RecordWriter(int fd, bool ownsFd, std::string where, bool json)
    : fd_(fd), ownsFd_(ownsFd), where_(std::move(where)), json_(json) {}

RecordWriter::~RecordWriter() {
  if (ownsFd_) ::close(fd_);
}

void RecordWriter::checkAgainst(const EventRegistry& registry) {
  check_ = std::make_unique<RecordCheck>(registry);
}

void RecordWriter::printTally() const {
  if (check_ != nullptr) std::fprintf(stderr, "%s\n", check_->tally().c_str());
}

void RecordWriter::write(const std::string& bytes, int64_t accepted) {
  // Checked before a failed output is skipped, so that the tally counts every record.
  const Json::Value checked = check_ != nullptr ? check_->check(bytes, accepted) : Json::Value();
  if (failed_) return;
  std::string line;
  if (json_) {
    line = writeJson(check_ != nullptr ? checked : decodeRecord(bytes, accepted));
  } else {
    line = escapeForTerminal(bytes);
  }
  line += '\n';
  // One write per record keeps it whole in a file that others append to; a pipe or terminal
  // may still take it in parts, which the loop completes.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::fprintf(stderr, "zoevd: cannot write records to %s: %s; serving on without them\n",
                   where_.c_str(), written < 0 ? std::strerror(errno) : "nothing written");
      failed_ = true;
      return;
    }
    done += static_cast<size_t>(written);
  }
}

}  // namespace vantrel_tools
