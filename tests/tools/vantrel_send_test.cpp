// vantrel-send as a user runs it: under `zoevd --namespace`, the record that reaches the device
// checked byte for byte, refusals seen before anything is written, and each of zoevd's faults
// seen by the caller as its documented result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "testbench/DeviceSandbox.h"
#include "vantrel/ZoEvent.h"

namespace vantrel_test {
namespace {

using ::testing::HasSubstr;

// No --schema is passed to zoevd here, so it adds no closing count. For a plain successful send
// the tests can therefore expect standard error to be empty.
struct SentEvent {
  ToolResult send;       // what vantrel-send did
  std::string received;  // what zoevd printed, one record per line
  uint32_t before = 0;   // the clock's seconds around the run, for the record's timestamp
  uint32_t after = 0;
};

// Runs `vantrel-send ARGS` in `zoevd --namespace ZOEVD_OPTIONS`, the records going to a file.
SentEvent sendUnderZoevd(const std::vector<std::string>& args,
                         const std::vector<std::string>& zoevdOptions = {}) {
  // A directory for each call keeps the records of one run apart from those of the next, which
  // matters where one test sends several times.
  const ScratchDir scratch;
  std::vector<std::string> command = {kZoevd, "--output", scratch.file("records")};
  // These must go in before "--", since whatever follows it belongs to the command that zoevd
  // starts.
  command.insert(command.end(), zoevdOptions.begin(), zoevdOptions.end());
  command.insert(command.end(), {"--namespace", "--", kVantrelSend});
  command.insert(command.end(), args.begin(), args.end());
  SentEvent sent;
  // Both readings use the library's own clock in whole seconds. The record's second must lie
  // between them, ends included: a run within one second gives before, timestamp and after the
  // same value.
  sent.before = android::ZoEvent::getNowSeconds();
  sent.send = runTool(command);
  sent.after = android::ZoEvent::getNowSeconds();
  sent.received = readFile(scratch.file("records"));
  return sent;
}

// The record line of event `id` with `list` as `text` holds it, its timestamp taken from there
// and checked against the clock around the run; "" if `text` holds no such line.
std::string recordIn(const std::string& text, const std::string& id, const std::string& list,
                     const SentEvent& sent) {
  const std::string head = "EventId " + id + " -t ";
  // Searched anywhere in the text and not only at its start, because the text may be standard
  // error, where the record stands inside a log line such as "report:open zoev fail, EventId 9
  // ...".
  const size_t at = text.find(head);
  // Returning here keeps stoull from being given text that is no timestamp. Callers stop on ""
  // with ASSERT_NE.
  if (at == std::string::npos) return "";
  const std::string seconds =
      text.substr(at + head.size(), text.find(' ', at + head.size()) - at - head.size());
  // stoull throws if no digit is found, which gtest reports as a failure of the test. The 64-bit
  // type keeps a value too large for the clock from being cut down into the allowed range.
  const uint64_t timestamp = std::stoull(seconds);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns a string.
  EXPECT_GE(timestamp, sent.before);
  EXPECT_LE(timestamp, sent.after);
  // Only the seconds come from the text; the rest is built from what the caller expects. A wrong
  // list is therefore not noticed here but when the caller compares this line with what arrived.
  return head + seconds + " -paraList " + list;
}

struct ReportCase {
  const char* name;
  std::vector<std::string> args;
  // The id as the record shows it, in unsigned decimal: the argument -1 becomes 4294967295, which
  // is 2^32 - 1.
  const char* id;
  // Keys are sorted and spaces between tokens dropped, for JSON text as for pairs; spaces inside a
  // string stay.
  std::string list;
};

// Gives gtest the case's name to print in place of the struct's bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

class VantrelSendReports : public ZoevdTest, public ::testing::WithParamInterface<ReportCase> {};

// The record is rebuilt from the case and the timestamp found, then compared with the whole file,
// so a second record or a stray byte fails as well.
TEST_P(VantrelSendReports, OneRecordByteForByteAndItsLength) {
  const ReportCase& c = GetParam();
  const SentEvent sent = sendUnderZoevd(c.args);
  EXPECT_EQ(sent.send.status, 0) << sent.send.err;
  EXPECT_EQ(sent.send.err, "");
  const std::string record = recordIn(sent.received, c.id, c.list, sent);
  // Stops here, since with an empty record the comparisons below would only add misleading
  // failures.
  ASSERT_NE(record, "") << sent.received;
  // Nothing before or after it: one write, without a terminator of its own.
  EXPECT_EQ(sent.received, record + "\n");
  // The printed number is the record's own length; the newline in received is zoevd's and does not
  // count.
  EXPECT_EQ(sent.send.out, std::to_string(record.size()) + "\n");
}

// A pair is split at its first =, so expr=a=b has the value a=b, and a:b=c has the key a:b because
// := needs both signs together. One element can set the type of its array: 5000000000 makes longs
// of both, 1.5 turns 2 into 2.0. A float keeps two decimals, 3.14159 becoming 3.14. A true of its
// own is stored as 1 but stays true inside an object, and the empty array leaves no key. The last
// case is cut to 32 key and 128 value characters.
INSTANTIATE_TEST_SUITE_P(
    Forms, VantrelSendReports,
    ::testing::Values(
        ReportCase{"JsonText",
                   {"12", R"({ "b" : [1, 2],  "a" : "x y" })"},
                   "12",
                   R"({"a":"x y","b":[1,2]})"},
        ReportCase{"EmptyObject", {"5", "{}"}, "5", "{}"},
        ReportCase{"NoParametersAndIdMinusOne", {"-1"}, "4294967295", "null"},
        ReportCase{"HighestId", {"4294967295", R"({"a":1})"}, "4294967295", R"({"a":1})"},
        ReportCase{"PlainStrings",
                   {"7", "name=abc", "expr=a=b", "a:b=c", "empty=", "json={}"},
                   "7",
                   R"({"a:b":"c","empty":"","expr":"a=b","json":"{}","name":"abc"})"},
        ReportCase{"Scalars",
                   {"7", "count:=5", "low:=-2147483648", "big:=5000000000", "pi:=3.14159",
                    "whole:=2.0", "on:=true", "off:=false", R"(quoted:="x=1")"},
                   "7",
                   R"({"big":5000000000,"count":5,"low":-2147483648,"off":0,"on":1,"pi":3.14,)"
                   R"("quoted":"x=1","whole":2.0})"},
        ReportCase{"Arrays",
                   {"7", "ints:=[1,2,3]", "longs:=[1,5000000000]", "reals:=[1.5,2]",
                    R"(words:=["x","y"])", "none:=[]"},
                   "7",
                   R"({"ints":[1,2,3],"longs":[1,5000000000],"reals":[1.5,2.0],)"
                   R"("words":["x","y"]})"},
        ReportCase{"Objects",
                   {"7", R"(nested:={"k":"v","n":[1,{"d":true}]})", R"(objs:=[{"a":1},{"b":2.5}])"},
                   "7",
                   R"({"nested":{"k":"v","n":[1,{"d":true}]},"objs":[{"a":1},{"b":2.5}]})"},
        ReportCase{"LibraryLimitsApply",
                   {"7", std::string(40, 'k') + "=" + std::string(200, 'v')},
                   "7",
                   "{\"" + std::string(32, 'k') + "\":\"" + std::string(128, 'v') + "\"}"}));

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  // Fragments and not whole lines, because the library's log lines may stand on standard error
  // beside those of vantrel-send.
  std::vector<std::string> errs;  // each somewhere on standard error
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class VantrelSendRefuses : public ZoevdTest, public ::testing::WithParamInterface<RefusedCase> {};

// Both outputs are checked: an empty standard output shows that no length was reported, an empty
// received that no record reached the device.
TEST_P(VantrelSendRefuses, ExitsOneSayingWhyAndWritesNothing) {
  const RefusedCase& c = GetParam();
  const SentEvent sent = sendUnderZoevd(c.args);
  EXPECT_EQ(sent.send.status, 1);
  EXPECT_EQ(sent.send.out, "");
  EXPECT_EQ(sent.received, "");
  for (const std::string& err : c.errs) EXPECT_THAT(sent.send.err, HasSubstr(err));
}

// The numbers lie just past a limit: 4294967296 and -2147483649 are one beyond the accepted ids,
// -9223372036854775809 is one below a 64-bit integer, and 1e39 exceeds the largest float, about
// 3.4e38. In NestedBeyond64Bits the quoted digits are a string; the bare number in the array is
// the integer that does not fit. The columns in the JSON errors count from the start of the value,
// not of the argument: in x:=1 2 the second number is at column 3.
INSTANTIATE_TEST_SUITE_P(
    Inputs, VantrelSendRefuses,
    ::testing::Values(
        // Refused by the library, which says so through the host logger.
        RefusedCase{"TextNoObject",
                    {"12", "[1,2]"},
                    {"json invalid, [1,2]", "event invalid [1,2]",
                     "vantrel-send: event 12: the library refused the text: json invalid, [1,2]"}},
        RefusedCase{"TextEmpty", {"12", ""}, {"convert  to json fail, ", "event invalid \n"}},
        RefusedCase{"TextMalformed",
                    {"12", R"({"a":)"},
                    {R"(convert {"a": to json fail, )", R"(event invalid {"a":)"}},
        // Refused by vantrel-send, before the library sees anything.
        RefusedCase{"Null", {"12", "x:=null"}, {"'x:=null': no setter stores null"}},
        RefusedCase{"BooleanArray", {"12", "x:=[true,false]"}, {"an array must hold"}},
        RefusedCase{"MixedArray", {"12", R"(x:=[1,"a"])"}, {"an array must hold"}},
        RefusedCase{"ArrayOfArrays", {"12", "x:=[[1]]"}, {"an array must hold"}},
        // jsoncpp reads 2^64 - 1 as unsigned and larger integers as reals: the text decides.
        RefusedCase{"UnsignedBeyondLong",
                    {"12", "x:=18446744073709551615"},
                    {"'x:=18446744073709551615': the integer does not fit 64 bits (putLong takes "
                     "-9223372036854775808 to 9223372036854775807)"}},
        RefusedCase{"IntegerBeyond64Bits",
                    {"12", "x:=18446744073709551616"},
                    {"'x:=18446744073709551616': the integer does not fit 64 bits"}},
        RefusedCase{"IntegerBelow64Bits",
                    {"12", "x:=-9223372036854775809"},
                    {"'x:=-9223372036854775809': the integer does not fit 64 bits"}},
        RefusedCase{"ElementBeyond64Bits",
                    {"12", "x:=[1,18446744073709551615]"},
                    {"an element: the integer does not fit 64 bits"}},
        RefusedCase{"RealElementBeyond64Bits",
                    {"12", "x:=[1.5,100000000000000000000]"},
                    {"an element: the integer does not fit 64 bits"}},
        RefusedCase{"NestedBeyond64Bits",
                    {"12", R"(x:={"a":"9999999999999999999","b":[-99999999999999999999]})"},
                    {"an element: the integer does not fit 64 bits"}},
        RefusedCase{"RealBeyondFloat", {"12", "x:=1e39"}, {"the real does not fit a float"}},
        RefusedCase{
            "ElementBeyondFloat", {"12", "x:=[0.5,1e39]"}, {"an element does not fit a float"}},
        RefusedCase{"ValueNotJson", {"12", R"(x:={"a":)"}, {"Line 1, Column 6: "}},
        RefusedCase{"ValueWithTrailingText", {"12", "x:=1 2"}, {"Line 1, Column 3: "}},
        RefusedCase{"EmptyKey", {"12", "=v"}, {"'=v': the key is empty"}},
        RefusedCase{"TextAmongPairs",
                    {"12", "a=1", "{}"},
                    {"JSON text must be the only argument after ID"}},
        RefusedCase{"IdNotANumber", {"abc", "{}"}, {"'abc' is no event id"}},
        RefusedCase{"IdBeyond32Bits", {"4294967296"}, {"'4294967296' is no event id"}},
        RefusedCase{"IdBelow32Bits", {"-2147483649"}, {"'-2147483649' is no event id"}},
        RefusedCase{"NoId", {}, {"an event ID is needed", "Try 'vantrel-send --help'."}}));

TEST_F(ZoevdTest, VantrelSendVerboseShowsTheLibrarysDebugLines) {
  // The option works before the id and after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v", "7", "a=b"}, std::vector<std::string>{"7", "-v", "a=b"},
        std::vector<std::string>{"7", "a=b", "--verbose"}}) {
    // Reads three elements, so each argument list above must have at least that many.
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    const SentEvent sent = sendUnderZoevd(args);
    EXPECT_EQ(sent.send.status, 0) << sent.send.err;
    const std::string record = recordIn(sent.received, "7", R"({"a":"b"})", sent);
    // Leaves the whole test, not just this round; the trace above tells which argument order was
    // running.
    ASSERT_NE(record, "");
    EXPECT_THAT(sent.send.err, HasSubstr("ZoEvent: this "));
    // The debug lines carry the complete record, timestamp included, so the one taken from the
    // device's output must appear in them unchanged.
    EXPECT_THAT(sent.send.err, HasSubstr("flatten " + record + "\n"));
    EXPECT_THAT(sent.send.err, HasSubstr("report:" + record + " success\n"));
    EXPECT_THAT(sent.send.err, HasSubstr("~ZoEvent: this "));
  }
}

// Needs no device, so it runs without zoevd. Only fragments are matched, which leaves the rest of
// the help free to be reworded.
TEST(VantrelSend, HelpExplainsBothFormsAndWhatIsRefused) {
  const ToolResult help = runTool({kVantrelSend, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("vantrel-send [-v] ID JSON"));
  EXPECT_THAT(help.out, HasSubstr("vantrel-send [-v] ID [KEY=STRING | KEY:=JSON]..."));
  EXPECT_THAT(help.out, HasSubstr("Refused before anything is reported"));
}

TEST(VantrelSend, VersionIsSaidBeforeOrAfterTheIdAndNothingIsReported) {
  // No device is served here: a report would fail with status 1.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{kVantrelSend, "--version"},
        std::vector<std::string>{kVantrelSend, "-v", "--version", "7"},
        std::vector<std::string>{kVantrelSend, "7", "--version"}}) {
    SCOPED_TRACE(command.back());
    const ToolResult result = runTool(command);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "vantrel-send 1.0.0\n");
  }
}

// What each fault of zoevd makes of a report, as the caller sees it.
struct FaultCase {
  const char* name;
  std::vector<std::string> zoevdOptions;
  // The exit status of vantrel-send, which zoevd passes on as its own. A short write is no
  // failure: ShortWrite and ZeroWrite both expect 0.
  int status;
  bool written;        // whether the write reached the device (and zoevd printed it)
  const char* error;   // the library's ERROR line, "open" or "write"; null for none
  // Read only when error is null; the failing cases print no count, so their 0 has no effect.
  int accepted;        // -1: the whole record
  const char* reason;  // what vantrel-send says, from errno
};

// Lets a failure message show the mode's name and not the struct's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class VantrelSendFaults : public ZoevdTest, public ::testing::WithParamInterface<FaultCase> {};

// One small event is sent under each fault. The fault changes what the caller is told, and only a
// refused open keeps the record from reaching the device: a failed write is still printed by
// zoevd.
TEST_P(VantrelSendFaults, CallerSeesTheDocumentedResult) {
  const FaultCase& c = GetParam();
  const SentEvent sent = sendUnderZoevd({"9", "k=v"}, c.zoevdOptions);
  EXPECT_EQ(sent.send.status, c.status) << sent.send.err;
  // When the open is refused nothing reaches the device, so the record, with its timestamp, has to
  // be taken from the library's error line.
  const std::string text = c.written ? sent.received : sent.send.err;
  const std::string record = recordIn(text, "9", R"({"k":"v"})", sent);
  ASSERT_NE(record, "") << text;
  EXPECT_EQ(sent.received, c.written ? record + "\n" : "");
  if (c.error == nullptr) {
    EXPECT_EQ(sent.send.err, "");
    // With --short-write=10 the caller prints 10 although received holds the full record; -1
    // stands for the record's length, which is known only now.
    const size_t accepted = c.accepted < 0 ? record.size() : static_cast<size_t>(c.accepted);
    EXPECT_EQ(sent.send.out, std::to_string(accepted) + "\n");
    // The return is needed: error and reason are null in these cases, and the code below would
    // build strings from them.
    return;
  }
  EXPECT_EQ(sent.send.out, "");
  // The two failures are worded differently: a refused open puts the record after its message, a
  // failed write puts it between "report:" and " fail".
  const std::string line = std::string(c.error) == "open" ? "report:open zoev fail, " + record
                                                          : "report:" + record + " fail";
  EXPECT_THAT(sent.send.err, HasSubstr(line + "\n"));
  EXPECT_THAT(sent.send.err, HasSubstr(std::string("vantrel-send: event 9: ") + c.reason + "\n"));
}

// An errno may be given by name or by number. EACCES and 13 are the same error on Linux and expect
// the same text, while 28 is ENOSPC, so it expects another reason than EIO. A short write of
// 100000 exceeds the record, so the count stays at the record's length.
INSTANTIATE_TEST_SUITE_P(
    Modes, VantrelSendFaults,
    ::testing::Values(FaultCase{"NoFault", {}, 0, true, nullptr, -1, nullptr},
                      FaultCase{"RefuseOpenByName",
                                {"--refuse-open=EACCES"},
                                1,
                                false,
                                "open",
                                0,
                                "cannot open /dev/zoev: Permission denied"},
                      FaultCase{"RefuseOpenByNumber",
                                {"--refuse-open=13"},
                                1,
                                false,
                                "open",
                                0,
                                "cannot open /dev/zoev: Permission denied"},
                      FaultCase{"FailWriteByName",
                                {"--fail-write=EIO"},
                                1,
                                true,
                                "write",
                                0,
                                "device refused the write: Input/output error"},
                      FaultCase{"FailWriteByNumber",
                                {"--fail-write=28"},
                                1,
                                true,
                                "write",
                                0,
                                "device refused the write: No space left on device"},
                      FaultCase{"ShortWrite", {"--short-write=10"}, 0, true, nullptr, 10, nullptr},
                      FaultCase{"ZeroWrite", {"--short-write=0"}, 0, true, nullptr, 0, nullptr},
                      FaultCase{"ShortWriteLongerThanTheRecord",
                                {"--short-write=100000"},
                                0,
                                true,
                                nullptr,
                                -1,
                                nullptr}));

}  // namespace
}  // namespace vantrel_test
