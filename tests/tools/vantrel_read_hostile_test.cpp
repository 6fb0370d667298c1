// Records a hostile writer sends, read back by every reader of records: vantrel-read (plain,
// --json, --json --schema) against the device of EventDeviceTest.h, and zoevd's own --json and
// --schema output. Any user may write, so each record here is written by another uid (nobody).
// Whatever it holds, each reader goes on, prints exactly one line for it that is valid UTF-8 (and
// valid JSON where JSON is asked for), forges nothing on standard output or standard error, and
// keeps the bytes recoverable. Also: a gap of exactly one lost record is said.

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <json/reader.h>
#include <json/value.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventDeviceTest.h"
#include "ToolProcess.h"

namespace vantrel_test {
namespace {

using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;
const std::string kRadio = std::string(SCHEMA_DATA_DIR) + "/radio_events.registry.json";

std::string nested(size_t depth) {
  return "EventId 1300002 -t 1 -paraList {\"a\":" + std::string(depth - 1, '[') + "1" +
         std::string(depth - 1, ']') + "}";
}

std::string everyByte(size_t size) {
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

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<HostileCase>& hostileCases() {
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
ssize_t writeAsNobody(const std::string& bytes) {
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
char32_t decodeAt(const std::string& text, size_t at, size_t* length) {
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
std::string unsafeForTerminal(const std::string& text) {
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
std::string unescape(const std::string& shown) {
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
std::string readStrictJson(const std::string& line, Json::Value* value) {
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
std::string bytesOf(const Json::Value& object, const std::string& written) {
  const Json::Value& malformed = object["malformed"];
  if (malformed.isString()) return malformed.asString();
  std::string bytes;
  for (const Json::Value& byte : malformed) bytes.push_back(static_cast<char>(byte.asUInt()));
  return malformed.isArray() ? bytes : written;
}

std::string tallyOf(int records, int withProblems, int problems) {
  return "vantrel-read: " + std::to_string(records) + (records == 1 ? " record, " : " records, ") +
         std::to_string(withProblems) + " with problems (" + std::to_string(problems) +
         (problems == 1 ? " problem" : " problems") + "), 0 lost\n";
}

class HostileRecords : public EventDeviceTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRecords, EveryReaderShowsThemWholeOnOneLineAndGoesOn) {
  const HostileCase& c = GetParam();
  ASSERT_EQ(writeAsNobody(c.bytes), static_cast<ssize_t>(c.bytes.size())) << std::strerror(errno);
  // A record after it: reading went on.
  const std::string after = R"(EventId 7 -t 1 -paraList {"after":1})";
  ASSERT_EQ(writeRecord(after), static_cast<ssize_t>(after.size()));

  const ToolResult plain = runTool({kVantrelRead});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, tallyOf(2, 0, 0));
  std::vector<std::string> lines = linesOf(plain.out);
  ASSERT_EQ(lines.size(), 2u) << plain.out.substr(0, 400);
  EXPECT_EQ(unsafeForTerminal(lines[0]), "");
  // "1 TIME PID TID UID " then the record.
  size_t at = 0;
  size_t uidAt = 0;
  for (int field = 0; field < 5; ++field) {
    uidAt = at;
    at = lines[0].find(' ', at) + 1;
  }
  EXPECT_EQ(lines[0].substr(uidAt, at - uidAt), std::to_string(kNobody) + " ");
  EXPECT_TRUE(unescape(lines[0].substr(at)) == c.bytes) << lines[0].substr(0, 400);
  EXPECT_THAT(lines[1], HasSubstr(after));

  for (const bool schema : {false, true}) {
    SCOPED_TRACE(schema ? "--json --schema" : "--json");
    std::vector<std::string> args = {kVantrelRead, "--json"};
    if (schema) args.insert(args.end(), {"--schema", kRadio});
    const ToolResult json = runTool(args);
    EXPECT_EQ(json.status, 0) << json.err;
    lines = linesOf(json.out);
    ASSERT_EQ(lines.size(), 2u) << json.out.substr(0, 400);
    Json::Value object;
    ASSERT_EQ(readStrictJson(lines[0], &object), "") << lines[0].substr(0, 400);
    EXPECT_EQ(object["uid"].asUInt(), kNobody);
    EXPECT_EQ(object["seq"].asUInt64(), 1u);
    EXPECT_EQ(object.isMember("paraList"), c.line) << lines[0].substr(0, 400);
    if (!c.line || !object.isMember("paraList")) {
      EXPECT_TRUE(bytesOf(object, "") == c.bytes) << lines[0].substr(0, 400);
    }
    EXPECT_EQ(object.isMember("event"), schema);
    EXPECT_EQ(object.isMember("eventId"), c.named);
    EXPECT_THAT(lines[1], HasSubstr(R"("paraList":{"after":1})"));
    Json::Value second;
    EXPECT_EQ(readStrictJson(lines[1], &second), "");
    if (schema) {
      // Neither record is declared, or the first breaks its declaration: each has problems.
      EXPECT_TRUE(object["problems"].isArray()) << lines[0].substr(0, 400);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRecords, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// zoevd's own outputs take the same records: plain, --json and --json --schema.
using ZoevdHostile = ZoevdTest;

TEST_F(ZoevdHostile, JsonAndSchemaOutputsTakeEveryHostileRecord) {
  for (const bool schema : {false, true}) {
    SCOPED_TRACE(schema ? "--json --schema" : "--json");
    std::vector<std::string> options = {"--json"};
    if (schema) options.insert(options.end(), {"--schema", kRadio});
    Zoevd zoevd(options);
    ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
    for (const HostileCase& c : hostileCases()) {
      ASSERT_EQ(writeAsNobody(c.bytes), static_cast<ssize_t>(c.bytes.size())) << c.name;
    }
    const ToolResult stopped = zoevd.finish(SIGTERM);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    const std::vector<std::string> lines = linesOf(stopped.out);
    ASSERT_EQ(lines.size(), hostileCases().size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const HostileCase& c = hostileCases()[i];
      SCOPED_TRACE(c.name);
      Json::Value object;
      ASSERT_EQ(readStrictJson(lines[i], &object), "") << lines[i].substr(0, 400);
      EXPECT_EQ(object["accepted"].asUInt64(), c.bytes.size());
      EXPECT_EQ(object.isMember("paraList"), c.line);
      if (!c.line) {
        EXPECT_TRUE(bytesOf(object, "") == c.bytes);
      }
      EXPECT_EQ(object.isMember("problems"), schema);
    }
  }
}

// The gap of exactly one record: a reader that misses one says so, whatever it missed before.
using VantrelReadGap = EventDeviceTest;

// How many copies of `record` the ring holds: written until the oldest goes.
size_t recordsHeld(const std::string& record) {
  for (size_t written = 1; written < 10000; ++written) {
    if (writeRecord(record) != static_cast<ssize_t>(record.size())) return 0;
    DeviceReader oldest;
    ReadRecord first;
    if (oldest.next(&first) && first.header.seq > 1) return written - 1;
  }
  return 0;
}

TEST_F(VantrelReadGap, ASingleLostRecordIsSaid) {
  const DeviceLimits limits = {4, 1024};
  const std::string record = R"(EventId 1 -t 1 -paraList {"pad":")" + std::string(60, 'x') + "\"}";
  restart(limits);
  const size_t held = recordsHeld(record);
  ASSERT_GT(held, 2u);
  restart(limits);
  ASSERT_EQ(writeRecord(record), static_cast<ssize_t>(record.size()));
  ToolProcess reader({kVantrelRead, "--follow"});
  for (int i = 0; i < 1000 && linesOf(reader.out()).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(linesOf(reader.out()).size(), 1u) << reader.finish(SIGKILL).err;
  ASSERT_EQ(kill(reader.pid(), SIGSTOP), 0);
  // Records 2 to held + 2: the ring keeps the last `held`, so seq 2 alone is lost to the reader.
  for (size_t i = 0; i <= held; ++i) {
    ASSERT_EQ(writeRecord(record), static_cast<ssize_t>(record.size()));
  }
  ASSERT_EQ(kill(reader.pid(), SIGCONT), 0);
  for (int i = 0; i < 1000 && linesOf(reader.out()).size() < held + 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const ToolResult result = reader.finish(SIGTERM);
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), held + 1) << result.err;
  EXPECT_EQ(lines[1].substr(0, 2), "3 ");
  EXPECT_EQ(result.err, "lost 1 records before seq 3\nvantrel-read: " + std::to_string(held + 1) +
                            " records, 0 with problems (0 problems), 1 lost\n");
}

}  // namespace
}  // namespace vantrel_test
