// zoevd as a user runs it. This process sits in a private namespace of its own (ZoevdTest), so
// zoevd serves the namespace's /dev/zoev, and reports come from the real library in this
// process: through the kernel, the FUSE connection and zoevd's output.

#include <android/log.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolProcess.h"
#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/ZoEvent.h"

namespace vantrel_test {
namespace {

using android::ZoEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Expected log lines are built here and below as whole values, so a comparison covers priority and
// tag along with the text.
LogLine debug(const std::string& message) {
  return {ANDROID_LOG_DEBUG, "ZoEvent", message};
}
LogLine error(const std::string& message) {
  return {ANDROID_LOG_ERROR, "ZoEvent", message};
}

// The device number identifies the null device wherever its node sits, so a node bound to another
// path still compares equal to /dev/null.
dev_t nullDevice() {
  struct stat st = {};
  stat("/dev/null", &st);
  return st.st_rdev;
}

// The machine's device node at /dev/zoev, as bindDevice("null") put it there.
void expectNullBoundAtZoev() {
  // The ASSERT below ends this helper, not the test that called it; the checks after it are
  // skipped because st would hold nothing useful.
  struct stat st = {};
  ASSERT_EQ(stat(kDevicePath, &st), 0) << std::strerror(errno);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, nullDevice());
}

// lstat does not follow links, so even a dangling symlink left at the path counts as something.
// The mount count is asked separately, because a mount and the file beneath it are removed in
// separate steps.
void expectNothingAtZoev() {
  struct stat st = {};
  EXPECT_NE(lstat(kDevicePath, &st), 0) << "something is left at /dev/zoev";
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(mountsAt(kDevicePath), 0);
}

using ZoevdServe = ZoevdTest;

// The same event is reported twice around a raw write, which shows that order is kept, repeats are
// not merged, and text that is no record still gets its line.
TEST_F(ZoevdServe, PrintsEveryRecordAsItCameOnePerLine) {
  Zoevd zoevd({});
  // The message after << is evaluated only when the assertion fails. That matters here, since
  // finish() ends zoevd: on success it keeps running, and on failure its error output explains
  // why.
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);
  ZoEvent event(7);
  event.putInt("count", 3);
  const std::string line = R"(EventId 7 -t 1700000000 -paraList {"count":3})";
  // report() gives the bytes of the record alone, here 45; the newline in the output is zoevd's
  // and is not counted.
  EXPECT_EQ(event.report(), static_cast<int32_t>(line.size()));
  writeRaw("not a record");
  EXPECT_EQ(event.report(), static_cast<int32_t>(line.size()));

  // The output is compared after zoevd has exited, so no line can still be on its way.
  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, line + "\n" + "not a record\n" + line + "\n");
  // Stderr must be the serving line and nothing more, so a count of records not printed would fail
  // this too.
  EXPECT_EQ(stopped.err, kServingLine);
}

// A writer must not drive the terminal of whoever watches: the plain output escapes what could,
// unambiguously (a writer's own "\x1b" shows as \x5cx1b, never as an escaped ESC); --json
// carries the same bytes exactly.
TEST_F(ZoevdServe, PlainOutputEscapesWhatCouldDriveATerminal) {
  // The literal is split before "1m" because a hex escape takes in each hex digit that follows:
  // "\x9b1" would be read as one escape. The pair c2 9b is U+009B, a control character that
  // terminals may take like ESC [, while c3 a9 is a printable é.
  const std::string bytes =
      "a\x1b[2Jb\nc\rd\te\x7f\\x1b\xc2\x9b"
      "1m\xc3\xa9";
  // The raw part is the visible escapes, character by character: a newline becomes the four
  // characters \x0a, and U+009B is escaped byte by byte. The é passes unchanged, so it needs an
  // ordinary literal holding its two real bytes.
  const std::string shown = R"(a\x1b[2Jb\x0ac\x0dd\x09e\x7f\x5cx1b\xc2\x9b1m)"
                            "\xc3\xa9";
  // A new zoevd serves each pass; the finish() inside the loop ends the first before the second
  // needs the same path.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "plain");
    Zoevd zoevd(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
    writeRaw(bytes);
    const ToolResult stopped = zoevd.finish(SIGTERM);
    EXPECT_EQ(stopped.status, 0);
    if (!json) {
      EXPECT_EQ(stopped.out, shown + "\n");
      continue;
    }
    Json::Value record;
    std::istringstream in(stopped.out);
    // Parsing undoes the JSON escapes, so the next comparison is between the bytes themselves.
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &record, nullptr));
    EXPECT_EQ(record["malformed"].asString(), bytes);
    // Parsing would hide an ESC written raw into the JSON, hence this search in the unparsed
    // output.
    EXPECT_EQ(stopped.out.find('\x1b'), std::string::npos);
  }
}

TEST_F(ZoevdServe, JsonDecodesEachRecordAndMarksWhatIsNone) {
  // The limit of 40 caps longer writes and leaves shorter ones whole: the 69-byte record is
  // accepted as 40, the 12 bytes of "not a record" as 12. The output still shows the full record,
  // since it is made from what was written and not from what was accepted.
  Zoevd zoevd({"--json", "--short-write=40"});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);
  ZoEvent event(7);
  // The parameters come out sorted by key (count, name, pi) whatever the order of the puts, and
  // the float is cut to 3.14.
  event.putInt("count", 3).putFloat("pi", 3.14159F).putString("name", "x\"y");
  EXPECT_EQ(event.report(), 40);
  // The cast gives 4294967295, the largest 32-bit id, which must still decode as a record. An
  // event without parameters carries null.
  EXPECT_EQ(ZoEvent(static_cast<uint32_t>(-1)).report(), 40);
  // Each is one step away from a record: no form at all, JSON left open, text after the JSON, an
  // id too large for 32 bits, and a timestamp of 2^32, one past the largest 32-bit value.
  for (const char* bytes :
       {"not a record", "EventId 1 -t 2 -paraList {", "EventId 1 -t 2 -paraList {} x",
        "EventId 12345678901 -t 2 -paraList {}", "EventId 1 -t 4294967296 -paraList {}"}) {
    writeRaw(bytes);
  }

  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_THAT(
      linesOf(stopped.out),
      ElementsAre(
          R"({"accepted":40,"bytes":69,"eventId":7,)"
          R"("paraList":{"count":3,"name":"x\"y","pi":3.14},"timestamp":1700000000})",
          R"({"accepted":40,"bytes":47,"eventId":4294967295,"paraList":null,)"
          R"("timestamp":1700000000})",
          R"({"accepted":12,"bytes":12,"malformed":"not a record"})",
          R"({"accepted":26,"bytes":26,"malformed":"EventId 1 -t 2 -paraList {"})",
          R"({"accepted":29,"bytes":29,"malformed":"EventId 1 -t 2 -paraList {} x"})",
          R"({"accepted":37,"bytes":37,"malformed":"EventId 12345678901 -t 2 -paraList {}"})",
          R"({"accepted":36,"bytes":36,"malformed":"EventId 1 -t 4294967296 -paraList {}"})"));
}

TEST_F(ZoevdServe, OutputAppendsToTheFile) {
  const ScratchDir scratch;
  const std::string records = scratch.file("records");
  {
    // This descriptor is closed before zoevd opens the file, and the earlier line must survive
    // that open: truncating would lose it.
    const int fd = open(records.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, "earlier\n", 8), 8);
    close(fd);
  }
  Zoevd zoevd({"--output", records});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);
  EXPECT_GT(ZoEvent(3).report(), 0);

  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  // With --output the records go to the file alone, and stdout stays empty.
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(readFile(records), "earlier\nEventId 3 -t 1700000000 -paraList null\n");
}

// A write over --max-record is refused with EMSGSIZE, printed with the device's answer, and
// stored nowhere; one at the limit is stored whole.
TEST_F(ZoevdServe, RefusesAWriteOverMaxRecordAndPrintsIt) {
  // The ring is the smallest allowed, 4 KiB, and a limit of 20 is well under its quarter of 1024
  // bytes. The two writes below are 21 and 20 bytes, one on either side of the limit.
  Zoevd zoevd({"--json", "--buffer-kib", "4", "--max-record", "20"});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const int fd = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Cleared so that an errno left by an earlier call cannot pass for the device's answer.
  errno = 0;
  EXPECT_EQ(write(fd, "twenty-one bytes, one", 21), -1);
  EXPECT_EQ(errno, EMSGSIZE) << std::strerror(errno);
  EXPECT_EQ(write(fd, "twenty bytes exactly", 20), 20);
  close(fd);
  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_THAT(linesOf(stopped.out),
              ElementsAre(R"({"accepted":-1,"bytes":21,"malformed":"twenty-one bytes, one"})",
                          R"({"accepted":20,"bytes":20,"malformed":"twenty bytes exactly"})"));
}

// zoevd's output stalls (a pipe nobody reads): writers go on at once, the ring keeps every record
// for readers, and zoevd says on exit how many it could not print.
TEST_F(ZoevdServe, AStalledOutputCostsOnlyThePrinting) {
  const ScratchDir scratch;
  const std::string fifo = scratch.file("stalled");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Held open and never read, so that zoevd's open succeeds and its writes fill the pipe.
  const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0) << std::strerror(errno);
  // The ring and the record limit are given so that the run does not depend on the defaults.
  // Opening the fifo for writing succeeds at once because its reading end is already held.
  Zoevd zoevd({"--output", fifo, "--buffer-kib", "256", "--max-record", "1024"});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  // About 300 KiB of lines: more than the pipe and the queue together hold.
  constexpr int kRecords = 3000;
  const std::string pad(90, 'x');
  for (int i = 0; i < kRecords; ++i) {
    writeRaw("EventId " + std::to_string(i) + " -t 1 -paraList {\"pad\":\"" + pad + "\"}");
    // A fatal failure inside writeRaw returns from writeRaw alone; without this check the loop
    // would go on and repeat it up to 3000 times.
    if (HasFatalFailure()) break;
  }
  const std::string last = "EventId " + std::to_string(kRecords - 1);
  {
    // Opened without blocking, so that a missing record shows as EAGAIN instead of hanging the
    // test. The device lets a thread open it for reading only with CAP_SYSLOG in its effective
    // set.
    const int reader = open(kDevicePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    // The seek puts the reader behind what the ring holds so far. The read below must then return
    // the record written next, and not the oldest one held.
    ASSERT_NE(lseek(reader, 0, SEEK_END), -1) << std::strerror(errno);
    writeRaw("after");
    std::string buffer(4096, '\0');
    const ssize_t got = read(reader, buffer.data(), buffer.size());
    close(reader);
    // One read returns one record: its 40-byte header and the five bytes of "after".
    EXPECT_EQ(got, 40 + 5) << std::strerror(errno);
  }
  const ToolResult stopped = zoevd.finish(SIGTERM);
  // The reading end stays open until zoevd is gone. Closed earlier, it would leave the pipe
  // without a reader, and zoevd's writes would fail with EPIPE instead of stalling.
  close(held);
  EXPECT_EQ(stopped.status, 0);
  // The total of 3001 is the 3000 records of the loop and "after". How many went unprinted depends
  // on the pipe's capacity and on timing, so the pattern asks just for a number above zero.
  // kServingLine is read as part of the regular expression, so text added to it must also match
  // itself as a pattern.
  EXPECT_THAT(stopped.err,
              ::testing::MatchesRegex(std::string(kServingLine) +
                                      "zoevd: 3001 records, [1-9][0-9]* not printed\n"));
}

class ZoevdStops : public ZoevdTest, public ::testing::WithParamInterface<int> {};

// The first check makes sure that the path was empty, so that finding it empty at the end says
// something about zoevd's cleanup. The parameter is the signal that stops it.
TEST_P(ZoevdStops, UnmountsAndRemovesWhatItCreated) {
  expectNothingAtZoev();
  Zoevd zoevd({});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  // One mount is enough here: zoevd creates a regular file where nothing was and mounts on it,
  // with no covering file in between.
  EXPECT_EQ(mountsAt(kDevicePath), 1);

  const ToolResult stopped = zoevd.finish(GetParam());
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  expectNothingAtZoev();
}

INSTANTIATE_TEST_SUITE_P(Signals, ZoevdStops, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The suffix is the signal's short name, such as TERM for SIGTERM, in
                           // place of an index. Suffixes must be unique within the suite and hold
                           // only letters, digits and underscores.
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(ZoevdServe, NeverHidesAnExistingDeviceWithoutForce) {
  bindDevice("null");
  Zoevd zoevd({});
  // serving() comes first: it returns false once zoevd has given up, and finish() then collects
  // the status without sending a signal.
  EXPECT_FALSE(zoevd.serving());
  const ToolResult refused = zoevd.finish();
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("zoevd: /dev/zoev exists already"));
  EXPECT_THAT(refused.err, HasSubstr("--force"));
  expectNullBoundAtZoev();
  // The one mount is the null device from bindDevice; a refused start must add none.
  EXPECT_EQ(mountsAt(kDevicePath), 1);
}

// Force removes nothing from the path but stacks on top of it: the mounts go from one to three,
// and back to one when zoevd has taken its own two away.
TEST_F(ZoevdServe, ForceServesOverAnExistingDeviceUntilItStops) {
  bindDevice("null");
  Zoevd zoevd({"--force"});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  EXPECT_EQ(mountsAt(kDevicePath), 3);  // the device, the file covering it, zoevd
  const FixedClock clock(1700000000);
  EXPECT_GT(ZoEvent(3).report(), 0);

  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  // The record reached zoevd, not the device underneath, which is back as it was.
  EXPECT_EQ(stopped.out, "EventId 3 -t 1700000000 -paraList null\n");
  expectNullBoundAtZoev();
  EXPECT_EQ(mountsAt(kDevicePath), 1);
}

// Each fault as a caller meets it: the errno of its own open and write, and the library's
// result with its log line.
struct FaultCase {
  // Shown by PrintTo when a case fails. The suite below gives no name generator, so the test names
  // themselves carry an index.
  const char* name;
  const char* option;
  int openErrno;       // 0: the open succeeds
  ssize_t written;     // the write's result, when the open succeeds
  int writeErrno;      // with a written of -1
  int32_t reported;    // report()'s result; -1 for a failure
  const char* logged;  // "open", "write" or "success"
};

// GoogleTest finds this overload through the parameter's namespace, so it must stay in the same
// one as the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoevdFaults : public ZoevdTest, public ::testing::WithParamInterface<FaultCase> {};

// The fault is met twice: by a plain open and write here, which show the errno, and then by the
// library, which shows how it turns that answer into a result and a log line.
TEST_P(ZoevdFaults, CallerSeesTheFault) {
  const FaultCase& c = GetParam();
  Zoevd zoevd({c.option});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);
  const std::string line = "EventId 3 -t 1700000000 -paraList null";

  const int fd = open(kDevicePath, O_WRONLY | O_CLOEXEC);
  if (c.openErrno != 0) {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, c.openErrno) << std::strerror(errno);
  } else {
    ASSERT_GE(fd, 0) << std::strerror(errno);
    errno = 0;
    // The line is 38 bytes, so a short write of 10 really is short. The written field is the
    // result expected from write(2), including 0 for a write that takes nothing.
    EXPECT_EQ(write(fd, line.data(), line.size()), c.written);
    if (c.written < 0) {
      EXPECT_EQ(errno, c.writeErrno) << std::strerror(errno);
    }
    close(fd);
  }

  const ZoEvent event(3);
  LogCapture log;
  // The library hands on the device's count as it is: 10 or even 0 of 38 bytes is returned and
  // logged as a success, and just the failures give -1.
  EXPECT_EQ(event.report(), c.reported);
  const std::string outcome = c.logged;
  const LogLine last = outcome == "open"    ? error("report:open zoev fail, " + line)
                       : outcome == "write" ? error("report:" + line + " fail")
                                            : debug("report:" + line + " success");
  // The "flatten" line comes first even when the open is refused, because the record is built
  // before the device is opened.
  EXPECT_THAT(log.lines(), ElementsAre(debug("flatten " + line), last));
}

// Errnos are given both by name and by number: 30 is EROFS and 5 is EIO on Linux. In the rows with
// an openErrno the two write columns are not looked at, since no descriptor exists to write to.
INSTANTIATE_TEST_SUITE_P(
    Modes, ZoevdFaults,
    ::testing::Values(
        FaultCase{"RefuseOpenEACCES", "--refuse-open=EACCES", EACCES, 0, 0, -1, "open"},
        FaultCase{"RefuseOpen30", "--refuse-open=30", EROFS, 0, 0, -1, "open"},
        FaultCase{"FailWriteENOSPC", "--fail-write=ENOSPC", 0, -1, ENOSPC, -1, "write"},
        FaultCase{"FailWrite5", "--fail-write=5", 0, -1, EIO, -1, "write"},
        FaultCase{"ShortWrite10", "--short-write=10", 0, 10, 0, 10, "success"},
        FaultCase{"ShortWrite0", "--short-write=0", 0, 0, 0, 0, "success"}));

// The err text need only occur somewhere in stderr, so a case can quote the telling part of a
// message. The status must match exactly: 2 for a command line that makes no sense, 1 for a file
// that cannot be opened, and 125 for --namespace without its command.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoevdCommandLine : public ZoevdTest, public ::testing::WithParamInterface<CommandLineCase> {};

// Each case must end by itself, since runTool sends no signal. Empty stdout and an empty path
// together show that the refusal came before anything was served or left behind.
TEST_P(ZoevdCommandLine, RefusesWhatItCannotDoAndServesNothing) {
  const CommandLineCase& c = GetParam();
  std::vector<std::string> command = {kZoevd};
  command.insert(command.end(), c.args.begin(), c.args.end());
  const ToolResult result = runTool(command);
  EXPECT_EQ(result.status, c.status);
  EXPECT_THAT(result.err, HasSubstr(c.err));
  EXPECT_EQ(result.out, "");
  expectNothingAtZoev();
}

// Several cases sit one step past a limit. A ring of 64 KiB has a quarter of 16384 bytes, so 16385
// is refused; the default ring's quarter is 262144, which makes that ring 1 MiB. With 8192 KiB the
// quarter is 2097152 bytes, so 1044441 passes that rule and meets the separate limit of 1044440.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ZoevdCommandLine,
    ::testing::Values(
        CommandLineCase{"OpenEnosys", {"--refuse-open=ENOSYS"}, 2, "FUSE takes ENOSYS"},
        CommandLineCase{"UnknownName", {"--refuse-open=EBOGUS"}, 2, "'EBOGUS' names no errno"},
        CommandLineCase{"ErrnoZero", {"--fail-write=0"}, 2, "'0' names no errno"},
        CommandLineCase{"UnassignedErrno", {"--fail-write=41"}, 2, "'41' names no errno"},
        CommandLineCase{"KernelOnlyErrno", {"--fail-write=512"}, 2, "'512' names no errno"},
        CommandLineCase{"NegativeCount", {"--short-write=-1"}, 2, "is no count of bytes"},
        CommandLineCase{"CountNotANumber", {"--short-write=ten"}, 2, "is no count of bytes"},
        CommandLineCase{"FailAndShort",
                        {"--fail-write=EIO", "--short-write=3"},
                        2,
                        "--fail-write and --short-write exclude each other"},
        CommandLineCase{"UnknownOption", {"--bogus"}, 2, "unknown option --bogus"},
        CommandLineCase{"MissingValue", {"--output"}, 2, "option --output needs a value"},
        CommandLineCase{"CommandWithoutNamespace",
                        {"true"},
                        2,
                        "unexpected argument 'true' (a COMMAND runs only with --namespace)"},
        CommandLineCase{
            "NamespaceWithoutCommand", {"--namespace"}, 125, "--namespace needs a COMMAND"},
        CommandLineCase{"OutputCannotBeOpened",
                        {"--output", "/nonexistent/records"},
                        1,
                        "cannot open /nonexistent/records"},
        CommandLineCase{"BufferUnderAPage",
                        {"--buffer-kib", "3"},
                        2,
                        "--buffer-kib: '3' is no size from 4 to 65536 KiB"},
        CommandLineCase{"BufferOver64Mib", {"--buffer-kib", "65537"}, 2, "'65537' is no size from"},
        CommandLineCase{"MaxRecordOfNothing", {"--max-record", "0"}, 2, "--max-record: '0' is no"},
        CommandLineCase{"MaxRecordOverAQuarter",
                        {"--buffer-kib", "64", "--max-record", "16385"},
                        2,
                        "--max-record: 16385 is over a quarter of the ring (16384 bytes"},
        CommandLineCase{"GivenMaxRecordOverAQuarterOfTheDefaultRing",
                        {"--max-record", "262145"},
                        2,
                        "--max-record: 262145 is over a quarter of the ring (262144 bytes"},
        CommandLineCase{"MaxRecordOverWhatFuseBringsWhole",
                        {"--buffer-kib", "8192", "--max-record", "1044441"},
                        2,
                        "--max-record: 1044441 is over 1044440"}));

// No fixture is needed for the help or the version, since neither touches /dev/zoev.
TEST(ZoevdHelp, ExplainsOptionsAndExitStatus) {
  const ToolResult help = runTool({kZoevd, "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--json", "--output FILE", "--refuse-open=ERRNO", "--fail-write=ERRNO",
                             "--short-write=N", "--force", "--namespace", "Exit status"}) {
    EXPECT_THAT(help.out, HasSubstr(option));
  }
}

TEST(ZoevdVersion, IsSaidAndNothingIsServed) {
  const ToolResult result = runTool({kZoevd, "--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "zoevd 1.0.0\n");
  EXPECT_EQ(result.err, "");
}

// The record of report `seq` of thread `thread` in the load and kill runs.
std::string loadRecord(int thread, int seq, const std::string& pad) {
  // This must equal the library's output byte for byte, so the keys stand in sorted order, not in
  // the order loadEvent puts them. Thread 2, report 5 and pad "p" give EventId 1002 -t 1700000000
  // -paraList {"pad":"p","seq":5,"thread":2}. The timestamp is fixed, so callers need a FixedClock
  // of 1700000000.
  return "EventId " + std::to_string(1000 + thread) + R"( -t 1700000000 -paraList {"pad":")" + pad +
         R"(","seq":)" + std::to_string(seq) + R"(,"thread":)" + std::to_string(thread) + "}";
}

// The counterpart of loadRecord: a change to the id or to a parameter here must be made there too.
// Thread and seq together make each record of a run unique.
ZoEvent loadEvent(int thread, int seq, const std::string& pad) {
  ZoEvent event(static_cast<uint32_t>(1000 + thread));
  event.putInt("thread", thread).putInt("seq", seq).putString("pad", pad);
  return event;
}

TEST_F(ZoevdTest, ZoevdTakesEightThreadsOfFiveHundredEachWholeOnce) {
  constexpr int kThreads = 8;
  constexpr int kEvents = 500;
  const ScratchDir scratch;
  Zoevd zoevd({"--output", scratch.file("records")});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);

  // Sized in full before the threads start: each writes only to its own row and nothing is
  // reallocated, so no lock is needed. The rows are read after the join.
  std::vector<std::vector<int32_t>> results(kThreads, std::vector<int32_t>(kEvents));
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes t while the threads are
    // already running.
    threads.emplace_back([t, &results] {
      // Records of different lengths, so that a torn or merged one cannot pass for another.
      const std::string pad(static_cast<size_t>(20 + 13 * t), static_cast<char>('a' + t));
      for (int i = 0; i < kEvents; ++i) results[t][i] = loadEvent(t, i, pad).report();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // zoevd must have exited before its file is read, or the last lines could still be missing from
  // it.
  ASSERT_EQ(zoevd.finish(SIGTERM).status, 0);

  // Maps each record that was sent to the number of times it came back, starting from 0. With 8
  // threads of 500 reports it holds 4000 keys.
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    const std::string pad(static_cast<size_t>(20 + 13 * t), static_cast<char>('a' + t));
    for (int i = 0; i < kEvents; ++i) {
      const std::string record = loadRecord(t, i, pad);
      EXPECT_EQ(results[t][i], static_cast<int32_t>(record.size()));
      expected[record] = 0;
    }
  }
  // zoevd prints one line per write the device served.
  const std::vector<std::string> received = linesOf(readFile(scratch.file("records")));
  EXPECT_EQ(received.size(), static_cast<size_t>(kThreads * kEvents));
  // Unknown lines are counted and reported once, so that a badly torn run does not bury the result
  // under thousands of messages.
  size_t strangers = 0;
  for (const std::string& line : received) {
    const auto found = expected.find(line);
    if (found == expected.end()) {
      ++strangers;
    } else {
      ++found->second;
    }
  }
  EXPECT_EQ(strangers, 0u) << "torn or unknown records";
  // The total alone would not notice one record lost and another doubled. A count of 0 is a loss,
  // a count of 2 a repeat.
  for (const auto& [record, count] : expected) {
    EXPECT_EQ(count, 1) << record;
  }
}

// SIGKILL gives zoevd no chance to unmount, so the path stays in place with nobody behind it.
// Every report must then end in -1 with its own ERROR line, neither hanging nor failing silently.
TEST_F(ZoevdTest, ZoevdKilledMidRunLeavesReportsMinusOneWithTheErrorLine) {
  constexpr int kThreads = 8;
  constexpr int kSuccessesBeforeKill = 200;
  constexpr int kReportsAfterKill = 50;
  // Bounds the run should zoevd never get killed.
  constexpr int kMostReports = 100000;
  Zoevd zoevd({"--output", "/dev/null"});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const FixedClock clock(1700000000);
  LogCapture log;

  struct Outcome {
    std::string record;
    int32_t result;
    bool afterKill;  // begun once zoevd was gone
  };
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::atomic<int> successes{0};
  // Falls as threads finish. The wait before the kill also ends when one finishes early, so too
  // few successes make the test fail instead of spinning forever.
  std::atomic<int> running{kThreads};
  std::atomic<bool> killed{false};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string pad = "p";
      for (int i = 0, after = 0; after < kReportsAfterKill && i < kMostReports; ++i) {
        // Read before the report begins: true means that zoevd was already gone and the report
        // must fail. A report begun earlier may still fail while the kill is under way, so it is
        // marked false and either result is accepted.
        const bool dead = killed.load();
        const int32_t result = loadEvent(t, i, pad).report();
        outcomes[t].push_back({loadRecord(t, i, pad), result, dead});
        if (result > 0) ++successes;
        if (dead) ++after;
      }
      --running;
    });
  }
  while (successes.load() < kSuccessesBeforeKill && running.load() == kThreads) {
    std::this_thread::yield();
  }
  EXPECT_GE(successes.load(), kSuccessesBeforeKill) << "the kill came before the run";
  // finish() returns once zoevd is reaped, which is after the kernel closed its FUSE device.
  EXPECT_EQ(zoevd.finish(SIGKILL).status, 128 + SIGKILL);
  // Set only after finish() has returned. Set before the kill, it would mark reports as begun
  // after it that zoevd could still have answered.
  killed = true;
  for (std::thread& thread : threads) thread.join();

  // Each failed report below takes out exactly one line. Since records are unique, a second ERROR
  // line for the same report would remain and fail the last check.
  std::multiset<std::string> errors;
  for (const LogLine& line : log.lines()) {
    if (line.priority == ANDROID_LOG_ERROR) errors.insert(line.message);
  }
  size_t failures = 0;
  for (const std::vector<Outcome>& thread : outcomes) {
    for (const Outcome& outcome : thread) {
      if (outcome.afterKill) {
        EXPECT_EQ(outcome.result, -1) << outcome.record;
      }
      // A report that did not fail must have been taken whole, even when it raced with the kill.
      if (outcome.result != -1) {
        EXPECT_EQ(outcome.result, static_cast<int32_t>(outcome.record.size()));
        continue;
      }
      ++failures;
      // A write caught in flight fails; every report after that finds the device gone.
      auto found = errors.find("report:open zoev fail, " + outcome.record);
      // The write form is accepted just for reports begun before the kill was known: one begun
      // later must already fail at its open.
      if (found == errors.end() && !outcome.afterKill) {
        found = errors.find("report:" + outcome.record + " fail");
      }
      if (found == errors.end()) {
        ADD_FAILURE() << "no ERROR line for " << outcome.record;
      } else {
        errors.erase(found);
      }
    }
  }
  // Each of the 8 threads goes on until it has made 50 reports after the kill, so at least 400
  // must have failed.
  EXPECT_GE(failures, static_cast<size_t>(kThreads * kReportsAfterKill));
  EXPECT_TRUE(errors.empty()) << errors.size() << " ERROR lines without a failed report";
}

using ZoevdNamespace = ZoevdTest;

TEST_F(ZoevdNamespace, ServesCommandInsideAndLeavesTheDevOutsideAsItWas) {
  bindDevice("null");
  // The whole mount table is kept and compared at the end, so a mount that leaked out of the inner
  // namespace would show wherever it was made.
  const std::string mountsBefore = readFile("/proc/self/mountinfo");
  const ScratchDir scratch;
  const ToolResult result = runTool(
      {kZoevd, "--namespace", "--output", scratch.file("records"), "--", kVantrelSend, "5", "a=b"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Inside, /dev/zoev was zoevd's: the record arrived there and not in the null device.
  const std::vector<std::string> records = linesOf(readFile(scratch.file("records")));
  ASSERT_EQ(records.size(), 1u);
  // No FixedClock is in force here, so the real timestamp in front is left out of the comparison.
  EXPECT_THAT(records[0], HasSubstr(R"( -paraList {"a":"b"})"));
  // The command's own stdout comes through: the length of its record and a newline, with no record
  // of zoevd's mixed in.
  EXPECT_EQ(result.out, std::to_string(records[0].size()) + "\n");
  expectNullBoundAtZoev();
  EXPECT_EQ(readFile("/proc/self/mountinfo"), mountsBefore);
}

TEST_F(ZoevdNamespace, CommandSeesTheDevItWasStartedFromAndZoev) {
  // This process's private /dev holds null, full and fuse; give it a symlink and a directory
  // with a mount of its own, as a machine's /dev has (stdout, pts, shm).
  ASSERT_EQ(symlink("/proc/self/fd/1", "/dev/stdout"), 0) << std::strerror(errno);
  ASSERT_EQ(mkdir("/dev/sub", 0755), 0) << std::strerror(errno);
  ASSERT_EQ(mount("tmpfs", "/dev/sub", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
  {
    const int fd = open("/dev/sub/marker", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(fd, "mounted\n", 8), 8);
    close(fd);
  }
  // The steps are joined by &&, so one that fails stops the rest and shows in the exit status.
  // Inside, /dev/zoev is a regular file, as the root of the FUSE mount, while /dev/null must still
  // be a character device.
  const std::string look =
      "ls -A /dev && cat /dev/sub/marker && test -c /dev/null && test -f /dev/zoev && "
      "readlink /dev/stdout";
  const ToolResult result = runTool({kZoevd, "--namespace", "--", "sh", "-c", look});
  EXPECT_EQ(result.status, 0) << result.err;
  // The listing must be exact: the five entries from outside and zoev, with no helper file
  // visible. readlink shows that the symlink was carried over as a link and not resolved.
  EXPECT_EQ(result.out, "full\nfuse\nnull\nstdout\nsub\nzoev\nmounted\n/proc/self/fd/1\n");
}

struct StatusCase {
  const char* name;
  std::vector<std::string> command;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoevdNamespaceStatus : public ZoevdTest, public ::testing::WithParamInterface<StatusCase> {};

// The path is checked outside the namespace after the command has ended, however it ended: nothing
// served inside may be left here.
TEST_P(ZoevdNamespaceStatus, IsTheCommands) {
  std::vector<std::string> command = {kZoevd, "--namespace", "--"};
  command.insert(command.end(), GetParam().command.begin(), GetParam().command.end());
  const ToolResult result = runTool(command);
  EXPECT_EQ(result.status, GetParam().status) << result.err;
  expectNothingAtZoev();
}

// The statuses follow the shell's convention: 127 for a command that is not found, 126 for one
// that exists but cannot be executed, and 128 plus the number for a death by signal, so 143 for
// SIGTERM. In the shell $$ is its own pid, so it kills itself.
INSTANTIATE_TEST_SUITE_P(
    Commands, ZoevdNamespaceStatus,
    ::testing::Values(StatusCase{"Exit0", {"true"}, 0},
                      StatusCase{"Exit7", {"sh", "-c", "exit 7"}, 7},
                      StatusCase{"KilledBySigterm", {"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
                      StatusCase{"NotFound", {"/nonexistent/command"}, 127},
                      StatusCase{"NotExecutable", {"/proc/self/mountinfo"}, 126}));

// The signal mask and dispositions of /proc/PID/status: hexadecimal sets, bit n-1 for signal n.
unsigned long long signalSet(const std::string& status, const std::string& field) {
  // The 2 skips the colon and the tab, and the conversion stops at the end of the line. A missing
  // field gives a set with every bit on, so that a check for a cleared bit fails instead of
  // passing on no data.
  const size_t at = status.find(field + ":\t");
  return at == std::string::npos ? ~0ULL
                                 : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
}

// SIGTERM is 15, so its bit is 1 << 14, or 0x4000. The 64-bit constant is needed because Linux
// signal numbers go up to 64.
constexpr unsigned long long bit(int signal) {
  return 1ULL << (signal - 1);
}

// grep reads its own status, so the sets shown are those the command started with. A blocked mask
// and ignored signals survive an exec, so zoevd has to restore them before it starts the command.
TEST_F(ZoevdNamespace, CommandStartsWithoutTheSignalsZoevdBlocksOrIgnores) {
  // zoevd blocks these for its own waiting and ignores SIGPIPE; COMMAND gets neither.
  const ToolResult result =
      runTool({kZoevd, "--namespace", "--", "grep", "^Sig", "/proc/self/status"});
  ASSERT_EQ(result.status, 0) << result.err;
  const unsigned long long blocked = signalSet(result.out, "SigBlk");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    EXPECT_EQ(blocked & bit(signal), 0U) << strsignal(signal) << " blocked:\n" << result.out;
  }
  EXPECT_EQ(signalSet(result.out, "SigIgn") & bit(SIGPIPE), 0U) << result.out;
}

TEST_F(ZoevdNamespace, PassesSigtermOnToTheCommand) {
  // "ready" is written after the trap is set, and the test waits for it: a SIGTERM sent sooner
  // could kill the shell first. A shell runs its trap once the current command ends, so the short
  // sleeps keep the wait brief.
  ToolProcess zoevd({kZoevd, "--namespace", "--", "sh", "-c",
                     "trap 'exit 42' TERM; echo ready >&2; while :; do sleep 0.05; done"});
  ASSERT_TRUE(zoevd.awaitErr("ready\n")) << zoevd.finish().err;
  // 42 can come only from the trap, so it shows both that the signal reached the command and that
  // zoevd waited for its status.
  EXPECT_EQ(zoevd.finish(SIGTERM).status, 42);
  expectNothingAtZoev();
}

}  // namespace
}  // namespace vantrel_test
