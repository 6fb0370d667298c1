/*
 * Splits a record's bytes into event id, timestamp and parameter list, writes a record as one JSON
 * object, and makes text fit to show on a terminal. decodeRecord() comes first: appendRecordJson()
 * goes by the line and printable flags it sets to choose between the list and the bytes as they
 * came. The JSON is gathered in a Pieces buffer that shares its output string with direct appends,
 * so it must be flushed before each of them.
 */
#include "schema/RecordLine.h"

#include <json/value.h>

#include <charconv>
#include <cstring>
#include <limits>

#include "event/Utf8Cut.h"
#include "schema/JsonScan.h"
#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

using android::vantrel_internal::utf8CharLength;

constexpr char kIdPiece[] = "EventId ";
constexpr char kTimePiece[] = " -t ";
constexpr char kListPiece[] = " -paraList ";
// An unsigned 32-bit decimal has at most 10 digits.
constexpr size_t kMaxDigits = 10;

bool readLiteral(const std::string& line, const char* literal, size_t* at) {
  const size_t length = std::strlen(literal);
  // A line that ends too early compares unequal, and since the position only moves over matched
  // bytes, it cannot pass the end, where compare() would throw.
  if (line.compare(*at, length, literal) != 0) return false;
  *at += length;
  return true;
}

bool readNumber(const std::string& line, size_t* at, uint32_t* value) {
  uint64_t number = 0;
  size_t end = *at;
  // Ten digits cannot overflow the 64-bit sum, so 4294967296 is seen as too large below rather
  // than wrapping to 0. An eleventh digit is left unread and makes the next literal fail.
  while (end < line.size() && end - *at < kMaxDigits && line[end] >= '0' && line[end] <= '9') {
    number = number * 10 + static_cast<uint64_t>(line[end] - '0');
    ++end;
  }
  if (end == *at || number > std::numeric_limits<uint32_t>::max()) return false;
  *value = static_cast<uint32_t>(number);
  *at = end;
  return true;
}

// The parameter list from `at` as the tools print it, or why there is none.
bool readList(const std::string& bytes, size_t at, DecodedRecord* record) {
  record->paraList.clear();
  record->rawList.clear();
  record->printable = true;
  // The scan takes only valid UTF-8 as JSON text; jsoncpp takes other bytes into its strings
  // and would write them again, so what it reads is checked after it.
  const JsonForm form =
      record->withTokens ? scanJson(bytes, at, &record->tokens) : scanJson(bytes, at);
  // This text is already in the printed form, so it is copied without building a document, and the
  // tokens stay with it.
  if (form == JsonForm::kWritten) {
    record->paraList.assign(bytes, at, std::string::npos);
    return true;
  }
  // problemsOf() takes non-empty tokens to describe paraList, which is written anew from here on.
  record->tokens.clear();
  bool utf8 = form != JsonForm::kInvalid;
  // After kInvalid the bytes may be good UTF-8 but bad JSON, or not UTF-8 at all. Only a walk that
  // lands exactly on the end sets utf8; a length of 0 stops it.
  for (size_t i = at; !utf8 && i < bytes.size();) {
    const size_t length = utf8CharLength(bytes, i);
    if (length == 0) break;
    i += length;
    utf8 = i == bytes.size();
  }
  Json::Value list;
  std::string why = form == JsonForm::kTooDeep
                        ? "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels"
                        : readJson(bytes.substr(at), &list);
  if (!why.empty()) {
    record->why = "paraList: " + why;
    return false;
  }
  record->paraList = writeJson(list);
  // jsoncpp reads a lone low surrogate (\udc80) into bytes that no UTF-8 text holds.
  if (!utf8 || !isValidUtf8(record->paraList)) {
    // This still counts as a readable list: the checks read rawList, while appendRecordJson()
    // prints the whole record as malformed.
    record->printable = false;
    record->paraList.clear();
    record->rawList.assign(bytes, at, std::string::npos);
  }
  return true;
}

template <typename T>
void appendNumber(T value, std::string* out) {
  // A 64-bit integer needs at most 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  out->append(digits, static_cast<size_t>(end - digits));
}

// A JSON line's fixed parts and numbers, gathered on the stack and appended to the line in one
// piece: one append per member costs more than the rest of a typical line together.
class Pieces {
 public:
  explicit Pieces(std::string* out) : out_(out) {}
  // The last bytes reach the output only here, so the string is incomplete while the object lives.
  ~Pieces() { flush(); }
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  template <size_t N>
  void text(const char (&literal)[N]) {
    text(literal, N - 1);
  }
  void text(const char* bytes, size_t length) {
    // Flushing first keeps the order: a part of 600 bytes exceeds the 512 of the buffer and goes
    // straight to the output, behind what was gathered before it.
    if (length > sizeof(buffer_) - used_) flush();
    if (length > sizeof(buffer_)) {
      out_->append(bytes, length);
      return;
    }
    std::memcpy(buffer_ + used_, bytes, length);
    used_ += length;
  }
  template <typename T>
  void number(T value) {
    constexpr size_t kMostDigits = 24;
    // No error is looked at after the conversion, so the room for the longest integer is made
    // beforehand.
    if (sizeof(buffer_) - used_ < kMostDigits) flush();
    const auto [end, error] = std::to_chars(buffer_ + used_, buffer_ + sizeof(buffer_), value);
    used_ = static_cast<size_t>(end - buffer_);
  }
  // Hands the line over for a part of any length.
  std::string* flush() {
    out_->append(buffer_, used_);
    used_ = 0;
    return out_;
  }

 private:
  std::string* const out_;
  char buffer_[512] = {};
  size_t used_ = 0;
};

// A member after the first: ,"name":
void appendName(const char* name, std::string* out) {
  out->append(",\"").append(name).append("\":");
}

// JSON text cannot carry bytes that are not UTF-8, so those become an array of numbers: the bytes
// 41 ff (hex) give [65,255].
void appendMalformed(const std::string& bytes, std::string* out) {
  appendName("malformed", out);
  if (isValidUtf8(bytes)) return appendJsonString(bytes, out);
  out->push_back('[');
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out->push_back(',');
    appendNumber(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])), out);
  }
  out->push_back(']');
}

// The code points that a terminal does not show as what they are: the format characters
// (Unicode's Cf: bidirectional controls, zero widths, invisible operators, tags) and the line
// and paragraph separators. Ranges, inclusive, in order.
constexpr char32_t kHidden[][2] = {
    {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},
    {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},
    {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x2064},   {0x2066, 0x206f},
    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
    {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
    {0xe0020, 0xe007f},
};

// Expects a complete character of 2 to 4 bytes, since any other length is read as 4. For c2 ad it
// joins 0x02 << 6 and 0x2d into U+00AD.
char32_t codePoint(const std::string& bytes, size_t at, size_t length) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]));
  };
  if (length == 2) return ((byte(at) & 0x1f) << 6) | (byte(at + 1) & 0x3f);
  if (length == 3) {
    return ((byte(at) & 0x0f) << 12) | ((byte(at + 1) & 0x3f) << 6) | (byte(at + 2) & 0x3f);
  }
  return ((byte(at) & 0x07) << 18) | ((byte(at + 1) & 0x3f) << 12) | ((byte(at + 2) & 0x3f) << 6) |
         (byte(at + 3) & 0x3f);
}

bool hidden(char32_t point) {
  if (point >= 0x80 && point <= 0x9f) return true;  // the C1 controls
  for (const char32_t* range : kHidden) {
    // The early return relies on the table being sorted: U+2010 is past the range ending at 0x200f
    // and below 0x2028, so the search ends there.
    if (point < range[0]) return false;
    if (point <= range[1]) return true;
  }
  return false;
}

}  // namespace

// Each step starts where the one before it stopped, and the first failure ends the chain. Fields
// not reached keep what a reused record held before, so line must be looked at before the id,
// timestamp or list.
void decodeRecord(const std::string& bytes, DecodedRecord* record) {
  size_t at = 0;
  record->why.clear();
  record->tokens.clear();
  record->line = readLiteral(bytes, kIdPiece, &at) && readNumber(bytes, &at, &record->eventId) &&
                 readLiteral(bytes, kTimePiece, &at) &&
                 readNumber(bytes, &at, &record->timestamp) &&
                 readLiteral(bytes, kListPiece, &at) && readList(bytes, at, record);
}

// Members are written in byte order of their names, which is why those of the stamp are spread
// over several blocks. A null findings or stamp leaves its members out.
void appendRecordJson(const std::string& bytes, int64_t accepted, const DecodedRecord& record,
                      const RecordFindings* findings, const RecordStamp* stamp, std::string* out) {
  Pieces line(out);
  line.text("{\"accepted\":");
  line.number(accepted);
  line.text(",\"bytes\":");
  line.number(static_cast<int64_t>(bytes.size()));
  if (findings != nullptr) {
    line.text(",\"event\":");
    if (findings->event != nullptr) {
      appendJsonString(*findings->event, line.flush());
    } else {
      line.text("null");
    }
  }
  if (record.line) {
    line.text(",\"eventId\":");
    line.number(record.eventId);
  }
  if (stamp != nullptr) {
    line.text(",\"gid\":");
    line.number(stamp->gid);
  }
  const bool printable = record.line && record.printable;
  // Exactly one of malformed and paraList is written. A record whose list is not printable still
  // shows its id and timestamp, with all its bytes under malformed.
  if (!printable) appendMalformed(bytes, line.flush());
  if (printable) {
    line.text(",\"paraList\":");
    // The list is JSON text already, so it goes in unquoted.
    line.text(record.paraList.data(), record.paraList.size());
  }
  if (stamp != nullptr) {
    line.text(",\"pid\":");
    line.number(stamp->pid);
  }
  if (findings != nullptr && !findings->problems.empty()) {
    line.text(",\"problems\":[");
    for (size_t i = 0; i < findings->problems.size(); ++i) {
      if (i > 0) line.text(",");
      // The flush also hands over the comma or bracket still in the buffer, which would otherwise
      // land behind the string.
      appendJsonString(findings->problems[i], line.flush());
    }
    line.text("]");
  }
  if (stamp != nullptr) {
    if (!stamp->ring.empty()) {
      line.text(",\"ring\":");
      appendJsonString(stamp->ring, line.flush());
    }
    line.text(",\"seq\":");
    line.number(stamp->seq);
    line.text(",\"tid\":");
    line.number(stamp->tid);
    line.text(",\"time_ns\":");
    line.number(stamp->timeNs);
  }
  if (record.line) {
    line.text(",\"timestamp\":");
    line.number(record.timestamp);
  }
  if (stamp != nullptr) {
    line.text(",\"uid\":");
    line.number(stamp->uid);
  }
  line.text("}");
}

void appendForTerminal(const std::string& bytes, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto escape = [out](unsigned char byte) {
    out->append("\\x").push_back(kHex[byte >> 4]);
    out->push_back(kHex[byte & 0xf]);
  };
  size_t plain = 0;
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // A backslash before an x is escaped too, so that text cannot pass for an escape: a literal
    // \x41 comes out as \x5cx41. Other backslashes stay as they are.
    if (byte >= 0x20 && byte < 0x7f &&
        (byte != '\\' || i + 1 >= bytes.size() || bytes[i + 1] != 'x')) {
      ++i;
      continue;
    }
    // Control characters, newline and tab included, get length 1 and are escaped below, as is DEL.
    const size_t length = byte < 0x80 ? 1 : utf8CharLength(bytes, i);
    if (length > 1 && !hidden(codePoint(bytes, i, length))) {
      i += length;
      continue;
    }
    // Bytes that need no escape are copied as one run, from plain up to here.
    out->append(bytes, plain, i - plain);
    // A byte that starts no valid character is escaped alone and the scan resumes at the next one.
    // A hidden character is escaped whole: U+200B becomes \xe2\x80\x8b.
    const size_t end = i + (length == 0 ? 1 : length);
    for (; i < end; ++i) escape(static_cast<unsigned char>(bytes[i]));
    plain = i;
  }
  out->append(bytes, plain);
}

std::string escapeForTerminal(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendForTerminal(bytes, &out);
  return out;
}

}  // namespace vantrel_tools
