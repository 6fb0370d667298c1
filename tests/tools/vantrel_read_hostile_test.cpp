// Records a hostile writer sends (HostileRecords.h), read back by vantrel-read (plain, --json,
// --json --schema) against the device of EventDeviceTest.h: zoevd here, the driver in a guest. Any
// user may write, so each record here is written by another uid (nobody). Whatever it holds, each
// reader goes on, prints exactly one line for it that is valid UTF-8 (and valid JSON where JSON is
// asked for), forges nothing on standard output or standard error, and keeps the bytes recoverable.
// Also: a gap of exactly one lost record is said.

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
#include "HostileRecords.h"
#include "ToolProcess.h"

namespace vantrel_test {
namespace {

using ::testing::HasSubstr;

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
