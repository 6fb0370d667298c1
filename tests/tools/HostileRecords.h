#pragma once

// The records a hostile writer sends, and how a test writes them as another uid and checks what
// a reader made of them. Any user may write, so each is written by nobody. Whatever a record
// holds, each reader goes on, prints exactly one line for it that is valid UTF-8 (and valid JSON
// where JSON is asked for), forges nothing, and keeps the bytes recoverable.

#include <fcntl.h>
#include <grp.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel_test {

constexpr uid_t kNobody = 65534;
inline const std::string kRadio = std::string(SCHEMA_DATA_DIR) + "/radio_events.registry.json";

inline std::string nested(size_t depth) {
  return "EventId 1300002 -t 1 -paraList {\"a\":" + std::string(depth - 1, '[') + "1" +
         std::string(depth - 1, ']') + "}";
}

inline std::string everyByte(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i & 0xff));
  return bytes;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  bool line;  // --json gives its paraList; else malformed holds the bytes
  // --json gives its eventId: a record line, or one whose list reads as JSON but holds no UTF-8.
  bool named = line;
};

inline void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

inline const std::vector<HostileCase>& hostileCases() {
  static const std::vector<HostileCase> cases = {
      {"NestedAtTheLimit", nested(256), true},
      {"NestedOnePastTheLimit", nested(257), false},
      {"NestedPastJsoncppsLimit", nested(1001), false},
      {"NestedFarPastEveryLimit",
       "EventId 1 -t 1 -paraList " + std::string(30000, '[') + std::string(30000, ']'), false},
      {"NestedPastTheLimitWithAComment",
       "EventId 1 -t 1 -paraList /*\"*/ " + std::string(5000, '[') + std::string(5000, ']'), false},
      // A list that reads as JSON but holds no UTF-8 keeps its eventId, the bytes as malformed.
      {"InvalidUtf8InAString", "EventId 1300002 -t 1 -paraList {\"a\":\"\xff\xfe\"}", false, true},
      {"InvalidUtf8Overlong", "no line \xc0\xaf and a cut \xe2\x80", false},
      {"LoneByteAtTheEnd", "EventId 1 -t 1 -paraList {}\xc3", false},
      {"C1Raw",
       "a\x9b"
       "31mred\x9d"
       "0;title\x07",
       false},
      {"C1Encoded",
       "a\xc2\x9b"
       "31mred\xc2\x85",
       false},
      {"C1EscapedInJson", "EventId 1300002 -t 1 -paraList {\"a\":\"\\u009b31m\"}", true},
      {"Nul", std::string("a\0b", 3), false},
      {"NulEscapedInJson", "EventId 1300002 -t 1 -paraList {\"a\":\"x\\u0000y\"}", true},
      {"BidiControls",
       "admin\xe2\x80\xae"
       "gpj.exe\xe2\x81\xa6"
       "x\xe2\x80\x8f",
       false},
      {"LineAndParagraphSeparators", "one\xe2\x80\xa8two\xe2\x80\xa9three", false},
      {"Backslashes", "\\x1b[2J \\\\x41 \\ \\u001b", false},
      {"ForgedRecordLine",
       "EventId 1 -t 1 -paraList {}\n2 2027-01-01T00:00:00.000000000Z 1 1 0 EventId 2 -t 1 "
       "-paraList {}",
       false},
      {"ForgedLostLine", "x\nlost 5 records before seq 9\nvantrel-read: 0 records", false},
      {"EscapedLoneSurrogate", "EventId 1300002 -t 1 -paraList {\"a\":\"\\udc80\"}", false, true},
      {"MaxRecordOfEveryByte", everyByte(65536), false},
      {"MaxRecordLine",
       "EventId 1300002 -t 1 -paraList {\"a\":\"" + std::string(65536 - 39, 'x') + "\"}", true},
  };
  return cases;
}

// Writes `bytes` to /dev/zoev as nobody, in a child: the write's result.
inline ssize_t writeAsNobody(const std::string& bytes) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    ssize_t result = -1;
    if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0) {
      const int fd = open("/dev/zoev", O_WRONLY | O_CLOEXEC);
      if (fd >= 0) result = write(fd, bytes.data(), bytes.size());
    }
    (void)!write(pipeFds[1], &result, sizeof(result));
    _exit(0);
  }
  close(pipeFds[1]);
  ssize_t result = -1;
  if (read(pipeFds[0], &result, sizeof(result)) != sizeof(result)) result = -1;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return result;
}

// The code point at `at` of valid UTF-8 `text`, and its length; 0 where the text is no UTF-8.
inline char32_t decodeAt(const std::string& text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  *length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
  if (*length == 0 || at + *length > text.size()) return *length = 0;
  char32_t point = *length == 1 ? lead : lead & (0x7f >> *length);
  for (size_t i = 1; i < *length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return *length = 0;
    point = (point << 6) | (byte(at + i) & 0x3f);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[*length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
    return *length = 0;
  }
  return point;
}

// Why `text` could not be shown on a terminal as it is, or "".
inline std::string unsafeForTerminal(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const char32_t point = decodeAt(text, at, &length);
    if (length == 0) return "no UTF-8 at byte " + std::to_string(at);
    const bool unsafe = point < 0x20 || (point >= 0x7f && point <= 0x9f) ||
                        (point >= 0x200b && point <= 0x200f) ||
                        (point >= 0x2028 && point <= 0x202e) ||
                        (point >= 0x2066 && point <= 0x2069) || point == 0xfeff;
    if (unsafe) return "U+" + std::to_string(point) + " at byte " + std::to_string(at);
    at += length;
  }
  return "";
}

// What plain output shows, with its \xHH escapes undone: each \xHH is one, nothing else is.
inline std::string unescape(const std::string& shown) {
  std::string bytes;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 2, "\\x") == 0 && i + 3 < shown.size()) {
      bytes.push_back(static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      bytes.push_back(shown[i]);
    }
  }
  return bytes;
}

// `line` read as strict JSON: valid UTF-8, one object, no comments; "" or why not.
inline std::string readStrictJson(const std::string& line, Json::Value* value) {
  const std::string unsafe = unsafeForTerminal(line);
  if (!unsafe.empty() && unsafe.rfind("no UTF-8", 0) == 0) return unsafe;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["stackLimit"] = 2000;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(line.data(), line.data() + line.size(), value, &errors)) return errors;
  return value->isObject() ? "" : "no object";
}

// The record's bytes as a --json object holds them: the line's own where it has a paraList.
inline std::string bytesOf(const Json::Value& object, const std::string& written) {
  const Json::Value& malformed = object["malformed"];
  if (malformed.isString()) return malformed.asString();
  std::string bytes;
  for (const Json::Value& byte : malformed) bytes.push_back(static_cast<char>(byte.asUInt()));
  return malformed.isArray() ? bytes : written;
}

}  // namespace vantrel_test
