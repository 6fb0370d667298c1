// vantrel-read as a user runs it, against the device of EventDeviceTest.h: zoevd's stand-in here,
// the driver in a booted guest, and nothing else differs. The records are written by this process,
// so their stamps are its own.

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "EventDeviceTest.h"
#include "ToolProcess.h"

namespace vantrel_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The tables below write these two paths as "@power" and "@radio", which readCommand replaces when
// a case runs.
const std::string kRadio = std::string(SCHEMA_DATA_DIR) + "/radio_events.registry.json";
const std::string kPower = std::string(SCHEMA_DATA_DIR) + "/power_events.registry.json";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, since an empty string is found at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The expected lines with this process's stamps put in.
std::vector<std::string> stamped(const std::vector<std::string>& lines) {
  // The stamps are filled in when a case is compared, not when the table is built. Only the four
  // exact names in braces are replaced, so the braces of the JSON text stay as they are.
  std::vector<std::string> out;
  for (std::string line : lines) {
    line = replaceAll(line, "{pid}", std::to_string(getpid()));
    line = replaceAll(line, "{tid}", std::to_string(syscall(SYS_gettid)));
    line = replaceAll(line, "{uid}", std::to_string(geteuid()));
    line = replaceAll(line, "{gid}", std::to_string(getegid()));
    out.push_back(line);
  }
  return out;
}

// Whether `text` is a UTC time as vantrel-read prints it: "2026-12-24T09:30:00.000000123Z".
bool isUtcTime(const std::string& text) {
  // Each 'd' stands for one digit and every other character for itself, 30 characters in all. Only
  // the shape is checked: a month of 99 would pass.
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddddddddZ";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != shape[i]) return false;
  }
  return true;
}

// What vantrel-read printed with each time replaced by TIME: the UTC time of a plain line (its
// second field), or time_ns in JSON; and the ring's id in JSON by RING.
std::vector<std::string> timeless(const std::string& out) {
  const std::string jsonTime = R"("time_ns":)";
  std::vector<std::string> lines;
  for (std::string line : linesOf(out)) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    // The second field is replaced only if it has the shape of a time. JSON lines and lines read
    // with --input may hold spaces as well, and their text has to survive for the comparison.
    if (second != std::string::npos && isUtcTime(line.substr(first + 1, second - first - 1))) {
      line.replace(first + 1, second - first - 1, "TIME");
    }
    const size_t ring = line.find(R"("ring":")");
    // 8 is the length of "ring":" with its quotes and colon, and 36 that of a UUID in text form.
    // The id is masked because the expected lines are written without knowing it.
    if (ring != std::string::npos) line.replace(ring + 8, 36, "RING");
    const size_t at = line.find(jsonTime);
    if (at != std::string::npos) {
      const size_t digits = at + jsonTime.size();
      const size_t end = line.find_first_not_of("0123456789", digits);
      // A time_ns without digits is left as it is, so that the comparison with TIME fails and
      // shows it.
      if (end != digits) line.replace(digits, end - digits, "TIME");
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> readCommand(const std::vector<std::string>& args) {
  std::vector<std::string> command = {kVantrelRead};
  for (const std::string& arg : args) {
    // An argument that is neither placeholder passes through unchanged.
    command.push_back(arg == "@radio" ? kRadio : arg == "@power" ? kPower : arg);
  }
  return command;
}

// Builds the summary that ends standard error, with singular and plural as the tool writes them:
// tally(3, 1, 1, 0) gives "vantrel-read: 3 records, 1 with problems (1 problem), 0 lost" and a
// line feed.
std::string tally(int records, int withProblems, int problems, int lost) {
  const auto counted = [](int n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  return "vantrel-read: " + counted(records, "record") + ", " + std::to_string(withProblems) +
         " with problems (" + counted(problems, "problem") + "), " + std::to_string(lost) +
         " lost\n";
}

// The lengths of these records matter: tests compare the result of a write with 41 for kSeven, 38
// for kNine and 48 for kHot, and the JSON cases expect the same numbers in "bytes" and "accepted".
// Changing a text means changing those numbers.
const char kSeven[] = R"(EventId 7 -t 1700000000 -paraList {"a":1})";
const char kNine[] = R"(EventId 9 -t 1700000000 -paraList null)";
const char kHot[] = R"(EventId 1200101 -t 5 -paraList {"temp_mc":41000})";
// Differs from kHot only in the type of temp_mc, a string where the power registry declares an
// int, so it yields exactly one problem.
const char kBadType[] = R"(EventId 1200101 -t 5 -paraList {"temp_mc":"hot"})";
// An id that neither registry declares: with a schema it is a problem, and without one it is an
// ordinary record.
const char kUnknown[] = R"(EventId 77 -t 5 -paraList null)";

// One run of vantrel-read over what the device holds after `writes`.
struct ReadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // that GoogleTest accepts there.
  const char* name;
  std::vector<std::string> writes;
  // May hold "@radio" and "@power" in place of the registry paths.
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // with {pid}, {tid}, {uid} and {gid}, and TIME for each time
  // Compared whole, so an unexpected warning fails the case as well as a wrong tally.
  std::string err;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of a
// dump of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class VantrelReadCases : public EventDeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(VantrelReadCases, PrintWhatTheDeviceHolds) {
  const ReadCase& c = GetParam();
  for (const std::string& bytes : c.writes) {
    // Each string goes out in a write of its own, so the position in `writes`, counted from 1, is
    // the seq that the expected lines name.
    ASSERT_EQ(writeRecord(bytes), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
  }
  const ToolResult result = runTool(readCommand(c.args));
  EXPECT_EQ(result.status, c.status) << result.err;
  // The two sides meet in the middle: times and ring ids in the output become fixed words, while
  // the placeholders of the expected lines become this process's real ids.
  EXPECT_THAT(timeless(result.out), ElementsAreArray(stamped(c.out)));
  EXPECT_EQ(result.err, c.err);
}

// The expected seqs start at 1, so each case counts on a ring without earlier records. In the
// escaping case a backslash that was written comes out as \x5c, so text that looks like an escape
// cannot pass for one the tool made. In IdsFilterAndCountStops, seqs 1, 2 and 4 match and fill the
// count of 3, so seq 5 is never shown although its id matches. -n picks its records before the
// filters apply: the last five of one record hold no id 9, so nothing is printed.
INSTANTIATE_TEST_SUITE_P(
    Reads, VantrelReadCases,
    ::testing::Values(
        ReadCase{"PlainShowsTheStampsThenTheLineEscaped",
                 {kSeven, "bad\x1b[2J\n\\x41"},
                 {},
                 0,
                 {std::string("1 TIME {pid} {tid} {uid} ") + kSeven,
                  R"(2 TIME {pid} {tid} {uid} bad\x1b[2J\x0a\x5cx41)"},
                 tally(2, 0, 0, 0)},
        ReadCase{
            "JsonIsZoevdsObjectWithTheStamps",
            {kSeven, "not a record"},
            {"--json"},
            0,
            {R"({"accepted":41,"bytes":41,"eventId":7,"gid":{gid},"paraList":{"a":1},)"
             R"("pid":{pid},"ring":"RING","seq":1,"tid":{tid},"time_ns":TIME,"timestamp":1700000000,)"
             R"("uid":{uid}})",
             R"({"accepted":12,"bytes":12,"gid":{gid},"malformed":"not a record",)"
             R"("pid":{pid},"ring":"RING","seq":2,"tid":{tid},"time_ns":TIME,"uid":{uid}})"},
            tally(2, 0, 0, 0)},
        ReadCase{
            "SchemaNamesEachRecordAndListsItsProblems",
            {kHot, kBadType, kUnknown},
            {"--json", "--schema", "@power", "--schema", "@radio"},
            0,
            {R"({"accepted":48,"bytes":48,"event":"battery_overheat","eventId":1200101,)"
             R"("gid":{gid},"paraList":{"temp_mc":41000},"pid":{pid},"ring":"RING","seq":1,"tid":{tid},)"
             R"("time_ns":TIME,"timestamp":5,"uid":{uid}})",
             R"({"accepted":48,"bytes":48,"event":"battery_overheat","eventId":1200101,)"
             R"("gid":{gid},"paraList":{"temp_mc":"hot"},"pid":{pid},)"
             R"json("problems":["temp_mc: int expected, found a string (\"hot\")"],"ring":"RING","seq":2,)json"
             R"("tid":{tid},"time_ns":TIME,"timestamp":5,"uid":{uid}})",
             R"({"accepted":30,"bytes":30,"event":null,"eventId":77,"gid":{gid},)"
             R"("paraList":null,"pid":{pid},"problems":["unknown event id 77"],"ring":"RING","seq":3,)"
             R"("tid":{tid},"time_ns":TIME,"timestamp":5,"uid":{uid}})"},
            tally(3, 2, 2, 0)},
        ReadCase{"PlainMarksARecordWithProblemsBeforeItsBytes",
                 {kBadType, kUnknown, kHot},
                 {"--schema", "@power", "--fail-on-problems"},
                 1,
                 {std::string("1 TIME {pid} {tid} {uid} [1 problem] ") + kBadType,
                  std::string("2 TIME {pid} {tid} {uid} [1 problem] ") + kUnknown,
                  std::string("3 TIME {pid} {tid} {uid} ") + kHot},
                 tally(3, 2, 2, 0)},
        ReadCase{"FailOnProblemsPassesCleanRecords",
                 {kHot},
                 {"--schema", "@power", "--fail-on-problems"},
                 0,
                 {std::string("1 TIME {pid} {tid} {uid} ") + kHot},
                 tally(1, 0, 0, 0)},
        ReadCase{"IdsFilterAndCountStops",
                 {kSeven, kNine, kHot, kSeven, kNine},
                 {"--id", "9", "--id", "7", "--count", "3"},
                 0,
                 {std::string("1 TIME {pid} {tid} {uid} ") + kSeven,
                  std::string("2 TIME {pid} {tid} {uid} ") + kNine,
                  std::string("4 TIME {pid} {tid} {uid} ") + kSeven},
                 tally(3, 0, 0, 0)},
        ReadCase{"EventFilterNamesTheDeclaredEvent",
                 {kSeven, kHot, kUnknown, kBadType},
                 {"--schema", "@power", "--event", "battery_overheat"},
                 0,
                 {std::string("2 TIME {pid} {tid} {uid} ") + kHot,
                  std::string("4 TIME {pid} {tid} {uid} [1 problem] ") + kBadType},
                 tally(2, 1, 1, 0)},
        ReadCase{"LastNRecordsHeld",
                 {kSeven, kNine, kHot},
                 {"-n", "2"},
                 0,
                 {std::string("2 TIME {pid} {tid} {uid} ") + kNine,
                  std::string("3 TIME {pid} {tid} {uid} ") + kHot},
                 tally(2, 0, 0, 0)},
        ReadCase{
            "LastThenTheFilters", {kSeven}, {"-n", "5", "--id", "9"}, 0, {}, tally(0, 0, 0, 0)},
        ReadCase{"LastZero", {kSeven, kNine}, {"-n", "0"}, 0, {}, tally(0, 0, 0, 0)},
        ReadCase{"QuietLeavesOutTheTally", {kSeven}, {"-q", "--id", "-1"}, 0, {}, ""},
        ReadCase{"NewWithoutFollowReadsNothingHeld",
                 {kSeven, kNine},
                 {"--new"},
                 0,
                 {},
                 tally(0, 0, 0, 0)}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

using VantrelRead = EventDeviceTest;

TEST_F(VantrelRead, ReadsARecordLongerThanItsFirstBufferWhole) {
  // The record carries 150000 bytes of padding, so the limit is raised to 200000 to let it be
  // written at all.
  restart({1024, 200000});
  const std::string record =
      R"(EventId 3 -t 4 -paraList {"pad":")" + std::string(150000, 'p') + R"("})";
  ASSERT_EQ(writeRecord(record), static_cast<ssize_t>(record.size()));
  // A short record behind the long one shows that the reader finds the next record's start after
  // it has dealt with the large one.
  ASSERT_EQ(writeRecord(kNine), static_cast<ssize_t>(std::strlen(kNine)));
  const ToolResult result = runTool({kVantrelRead});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(timeless(result.out),
              ElementsAreArray(stamped({"1 TIME {pid} {tid} {uid} " + record,
                                        std::string("2 TIME {pid} {tid} {uid} ") + kNine})));
}

// Waits until `reader` has printed `count` lines; false after 10 s.
bool printed(const ToolProcess& reader, size_t count) {
  // 1000 tries 10 ms apart. A last line still without its line feed counts as printed, so callers
  // compare the text only after finish has returned the whole output.
  for (int i = 0; i < 1000; ++i) {
    if (linesOf(reader.out()).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(VantrelRead, FollowPrintsEachRecordAsItArrivesUntilSigterm) {
  ASSERT_EQ(writeRecord(kSeven), 41);
  ToolProcess reader(readCommand({"--follow"}));
  // The message is evaluated only when the wait failed, so the SIGKILL hits just a reader that is
  // stuck, and its standard error explains why.
  ASSERT_TRUE(printed(reader, 1)) << reader.finish(SIGKILL).err;
  // Written only after the first line was seen, which proves that the reader waits for new records
  // and does not merely print what was held at its start.
  ASSERT_EQ(writeRecord(kNine), 38);
  ASSERT_TRUE(printed(reader, 2)) << reader.finish(SIGKILL).err;
  const ToolResult result = reader.finish(SIGTERM);
  // The reader handles SIGTERM and ends by itself: a death by the signal would show as 143, and
  // the tally would be absent.
  EXPECT_EQ(result.status, 0);
  EXPECT_THAT(timeless(result.out),
              ElementsAreArray(stamped({std::string("1 TIME {pid} {tid} {uid} ") + kSeven,
                                        std::string("2 TIME {pid} {tid} {uid} ") + kNine})));
  EXPECT_EQ(result.err, tally(2, 0, 0, 0));
}

TEST_F(VantrelRead, FollowNewShowsOnlyWhatComesAfterItStartedAndCountEndsIt) {
  ASSERT_EQ(writeRecord(kSeven), 41);
  // --count 2 ends this reader without a signal, which is why finish is called below without one.
  ToolProcess reader(readCommand({"--follow", "--new", "--count", "2", "--json"}));
  // Until it shows one: those written before its seek are not.
  while (linesOf(reader.out()).empty()) {
    // The test cannot see when the reader has done its seek, so it keeps writing until one record
    // comes through. Those that came too early are rightly not shown.
    ASSERT_EQ(writeRecord(kNine), 38);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Makes sure that a second record exists even if the loop's last write was the one shown;
  // otherwise the reader could wait for ever.
  ASSERT_EQ(writeRecord(kHot), 48);
  const ToolResult result = reader.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  // The first it shows came after its seek, and nothing written after that is skipped: the
  // second is the next record, another of the loop's or the last one.
  EXPECT_THAT(lines[0], HasSubstr(R"("eventId":9,)"));
  EXPECT_THAT(lines[1],
              ::testing::AnyOf(HasSubstr(R"("eventId":9,)"), HasSubstr(R"("eventId":1200101,)")));
  const auto seqOf = [](const std::string& line) {
    // 6 is the length of "seq": with its quotes and colon; the number runs up to the next comma.
    const size_t at = line.find(R"("seq":)") + 6;
    return std::stoull(line.substr(at, line.find(',', at) - at));
  };
  EXPECT_EQ(seqOf(lines[1]), seqOf(lines[0]) + 1);
  EXPECT_EQ(result.err, tally(2, 0, 0, 0));
}

TEST_F(VantrelRead, AReaderThatFallsBehindLosesTheOldestAndSaysSoWhileWritersGoOn) {
  // 4 KiB holds a few dozen of these.
  restart({4, 1024});
  // Records are written in order from 1 on a ring just restarted, so each event id equals its seq.
  // The padding makes the small ring overflow soon.
  const auto numbered = [](int i) {
    return "EventId " + std::to_string(i) + " -t 1 -paraList {\"pad\":\"" + std::string(40, 'x') +
           "\"}";
  };
  ToolProcess reader(readCommand({"--follow"}));
  ASSERT_EQ(writeRecord(numbered(1)), static_cast<ssize_t>(numbered(1).size()));
  // The reader must have taken seq 1 before it is stopped: the loss computed below counts from seq
  // 2.
  ASSERT_TRUE(printed(reader, 1)) << reader.finish(SIGKILL).err;
  // A reader that cannot go on: every write still succeeds at once, overwriting.
  ASSERT_EQ(kill(reader.pid(), SIGSTOP), 0);
  constexpr int kWritten = 300;
  for (int i = 2; i <= kWritten; ++i) {
    ASSERT_EQ(writeRecord(numbered(i)), static_cast<ssize_t>(numbered(i).size())) << i;
  }
  // A second reader finds the oldest record still held. It is opened after the last write, so what
  // it sees stays true while the stopped reader catches up.
  DeviceReader oldest;
  ReadRecord record;
  ASSERT_TRUE(oldest.next(&record));
  const uint64_t first = record.header.seq;
  // With 2 as the oldest, nothing would be lost to a reader that has seen seq 1, and the test
  // would prove nothing.
  ASSERT_GT(first, 2u) << "nothing was overwritten";
  ASSERT_EQ(kill(reader.pid(), SIGCONT), 0);
  // If the oldest held were seq 260, then 300 - 260 + 1 = 41 records would be held, and the reader
  // would print 42 lines with the first one.
  const size_t held = kWritten - first + 1;
  ASSERT_TRUE(printed(reader, 1 + held)) << reader.finish(SIGKILL).err;

  const ToolResult result = reader.finish(SIGTERM);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 1 + held);
  // lines[0] is the record read before the stop, so the first one after the gap is lines[1].
  EXPECT_EQ(lines[1].substr(0, lines[1].find(' ')), std::to_string(first));
  // Seqs 2 to first - 1 are gone: with 260 as the oldest that makes 258.
  const int lost = static_cast<int>(first) - 2;
  EXPECT_EQ(result.err, "lost " + std::to_string(lost) + " records before seq " +
                            std::to_string(first) + "\n" +
                            tally(static_cast<int>(1 + held), 0, 0, lost));
}

TEST_F(VantrelRead, AnAbsentDeviceIsSaidWithStatusThree) {
  stop();
  const ToolResult result = runTool({kVantrelRead, "--json"});
  // Status 3 means that the source could not be read, as opposed to 2 for refused arguments and 1
  // for problems found or output that failed.
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("vantrel-read: cannot read /dev/zoev: absent"));
}

// Drops CAP_SYSLOG for good: neither the process nor what it runs can get it back (a root
// process gains its bounding set at exec).
bool dropCapSyslog() {
  // Pid 0 in the header means the calling process. This version of the call passes capabilities as
  // two 32-bit words, hence data[2]: CAP_SYSLOG is number 34, so it is bit 2 of data[1].
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  syscall(SYS_capget, &header, data);
  // At exec a root process gets its inheritable set together with its bounding set, so the
  // capability has to leave both. The rest of what capget returned is written back unchanged.
  data[CAP_TO_INDEX(CAP_SYSLOG)].inheritable &= ~CAP_TO_MASK(CAP_SYSLOG);
  // Runs in the child between fork and exec, so it makes plain system calls and allocates nothing.
  // False makes forkExec's child exit with 99.
  return syscall(SYS_capset, &header, data) == 0 &&
         prctl(PR_CAPBSET_DROP, CAP_SYSLOG, 0, 0, 0) == 0;
}

// vantrel-read started without CAP_SYSLOG.
ToolResult readWithoutCapSyslog() {
  const ScratchDir scratch;
  const int out = open(scratch.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int err = open(scratch.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ToolResult result;
  // If either file cannot be opened, no child is started and the status stays at -1.
  if (out >= 0 && err >= 0) {
    // forkExec takes its command as it is and searches no PATH, so emulated prepares it here. The
    // hook runs in the child alone, and the test process keeps its own capability.
    result.status = waitExit(forkExec(emulated({kVantrelRead}), -1, out, err, dropCapSyslog));
  }
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  // Read after waitExit, when the child has ended and written all it will.
  result.out = readFile(scratch.file("out"));
  result.err = readFile(scratch.file("err"));
  return result;
}

TEST_F(VantrelRead, WithoutCapSyslogTheReasonIsSaidWithStatusThree) {
  // With a record held, the empty output below comes from the refusal and not from an empty ring.
  ASSERT_EQ(writeRecord(kSeven), 41);
  const ToolResult result = readWithoutCapSyslog();
  EXPECT_EQ(result.status, 3) << "99: the drop failed, 98: no exec; " << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("vantrel-read: cannot read /dev/zoev: CAP_SYSLOG missing"));
}

TEST_F(VantrelRead, InputReadsTheLinesZoevdWroteWithoutStamps) {
  const ScratchDir scratch;
  const std::string file = scratch.file("records");
  {
    // The blank line yields no record, and the last line has no line feed. The first run drops
    // kUnknown by its id, the second by its count.
    const std::string lines = std::string(kHot) + "\n\n" + kBadType + "\n" + kUnknown;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
  }
  ToolResult result = runTool(readCommand({"--input", file, "--id", "1200101"}));
  EXPECT_EQ(result.status, 0) << result.err;
  // Lines of a file carry no kernel stamps, so a plain line is the record alone, with no seq, time
  // or ids before it.
  EXPECT_THAT(linesOf(result.out), ::testing::ElementsAre(kHot, kBadType));
  EXPECT_EQ(result.err, tally(2, 0, 0, 0));

  result = runTool(readCommand(
      {"--input", file, "--json", "--schema", "@power", "--fail-on-problems", "--count", "2"}));
  // Both runs print the same two records. Only this one has a schema to find the problem in
  // kBadType and the option that turns a problem into status 1.
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(
      linesOf(result.out),
      ::testing::ElementsAre(
          R"({"accepted":48,"bytes":48,"event":"battery_overheat","eventId":1200101,)"
          R"("paraList":{"temp_mc":41000},"timestamp":5})",
          R"({"accepted":48,"bytes":48,"event":"battery_overheat","eventId":1200101,)"
          R"("paraList":{"temp_mc":"hot"},)"
          R"json("problems":["temp_mc: int expected, found a string (\"hot\")"],"timestamp":5})json"));
  EXPECT_EQ(result.err, tally(2, 1, 1, 0));
}

// The seqs of what vantrel-read printed plainly, in order.
std::vector<uint64_t> seqsOf(const std::string& out) {
  std::vector<uint64_t> seqs;
  // stoull stops at the first character that is no digit, so "12 2026-..." gives 12. A line that
  // starts with anything else throws and fails the test.
  for (const std::string& line : linesOf(out)) seqs.push_back(std::stoull(line));
  return seqs;
}

std::vector<uint64_t> range(uint64_t first, uint64_t last) {
  std::vector<uint64_t> seqs;
  // Both ends are included: range(5, 6) is 5 and 6. A first above last gives an empty list.
  for (uint64_t seq = first; seq <= last; ++seq) seqs.push_back(seq);
  return seqs;
}

void writeFile(const std::string& path, const std::string& text) {
  // O_TRUNC matters where a test writes the same cursor file again: a shorter text would otherwise
  // keep the tail of the longer one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

// The ring's id as vantrel-read's JSON shows it.
std::string ringOfDevice() {
  // The id is taken from a record, so the ring must hold at least one; with none the result is an
  // empty string. No cursor file is passed, so asking for the id moves no cursor.
  const ToolResult json = runTool({kVantrelRead, "--json", "-n", "1", "-q"});
  const size_t at = json.out.find(R"("ring":")");
  return at == std::string::npos ? "" : json.out.substr(at + 8, 36);
}

void writeNumbered(int first, int last) {
  for (int i = first; i <= last; ++i) {
    const std::string record = "EventId " + std::to_string(i) + " -t 1 -paraList null";
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on.
    ASSERT_EQ(writeRecord(record), static_cast<ssize_t>(record.size()));
  }
}

using VantrelReadCursor = EventDeviceTest;

TEST_F(VantrelReadCursor, AnAbsentFileReadsAllThenEachRunStartsAfterTheLastWrittenOut) {
  const ScratchDir scratch;
  const std::string cursor = scratch.file("cursor");
  writeNumbered(1, 3);
  // The file does not exist yet. That is taken as a start from the oldest record, and the run
  // creates it.
  ToolResult result = runTool({kVantrelRead, "--cursor-file", cursor});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(seqsOf(result.out), range(1, 3));
  const std::string ring = ringOfDevice();
  // An id of another length, such as the empty string, would make the comparisons with the
  // cursor's text meaningless.
  ASSERT_EQ(ring.size(), 36u);
  EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=3\n");

  // Nothing new: nothing printed, the cursor as it was.
  result = runTool({kVantrelRead, "--cursor-file", cursor});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, tally(0, 0, 0, 0));
  EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=3\n");

  // A filter leaves records out, and the cursor still moves past them; --count stops it early.
  writeNumbered(4, 8);
  // The cursor stands at 3. Seq 4 is filtered out, 5 and 6 fill the count, and the run ends there,
  // so the cursor becomes 6 although 7 would have matched.
  result = runTool({kVantrelRead, "--cursor-file", cursor, "--id", "5", "--id", "6", "--id", "7",
                    "--count", "2"});
  EXPECT_EQ(seqsOf(result.out), range(5, 6));
  EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=6\n");
  result = runTool({kVantrelRead, "--cursor-file", cursor, "--json", "-q"});
  // Without a filter the next run gives 7 and 8: what the count cut off was not skipped.
  EXPECT_EQ(linesOf(result.out).size(), 2u);
  EXPECT_THAT(result.out, HasSubstr(R"("seq":7,)"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=8\n");
}

TEST_F(VantrelReadCursor, AGapAfterTheCursorIsSaidAndAnotherRingStartsAtTheOldest) {
  restart({4, 1024});
  const ScratchDir scratch;
  const std::string cursor = scratch.file("cursor");
  writeNumbered(1, 200);
  DeviceReader oldest;
  ReadRecord record;
  ASSERT_TRUE(oldest.next(&record));
  const uint64_t first = record.header.seq;
  // The cursor written below says seq 2, so 3 is the next one wanted. Only an oldest record above
  // 3 leaves a gap.
  ASSERT_GT(first, 3u);
  const std::string ring = ringOfDevice();

  writeFile(cursor, "ring=" + ring + " seq=2\n");
  ToolResult result = runTool({kVantrelRead, "--cursor-file", cursor, "--count", "1"});
  EXPECT_EQ(seqsOf(result.out), std::vector<uint64_t>{first});
  // Seqs 3 to first - 1 are lost: with 150 as the oldest that makes 147. The loss is said in a
  // line of its own and again in the tally.
  EXPECT_EQ(result.err, "lost " + std::to_string(first - 3) + " records before seq " +
                            std::to_string(first) + "\n" +
                            tally(1, 0, 0, static_cast<int>(first - 3)));

  // The seq just before the oldest held: no gap.
  writeFile(cursor, "ring=" + ring + " seq=" + std::to_string(first - 1) + "\n");
  result = runTool({kVantrelRead, "--cursor-file", cursor, "--count", "1"});
  EXPECT_EQ(result.err, tally(1, 0, 0, 0));

  // Only 200 records were written, so seq 999 cannot come from this ring's past. Waiting for it
  // would hide all that is held, so the reader starts again at the oldest.
  writeFile(cursor, "ring=" + ring + " seq=999\n");
  result = runTool({kVantrelRead, "--cursor-file", cursor, "--count", "1"});
  EXPECT_EQ(seqsOf(result.out), std::vector<uint64_t>{first});
  EXPECT_THAT(result.err, HasSubstr("holds seq 999, past the newest record of ring " + ring +
                                    ": reading from the oldest record held\n"));

  // Well formed, but not the id of the device's ring. A seq counts only within its own ring, so
  // the 150 says nothing about what was read here.
  const std::string other = "00000000-0000-4000-8000-000000000000";
  writeFile(cursor, "ring=" + other + " seq=150\n");
  result = runTool({kVantrelRead, "--cursor-file", cursor, "--count", "1"});
  EXPECT_EQ(seqsOf(result.out), std::vector<uint64_t>{first});
  EXPECT_THAT(result.err,
              HasSubstr("holds a cursor of ring " + other + ", but /dev/zoev is ring " + ring +
                        " (reloaded or rebooted since): reading from the "
                        "oldest record held\n"));
  // After the mismatch the file names the present ring, so the next run continues normally.
  EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=" + std::to_string(first) + "\n");
}

TEST_F(VantrelReadCursor, AFileThatHoldsNoCursorStopsTheReaderAndStaysAsItWas) {
  const ScratchDir scratch;
  writeNumbered(1, 2);
  const std::string ring = ringOfDevice();
  // In order: no cursor at all, no number, a negative number, no line feed at the end, an id of
  // the right length with wrong characters in it, a number over 64 bits, and an empty file. The
  // last differs from an absent file, which is a valid start.
  for (const std::string& text :
       {std::string("garbage\n"), "ring=" + ring + " seq=\n", "ring=" + ring + " seq=-1\n",
        "ring=" + ring + " seq=2", "ring=" + ring.substr(1) + "x seq=2\n",
        "ring=" + ring + " seq=99999999999999999999999\n", std::string()}) {
    SCOPED_TRACE(text);
    const std::string cursor = scratch.file("cursor");
    writeFile(cursor, text);
    const ToolResult result = runTool({kVantrelRead, "--cursor-file", cursor});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr("vantrel-read: --cursor-file: " + cursor +
                                      " holds no cursor (one line \"ring=UUID seq=N\" expected)"));
    // The refused text is kept, so whoever put it there can still look at it, and no records are
    // skipped unnoticed.
    EXPECT_EQ(readFile(cursor), text);
  }
  // file("") is the path of the scratch directory itself, which opens but cannot be read as a
  // file.
  const ToolResult directory = runTool({kVantrelRead, "--cursor-file", scratch.file("")});
  EXPECT_EQ(directory.status, 2);
  EXPECT_THAT(directory.err, HasSubstr("vantrel-read: --cursor-file: cannot read"));
}

// Killed without a chance to save, a reader started again with its cursor file repeats only what
// came after the last save, and skips nothing.
TEST_F(VantrelReadCursor, ASigkillRepeatsOnlyWhatCameSinceTheLastSaveAndSkipsNothing) {
  const ScratchDir scratch;
  const std::string cursor = scratch.file("cursor");
  writeNumbered(1, 50);
  ToolProcess first(readCommand({"--follow", "--cursor-file", cursor}));
  ASSERT_TRUE(printed(first, 50)) << first.finish(SIGKILL).err;
  // A record a second later: its flush saves the cursor.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The cursor is saved at a flush at least a second after the last save, so the pause followed by
  // one record brings a save at 51.
  writeNumbered(51, 51);
  ASSERT_TRUE(printed(first, 51)) << first.finish(SIGKILL).err;
  // Waits up to 5 s for that save. The loop itself checks nothing; the lower bound on `at` below
  // does.
  for (int i = 0; i < 500 && readFile(cursor).find(" seq=51\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // These flow within the second after the save: the cursor stays at 51.
  writeNumbered(52, 60);
  ASSERT_TRUE(printed(first, 60)) << first.finish(SIGKILL).err;
  // Read before the kill, as the state that a restarted reader will find.
  const std::string saved = readFile(cursor);
  const ToolResult killed = first.finish(SIGKILL);
  EXPECT_EQ(seqsOf(killed.out), range(1, 60));
  // 5 is the length of " seq=" with its leading space. On a slow machine another save may have
  // happened, so any seq from 51 to 60 is accepted.
  const uint64_t at = std::stoull(saved.substr(saved.find(" seq=") + 5));
  EXPECT_GE(at, 51u);
  EXPECT_LE(at, 60u);

  writeNumbered(61, 64);
  const ToolResult again = runTool({kVantrelRead, "--cursor-file", cursor});
  EXPECT_EQ(again.status, 0) << again.err;
  // With a cursor of 51 the second run prints 52 to 64: 52 to 60 for the second time and 61 to 64
  // for the first.
  EXPECT_EQ(seqsOf(again.out), range(at + 1, 64));
  EXPECT_EQ(readFile(cursor), saved.substr(0, saved.find(" seq=")) + " seq=64\n");
}

// Every way a run ends saves the cursor of what it wrote out: --count, SIGINT, SIGTERM, a
// closed pipe (SIGPIPE) and an output that fails.
TEST_F(VantrelReadCursor, EveryEndSavesWhatWasWrittenOut) {
  const ScratchDir scratch;
  writeNumbered(1, 5);
  const std::string ring = ringOfDevice();
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Each signal gets a cursor file of its own. With a shared one the second reader would start
    // after seq 5, print nothing and let the wait for five lines run out.
    const std::string cursor = scratch.file("cursor" + std::to_string(signal));
    ToolProcess reader(readCommand({"--follow", "--cursor-file", cursor}));
    ASSERT_TRUE(printed(reader, 5)) << reader.finish(SIGKILL).err;
    const ToolResult result = reader.finish(signal);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(cursor), "ring=" + ring + " seq=5\n");
  }
  // A closed standard output: the write fails, nothing was written out.
  const std::string full = scratch.file("full");
  // runTool puts the build's emulator before the tool, wherever it stands.
  ToolResult result =
      runTool({"/bin/sh", "-c", "exec \"$@\" >&-", "sh", kVantrelRead, "--cursor-file", full});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_THAT(result.err, HasSubstr("cannot write the records: Bad file descriptor"));
  // readFile gives an empty string for an absent file too, so this holds whether the file was
  // never made or is empty.
  EXPECT_EQ(readFile(full), "");
  // A pipe whose reader went away after one byte: the pipe took every line, and a reader
  // waiting for more ends.
  const std::string piped = scratch.file("piped");
  // The shell reports the status of head, the last command of the pipe. That the reader ended as
  // well follows from runTool returning, since it reads standard error until every holder has
  // closed it.
  result = runTool({"/bin/sh", "-c", "\"$@\" | head -c 1", "sh", kVantrelRead, "--cursor-file",
                    piped, "--follow"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFile(piped), "ring=" + ring + " seq=5\n");
}

TEST_F(VantrelRead, SinceAndUntilSelectByTheKernelsStamp) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(writeRecord(kSeven), 41);
    // Keeps the three stamps apart, so that a bound set at the second one separates it from its
    // neighbours.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<int64_t> times;
  for (const std::string& line : linesOf(runTool({kVantrelRead, "--json", "-q"}).out)) {
    // 10 is the length of "time_ns": with its quotes and colon.
    const size_t at = line.find(R"("time_ns":)") + 10;
    times.push_back(std::stoll(line.substr(at, line.find(',', at) - at)));
  }
  ASSERT_EQ(times.size(), 3u);
  // The second's stamp, in each form a time takes.
  const int64_t ns = times[1];
  char fraction[16];
  // The fraction needs its leading zeros: 5000000 ns is .005000000, and without the padding it
  // would read as half a second.
  std::snprintf(fraction, sizeof(fraction), "%09lld", static_cast<long long>(ns % 1000000000));
  const std::string epoch = "@" + std::to_string(ns / 1000000000) + "." + fraction;
  // -n 2 selects seqs 2 and 3, and --count 1 keeps the first of them. Its line starts with "2 ",
  // so the time begins at offset 2 and is 30 characters long.
  const std::string utc =
      runTool({kVantrelRead, "-n", "2", "--count", "1", "-q"}).out.substr(2, 30);
  for (const std::string& time : {epoch, utc}) {
    SCOPED_TRACE(time);
    // Both bounds include the stamp they name: --since keeps 2 and 3, --until keeps 1 and 2, and
    // the two together leave exactly 2.
    EXPECT_EQ(seqsOf(runTool({kVantrelRead, "--since", time, "-q"}).out), range(2, 3));
    EXPECT_EQ(seqsOf(runTool({kVantrelRead, "--until", time, "-q"}).out), range(1, 2));
    EXPECT_EQ(seqsOf(runTool({kVantrelRead, "--since", time, "--until", time, "-q"}).out),
              range(2, 2));
  }
}

TEST(VantrelReadInput, ALineLongerThanAnyRecordIsSaidAndSkippedAndReadingGoesOn) {
  const ScratchDir scratch;
  const std::string file = scratch.file("records");
  {
    // The middle line has 16777217 bytes, one more than the longest allowed. The records on either
    // side show that the skip ends at its line feed.
    const std::string lines =
        std::string(kSeven) + "\n" + std::string((16U << 20) + 1, 'x') + "\n" + kNine;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
  }
  const ToolResult result = runTool({kVantrelRead, "--input", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(linesOf(result.out), ::testing::ElementsAre(kSeven, kNine));
  EXPECT_EQ(result.err, "vantrel-read: " + file +
                            ": line 2 is longer than any record (over 16777216 bytes): skipped\n" +
                            tally(2, 0, 0, 0));
  // A line of exactly the longest is a record.
  const std::string longest = std::string(16U << 20, 'y');
  {
    // The file exists from the first part, so O_CREAT is not needed, and O_TRUNC removes the old
    // lines.
    const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, longest.data(), longest.size()), static_cast<ssize_t>(longest.size()));
    close(fd);
  }
  const ToolResult whole = runTool({kVantrelRead, "--input", file, "-q"});
  // The input has no line feed at its end; the one expected here is added by the reader.
  EXPECT_EQ(whole.out, longest + "\n");
}

TEST(VantrelReadVersion, IsSaid) {
  const ToolResult result = runTool({kVantrelRead, "--version"});
  EXPECT_EQ(result.status, 0);
  // Compared whole, so a new version number has to be entered here too.
  EXPECT_EQ(result.out, "vantrel-read 1.0.0\n");
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  // The start of the message after the "vantrel-read: " prefix; the rest of the line may go on.
  const char* err;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

// No device fixture stands behind these cases: a refusal must not depend on whether the device is
// there.
class VantrelReadArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(VantrelReadArguments, AreRefusedWithStatusTwoBeforeAnythingIsRead) {
  // Status 2 rather than 3 shows that the arguments were judged before a source was opened.
  const ToolResult result = runTool(readCommand(GetParam().args));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr(std::string("vantrel-read: ") + GetParam().err));
  EXPECT_THAT(result.err, HasSubstr("Try 'vantrel-read --help'."));
}

// The number cases sit at the edges: -2147483649 is one below the smallest signed 32-bit value,
// and 4294967296 one above the largest unsigned one. The --until case with ten digits after the
// point has one more than the nine of a nanosecond. @1999.5 lies half a second before @2000, so
// the order is checked with the fraction. For "-n", the "-1" is taken as its value and refused as
// a count, not read as an option.
INSTANTIATE_TEST_SUITE_P(
    Refusals, VantrelReadArguments,
    ::testing::Values(
        ArgumentCase{"CountZero", {"--count", "0"}, "--count: '0' is no count of records"},
        ArgumentCase{"CountNotANumber", {"--count", "x"}, "--count: 'x' is no count"},
        ArgumentCase{
            "IdBelow32Bits", {"--id", "-2147483649"}, "--id: '-2147483649' is no event id"},
        ArgumentCase{"IdMinusZero", {"--id", "-0"}, "--id: '-0' is no event id"},
        ArgumentCase{"IdOver32Bits", {"--id", "4294967296"}, "--id: '4294967296' is no event id"},
        ArgumentCase{"EventWithoutSchema",
                     {"--event", "scan_done"},
                     "--event scan_done: event names come from --schema"},
        ArgumentCase{"EventNotDeclared",
                     {"--schema", "@radio", "--event", "nope"},
                     "--event: no event is declared as 'nope'"},
        ArgumentCase{"SchemaUnreadable", {"--schema", "/nonexistent/r.json"}, "--schema "},
        ArgumentCase{"InputWithFollow", {"--input", "-", "--follow"}, "--input reads a file"},
        ArgumentCase{"InputWithNew", {"--input", "-", "--new"}, "--input reads a file"},
        ArgumentCase{"InputWithCursorFile",
                     {"--input", "-", "--cursor-file", "c"},
                     "--input reads a file to its end: --cursor-file reads the device"},
        ArgumentCase{"InputWithLast", {"--input", "-", "-n", "2"}, "--input reads a file"},
        ArgumentCase{"NewWithCursorFile", {"--new", "--cursor-file", "c"}, "--new starts at"},
        ArgumentCase{
            "LongOptionWithAValueNamedWhole", {"--json=pretty"}, "unknown option --json=pretty"},
        ArgumentCase{"UnknownShortOption", {"-x"}, "unknown option -x"},
        ArgumentCase{"OutputUnknown", {"-o", "xml"}, "--output: 'xml' is no format"},
        ArgumentCase{"SinceNoTime", {"--since", "yesterday"}, "--since: 'yesterday' is no time"},
        ArgumentCase{"UntilTooManyDigits",
                     {"--until", "2026-12-24T09:30:00.1234567890Z"},
                     "--until: '2026-12-24T09:30:00.1234567890Z' is no time"},
        ArgumentCase{"UntilBeforeSince",
                     {"--since", "@2000", "--until", "@1999.5"},
                     "--until is before --since"},
        ArgumentCase{"LastNotANumber", {"-n", "-1"}, "-n: '-1' is no count of records"},
        ArgumentCase{"UnknownOption", {"--bogus"}, "unknown option --bogus"},
        ArgumentCase{"MissingValue", {"--count"}, "option --count needs a value"},
        ArgumentCase{"Operand", {"extra"}, "unexpected argument 'extra'"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) {
      // Gives each refusal its own test name, so one case can be picked with a filter.
      return std::string(info.param.name);
    });

TEST(VantrelReadInput, AFileThatCannotBeReadIsStatusThreeLikeAMissingDevice) {
  const ToolResult result = runTool({kVantrelRead, "--input", "/nonexistent/records"});
  // Scripts can treat an unreadable file and an unreadable device alike, as a source that gave
  // nothing.
  EXPECT_EQ(result.status, 3);
  EXPECT_THAT(result.err, HasSubstr("vantrel-read: --input: cannot read /nonexistent/records"));
}

}  // namespace
}  // namespace vantrel_test
