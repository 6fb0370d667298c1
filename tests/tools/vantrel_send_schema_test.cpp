// vantrel-send --schema as a user runs it, under `zoevd --namespace --schema`: the record that
// reaches the device byte for byte, each value stored through its declared type's setter, and
// every refusal said, one line per key, before anything is written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"
#include "testbench/DeviceSandbox.h"

namespace vantrel_test {
namespace {

using ::testing::HasSubstr;

// SCHEMA_DATA_DIR is a macro from the build; the std::string around it lets the file name be
// appended whatever form the literal has.
const std::string kRadio = std::string(SCHEMA_DATA_DIR) + "/radio_events.registry.json";
const std::string kPower = std::string(SCHEMA_DATA_DIR) + "/power_events.registry.json";

// Both programs write to the same standard error, so run.err holds vantrel-send's lines and, after
// them, zoevd's closing count. The tests compare that text whole.
struct Sent {
  ToolResult run;        // zoevd's and vantrel-send's, together
  std::string received;  // the records zoevd printed, as they came
};

// Runs `vantrel-send --schema RADIO --schema POWER ARGS` under a zoevd that checks what arrives
// against the same registries.
Sent sendDeclared(const std::vector<std::string>& args) {
  // The records go to a file of this run alone, so one case cannot see what another sent. The file
  // is read into the result before the directory's object goes out of scope.
  const ScratchDir scratch;
  // Whatever stands before "--" is for zoevd, the rest is the command it starts. That is why the
  // registries appear twice: the first pair lets zoevd judge the record, the second lets
  // vantrel-send choose the setters.
  std::vector<std::string> command = {kZoevd,
                                      "--schema",
                                      kRadio,
                                      "--schema",
                                      kPower,
                                      "--output",
                                      scratch.file("records"),
                                      "--namespace",
                                      "--",
                                      kVantrelSend,
                                      "--schema",
                                      kRadio,
                                      "--schema",
                                      kPower};
  // The case's arguments come last, so they may start with another option. UnreadableRegistry uses
  // this to add a third --schema before the event name.
  command.insert(command.end(), args.begin(), args.end());
  Sent sent;
  sent.run = runTool(command);
  // Read only after runTool has returned, when the sender has ended and its records have been
  // written.
  sent.received = readFile(scratch.file("records"));
  return sent;
}

// The parameter list of the one record in `received` if it is event `id`'s, else what it is.
std::string listOf(const std::string& received, const std::string& id) {
  // The space after the id makes the match exact: a record of 1300001 does not pass for event
  // 130000.
  const std::string head = "EventId " + id + " -t ";
  // The first occurrence is the one that ends the timestamp; the same words inside a string value
  // would come later and do no harm.
  const size_t list = received.find(" -paraList ");
  // rfind with position 0 only asks whether the text starts with head. That test must come first:
  // it already fails for an empty text, on which back() would be undefined. The last two tests
  // demand that the one newline is the final character, which rules out a second record.
  if (received.rfind(head, 0) != 0 || list == std::string::npos || received.back() != '\n' ||
      received.find('\n') != received.size() - 1) {
    // A failure is returned as text, not thrown. It equals no expected list, so the caller's
    // EXPECT_EQ fails and prints what arrived.
    return "not one record of " + id + ": " + received;
  }
  // If the timestamp is absent, " -paraList " begins with the space that ends head, so list is
  // head.size() - 1. The count then wraps to npos, substr takes the rest of the line, and its
  // leading '-' is caught by the digit test below.
  const std::string seconds = received.substr(head.size(), list - head.size());
  // Only the form of the timestamp is checked, since its value changes from run to run. Empty
  // needs its own test, because find_first_not_of finds nothing in an empty string either.
  if (seconds.empty() || seconds.find_first_not_of("0123456789") != std::string::npos) {
    return "no timestamp: " + received;
  }
  // 11 is the length of " -paraList ", and 12 adds the final newline. In "EventId 1300002 -t 5
  // -paraList null" plus newline, list is 20 and the size 36, so 36 - 20 - 12 = 4 characters
  // remain: null.
  return received.substr(list + 11, received.size() - list - 12);
}

// The required parameters of link_changed, right, so that a case shows what it is about.
std::vector<std::string> link(const std::vector<std::string>& more) {
  // A key given here must not appear again in more, unless the case is about that, as GivenTwice
  // is with a second level.
  std::vector<std::string> args = {"link_changed", "state=up", "reason=r", "level=1", "roaming=0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct AcceptedCase {
  const char* name;
  std::vector<std::string> args;
  const char* id;
  // The keys stand in sorted order without spaces, whatever the order of args: the first case
  // gives state first, yet level opens its list.
  std::string list;  // the record's parameter list, byte for byte
};

// gtest finds this overload by the argument's namespace and uses it in failure messages. Without
// it the struct would be shown as raw bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os) {
  *os << c.name;
}

// ZoevdTest already brings gtest's Test base, so only the parameter interface is added;
// TestWithParam would bring a second one.
class VantrelSendDeclared : public ZoevdTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(VantrelSendDeclared, StoresEachValueAsDeclaredAndZoevdFindsNoProblem) {
  const AcceptedCase& c = GetParam();
  const Sent sent = sendDeclared(c.args);
  EXPECT_EQ(sent.run.status, 0) << sent.run.err;
  EXPECT_EQ(listOf(sent.received, c.id), c.list);
  // vantrel-send prints the length of the record it wrote, while received also holds the newline
  // that zoevd puts after it, hence the 1 taken off.
  EXPECT_EQ(sent.run.out, std::to_string(sent.received.size() - 1) + "\n");
  // Compared whole, so a warning from vantrel-send fails the case just as a problem found by zoevd
  // does.
  EXPECT_EQ(sent.run.err, "zoevd: 1 record, 0 with problems (0 problems)\n");
}

// The values sit at the edges of their types: -32768 and 32767 are both ends of a short, and
// 5000000000 needs more than 32 bits. With := the value is JSON, so a string needs its quotes;
// with = the declaration decides, so reason=007 stays text while samples=[1,2] is read as an
// array.
INSTANTIATE_TEST_SUITE_P(
    Forms, VantrelSendDeclared,
    ::testing::Values(
        // A digit string stays a string, a whole number for a float goes through putFloat
        // (2.0), true for a bool through putBool (1), an enum's name is its value.
        AcceptedCase{"ScalarsTakeTheirDeclaredType",
                     {"link_changed", "state=up", "reason=007", "level=-32768", "roaming=true",
                      "quality=2", "tx_bytes=5000000000"},
                     "1300001",
                     R"({"level":-32768,"quality":2.0,"reason":"007","roaming":1,"state":1,)"
                     R"("tx_bytes":5000000000})"},
        AcceptedCase{"JsonForms",
                     {"link_changed", "state:=0", R"(reason:="a b")", "level:=32767",
                      "roaming:=false", "quality:=0.25"},
                     "1300001",
                     R"({"level":32767,"quality":0.25,"reason":"a b","roaming":0,"state":0})"},
        AcceptedCase{"BoolAsOneOrZero",
                     {"link_changed", "state=down", "reason=", "level=0", "roaming=1"},
                     "1300001",
                     R"({"level":0,"reason":"","roaming":1,"state":0})"},
        // Nested events by their own declarations: bools inside become 1 or 0.
        AcceptedCase{
            "NestedAndArrays",
            link({R"(serving={"id":7,"band":{"number":3,"shared":true},"strength":-90})",
                  R"(neighbours:=[{"id":1,"band":{"number":2}}])", "samples=[1,2]",
                  R"(names=["ab","é"])", "levels=[1,-2]", "totals=[9000000000]", "ratios=[0.5,1]"}),
            "1300001",
            std::string(R"({"level":1,"levels":[1,-2],"names":["ab","\u00e9"],)"
                        R"("neighbours":[{"band":{"number":2},"id":1}],)"
                        R"("ratios":[0.5,1.0],"reason":"r","roaming":0,"samples":[1,2],)"
                        R"("serving":{"band":{"number":3,"shared":1},"id":7,)"
                        R"("strength":-90},"state":1,"totals":[9000000000]})")},
        // A retired parameter goes through the setter that fits it, as without --schema, so
        // that an older record can be sent again.
        AcceptedCase{
            "RetiredParametersAreSentAsGiven",
            link({"old_state:=2", R"(serving={"id":1,"band":{"number":1},"old_label":"x"})"}),
            "1300001",
            R"({"level":1,"old_state":2,"reason":"r","roaming":0,)"
            R"("serving":{"band":{"number":1},"id":1,"old_label":"x"},"state":1})"},
        // What the library writes for a float that is no number.
        AcceptedCase{"NullForAFloatIsNoNumber", link({"quality=null", "ratios=[1,null]"}),
                     "1300001",
                     R"({"level":1,"quality":null,"ratios":[1.0,null],"reason":"r","roaming":0,)"
                     R"("state":1})"},
        AcceptedCase{"NoParameters", {"scan_done"}, "1300002", "null"},
        AcceptedCase{"FromTheSecondRegistry",
                     {"battery_overheat", "temp_mc=-40000"},
                     "1200101",
                     R"({"temp_mc":-40000})"}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) {
      // The name becomes part of the test's name, so it must be unique within the suite and made
      // of letters and digits.
      return std::string(info.param.name);
    });

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  // The order counts, and it is not that of the arguments: EmptyArray gives samples first but
  // expects neighbours first.
  std::vector<std::string> lines;  // standard error, without "vantrel-send: " and "Try ..."
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class VantrelSendDeclaredRefuses : public ZoevdTest,
                                   public ::testing::WithParamInterface<RefusedCase> {};

// All lines are joined into one expected text, so a missing, additional or reordered problem fails
// the case. The usage hint follows once, after the last problem, and zoevd's count closes the text
// because it outlives the command it runs.
TEST_P(VantrelSendDeclaredRefuses, EveryProblemOnALineOfItsOwnAndNothingSent) {
  const RefusedCase& c = GetParam();
  const Sent sent = sendDeclared(c.args);
  EXPECT_EQ(sent.run.status, 1);
  EXPECT_EQ(sent.run.out, "");
  EXPECT_EQ(sent.received, "");
  std::string expected;
  for (const std::string& line : c.lines) expected += "vantrel-send: " + line + "\n";
  expected += "Try 'vantrel-send --help'.\n";
  expected += "zoevd: 0 records, 0 with problems (0 problems)\n";
  EXPECT_EQ(sent.run.err, expected);
}

// Paths name the place of a problem, with a dot for a member and an index for an element. Limits
// count bytes: eight é of two bytes and one a make 17, over 16, though they are nine characters.
// In NotValidUtf8, 0xff occurs in no UTF-8 text and 0xc0 0x80 is an overlong form; both need an
// ordinary literal, since a raw one would keep the escapes as text.
INSTANTIATE_TEST_SUITE_P(
    Inputs, VantrelSendDeclaredRefuses,
    ::testing::Values(
        RefusedCase{"UnknownName", {"link_change"}, {"no event is declared as 'link_change'"}},
        RefusedCase{"NoName", {}, {"an event NAME is needed"}},
        RefusedCase{"RequiredMissing",
                    {"link_changed", "level=1"},
                    {"state: missing (a required int)", "reason: missing (a required string)",
                     "roaming: missing (a required bool)"}},
        RefusedCase{"Undeclared", link({"Level=1"}), {"Level: undeclared"}},
        RefusedCase{"RetiredWithoutASetter",
                    link({R"(serving={"id":1,"band":{"number":1},"old_label":null})"}),
                    {"serving.old_label: no setter stores null"}},
        // No record holds one (a vector setter given no element stores nothing): leave it out.
        RefusedCase{"EmptyArray",
                    link({"samples=[]", R"(neighbours:=[])"}),
                    {"neighbours: an empty array, which no setter writes",
                     "samples: an empty array, which no setter writes"}},
        RefusedCase{
            "NestedNullMissesItsRequiredMembers",
            link({"serving=null"}),
            {"serving.id: missing (a required long)", "serving.band: missing (a required band)"}},
        RefusedCase{"NotValidUtf8",
                    {"link_changed", "state=up", "reason=a\xff", "level=1", "roaming=0",
                     "names:=[\"\xc0\x80\"]"},
                    {"reason: not valid UTF-8", "names[0]: not valid UTF-8"}},
        RefusedCase{"WrongTypes",
                    {"link_changed", "state=sideways", "reason:=5", "level=abc", "roaming=yes",
                     "tx_bytes=1.5", "serving=[1]"},
                    {"state: int expected or the name of a value, found 'sideways'",
                     "level: short expected, found 'abc'",
                     "roaming: bool expected (true, false, 1 or 0), found 'yes'",
                     "reason: string expected, found an integer (5)",
                     "tx_bytes: long expected, found a real (1.5)",
                     "serving: cell expected, found an array"}},
        RefusedCase{"GivenTwice", link({"level=2"}), {"level: given twice"}},
        // 32768 would fit putInt: the declaration says short.
        RefusedCase{"OutsideTheRanges",
                    {"link_changed", "state=2", "reason=r", "level=32768", "roaming=0",
                     "samples=[2147483648]"},
                    {"state: 2 is no value of its enum (down=0, up=1)",
                     "level: 32768 outside short's range [-32768, 32767]",
                     "samples[0]: 2147483648 outside int's range [-2147483648, 2147483647]"}},
        // jsoncpp reads an integer beyond 64 bits as a real: the text says what it is.
        RefusedCase{"IntegersBeyond64Bits",
                    link({"tx_bytes=18446744073709551616", "samples=[1,-99999999999999999999]",
                          R"(serving:={"id":99999999999999999999})"}),
                    {"tx_bytes: the integer does not fit 64 bits",
                     "samples: an element: the integer does not fit 64 bits",
                     "serving: an element: the integer does not fit 64 bits"}},
        RefusedCase{
            "OverTheLimits",
            {"link_changed", "state=up", "reason=ééééééééa", "level=1", "roaming=0",
             R"(names=["a","b","c"])"},
            {"reason: 17 bytes, over its max_bytes 16", "names: 3 items, over its max_items 2"}},
        RefusedCase{"NestedPaths",
                    link({R"(serving={"id":"x","band":{"shared":2}})"}),
                    {R"(serving.id: long expected, found a string ("x"))",
                     "serving.band.number: missing (a required int)",
                     "serving.band.shared: 2 outside bool's 1 or 0"}},
        RefusedCase{"NullScalar",
                    link({"tx_bytes:=null"}),
                    {"tx_bytes: no setter of a long stores null (leave the key out)"}},
        RefusedCase{"NoJson",
                    link({"samples=[1,"}),
                    {"samples: no JSON (Line 1, Column 4: Syntax error: value, object or array "
                     "expected.)"}},
        RefusedCase{"NoPair", link({"quality"}), {"'quality' is no KEY=VALUE or KEY:=JSON pair"}},
        RefusedCase{"UnreadableRegistry",
                    {"--schema", "/nonexistent/r.json", "scan_done"},
                    {"--schema /nonexistent/r.json: cannot read it: No such file or directory"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Help sends no record, so the tool runs directly, without zoevd and without its fixture.
TEST(VantrelSendSchemaHelp, ExplainsTheDeclaredForm) {
  const ToolResult help = runTool({kVantrelSend, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("vantrel-send [-v] --schema REGISTRY... NAME"));
  EXPECT_THAT(help.out, HasSubstr("a short through putShort"));
}

}  // namespace
}  // namespace vantrel_test
