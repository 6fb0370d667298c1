// zoevd --schema as a collection service runs it: records written through the kernel to the
// /dev/zoev that zoevd serves in this test's namespace, each printed with its declared name and
// the problems it has against the registries in tests/tools/data.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ToolProcess.h"
#include "testbench/DeviceSandbox.h"

namespace vantrel_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// SCHEMA_DATA_DIR must reach the compiler as a string literal holding the directory of the
// registries. The cases below rely on what this registry declares: 1300001 is link_changed,
// 1300002 is scan_done and 1300005 is reserved, so a change to the fixture changes the expected
// problems and refusals.
const std::string kRadio = std::string(SCHEMA_DATA_DIR) + "/radio_events.registry.json";
// Supplies event 1200101, battery_overheat, so that a case can show a record being matched against
// the second of two loaded registries.
const std::string kPower = std::string(SCHEMA_DATA_DIR) + "/power_events.registry.json";

// Used on both sides of the comparison, for zoevd's printed line and for the list that was sent,
// so both go through the same number and escape handling. Bad JSON records a failure with the
// parser's errors and the text but does not stop the caller, which then works on whatever value
// came back.
Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << text;
  return value;
}

// One write to the device and what the --json output must say of it. The cases go out in table
// order and the printed lines are matched to them by index.
struct RecordCase {
  const char* name;
  std::string bytes;                  // the write, as it reaches the device
  // Null means that the output still carries "event", with JSON null as its value; the member is
  // never left out.
  const char* event;                  // the declared name; null for none
  // Compared in order, as zoevd lists them. That need not be the order in the record:
  // OverTheLimits sends "names" before "neighbours" yet expects its problems last, and
  // UndeclaredKeptAndNamed sends "zz" first yet expects it after the nested member.
  std::vector<std::string> problems;  // empty: the record gains no "problems"
};

// The list is spliced in as it stands, neither quoted nor checked, so a case can pass null or
// values of the wrong type.
std::string radio(const std::string& list) {
  return "EventId 1300001 -t 1700000000 -paraList " + list;
}

// A link_changed whose required parameters are right, with `more` members after them.
std::string link(const std::string& more) {
  // The comma goes in only when there is something to follow it: link("") ends in "roaming":0} and
  // link of "x":1 ends in "roaming":0,"x":1}. The four members here are the ones RequiredMissing
  // expects to be reported when absent.
  return radio(R"({"state":1,"reason":"r","level":1,"roaming":0)" +
               (more.empty() ? "" : "," + more) + "}");
}

const std::vector<RecordCase>& recordCases() {
  // Built on the first call and shared from then on, so the sending loop, the expected tally and
  // the index-by-index checks see the same cases in the same order. Limits count bytes: the label
  // "éééée" is four times two plus one, 9 against a max_bytes of 8.
  static const std::vector<RecordCase> cases = {
      {"EveryTypeAsTheLibraryWritesIt",
       link(R"("tx_bytes":5000000000,"quality":2.5,"serving":{"id":7,"band":{"number":3,)"
            R"("width_khz":200,"shared":1},"strength":-90,"label":"abcdefgh"},)"
            R"("neighbours":[{"id":1,"band":{"number":2}}],"samples":[1,2,3,4],)"
            R"("names":["abcd","é"],"levels":[-32768,32767],"totals":[-9223372036854775808],)"
            R"("ratios":[0.5,1,null])"),
       "link_changed",
       {}},
      {"NoParametersIsNull", "EventId 1300002 -t 1700000000 -paraList null", "scan_done", {}},
      {"FromTheSecondRegistry",
       R"(EventId 1200101 -t 1700000000 -paraList {"temp_mc":-5})",
       "battery_overheat",
       {}},
      {"NullForAFloat", link(R"("quality":null,"ratios":[null])"), "link_changed", {}},
      // A nested event with nothing set arrives as null: its required members are missing.
      {"NestedNullMissesItsRequiredMembers",
       link(R"("serving":null,"neighbours":[{"id":1,"band":null},null])"),
       "link_changed",
       {"serving.id: missing (a required long)", "serving.band: missing (a required band)",
        "neighbours[0].band.number: missing (a required int)",
        "neighbours[1].id: missing (a required long)",
        "neighbours[1].band: missing (a required band)"}},
      {"EmptyArray",
       link(R"("samples":[],"names":[])"),
       "link_changed",
       {"samples: an empty array, which no setter writes",
        "names: an empty array, which no setter writes"}},
      {"NotValidUtf8",
       link(R"("serving":{"id":1,"band":{"number":1},"label":"a)"
            "\xff"
            R"("},"names":[")"
            "\xed\xa0\x80"
            R"("])"),
       "link_changed",
       {"serving.label: not valid UTF-8", "names[0]: not valid UTF-8"}},
      // Older records carry parameters retired since: known, not a problem.
      {"RetiredParametersAreKnown",
       link(R"("old_state":0,"serving":{"id":1,"band":{"number":1},"old_label":"x"})"),
       "link_changed",
       {}},
      {"RequiredMissing",
       radio("{}"),
       "link_changed",
       {"state: missing (a required int)", "reason: missing (a required string)",
        "level: missing (a required short)", "roaming: missing (a required bool)"}},
      {"RequiredMissingFromNull",
       radio("null"),
       "link_changed",
       {"state: missing (a required int)", "reason: missing (a required string)",
        "level: missing (a required short)", "roaming: missing (a required bool)"}},
      {"WrongTypes",
       radio(R"({"state":"up","reason":5,"level":2.0,"roaming":true,"tx_bytes":"1",)"
             R"("quality":"x","serving":3,"samples":1})"),
       "link_changed",
       {R"(state: int expected, found a string ("up"))",
        "reason: string expected, found an integer (5)",
        "level: short expected, found a real (2.0)",
        "roaming: bool (1 or 0) expected, found a boolean (true)",
        R"(tx_bytes: long expected, found a string ("1"))",
        R"(quality: float expected, found a string ("x"))",
        "serving: cell expected, found an integer (3)",
        "samples: int[] expected, found an integer (1)"}},
      {"OutsideTheRanges",
       radio(R"({"state":2,"reason":"r","level":32768,"roaming":2,)"
             R"("tx_bytes":9223372036854775808,"quality":1e39,"samples":[2147483648,-2147483649],)"
             R"("levels":[-32769]})"),
       "link_changed",
       {"state: 2 is no value of its enum (down=0, up=1)",
        "level: 32768 outside short's range [-32768, 32767]", "roaming: 2 outside bool's 1 or 0",
        "tx_bytes: 9223372036854775808 outside long's range [-9223372036854775808, "
        "9223372036854775807]",
        "quality: 1e+39 outside float's range",
        "samples[0]: 2147483648 outside int's range [-2147483648, 2147483647]",
        "samples[1]: -2147483649 outside int's range [-2147483648, 2147483647]",
        "levels[0]: -32769 outside short's range [-32768, 32767]"}},
      // Bytes, not characters: "é" is two.
      {"OverTheLimits",
       link(R"("serving":{"id":1,"band":{"number":1},"label":"éééée"},"names":["é","abcde","x"],)"
            R"("neighbours":[{"id":1,"band":{"number":1}},{"id":2,"band":{"number":1}},)"
            R"({"id":3,"band":{"number":1}},{"id":4,"band":{"number":1}}],"samples":[1,2,3,4,5])"),
       "link_changed",
       {"serving.label: 9 bytes, over its max_bytes 8", "neighbours: 4 items, over its max_items 3",
        "samples: 5 items, over its max_items 4", "names: 3 items, over its max_items 2",
        "names[1]: 5 bytes, over its max_bytes 4"}},
      {"UndeclaredKeptAndNamed",
       link(R"("zz":[1],"serving":{"id":1,"band":{"number":1,"extra":true}})"),
       "link_changed",
       {"serving.band.extra: undeclared", "zz: undeclared"}},
      {"NestedPaths",
       link(R"("serving":{"id":"7","band":{"number":1.5}},)"
            R"("neighbours":[{"band":{}},[],{"id":2,"band":7}])"),
       "link_changed",
       {R"(serving.id: long expected, found a string ("7"))",
        "serving.band.number: int expected, found a real (1.5)",
        "neighbours[0].id: missing (a required long)",
        "neighbours[0].band.number: missing (a required int)",
        "neighbours[1]: cell expected, found an array",
        "neighbours[2].band: band expected, found an integer (7)"}},
      {"ListNoObject",
       "EventId 1300002 -t 1700000000 -paraList [1]",
       "scan_done",
       {"paraList: an object or null expected, found an array"}},
      {"UnknownId", "EventId 77 -t 1700000000 -paraList null", nullptr, {"unknown event id 77"}},
      {"ReservedId",
       R"(EventId 1300005 -t 1700000000 -paraList {"a":1})",
       nullptr,
       {"event id 1300005 is reserved (retired)"}},
      {"NoRecordLine", "EventId 1300001 -paraList {}", nullptr, {"not a record line"}},
  };
  return cases;
}

using ZoevdSchema = ZoevdTest;

// Sends the whole table to one zoevd, stops it, then checks the tally on stderr and each printed
// line against the case at the same index.
TEST_F(ZoevdSchema, JsonRecordsGainTheirNameAndProblemsAndNothingIsDropped) {
  Zoevd zoevd({"--json", "--schema", kRadio, "--schema", kPower});
  // When zoevd did not come up, finish() collects its stderr, so the failure shows the reason.
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  // Two separate counts: records that have at least one problem, and the problems themselves.
  // RequiredMissing adds 1 to the first and 4 to the second.
  size_t withProblems = 0;
  size_t problems = 0;
  for (const RecordCase& c : recordCases()) {
    writeRaw(c.bytes);
    withProblems += c.problems.empty() ? 0 : 1;
    problems += c.problems.size();
  }
  // Output is looked at only after zoevd has been stopped, since the tally is part of the stderr
  // compared next.
  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  // An exact match, so nothing else may appear on stderr. The table as it stands gives 19 records,
  // 14 with problems (50 problems). The wording here is fixed to the plural, which holds while the
  // totals are not 1. The inner parentheses make the right side a std::string before kServingLine
  // is put in front.
  EXPECT_EQ(stopped.err,
            kServingLine + ("zoevd: " + std::to_string(recordCases().size()) + " records, " +
                            std::to_string(withProblems) + " with problems (" +
                            std::to_string(problems) + " problems)\n"));

  const std::vector<std::string> lines = linesOf(stopped.out);
  // Must stop the test on a mismatch: the loop below uses the line's index to pick the case, and a
  // lost or extra line would pair records with the wrong expectations.
  ASSERT_EQ(lines.size(), recordCases().size()) << stopped.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const RecordCase& c = recordCases()[i];
    SCOPED_TRACE(c.name);
    const Json::Value record = parse(lines[i]);
    // Reading an absent member of a const Json::Value gives null, the same as an explicit null.
    // Without this check, an output lacking "event" would pass for the cases that expect no name.
    ASSERT_TRUE(record.isMember("event")) << lines[i];
    EXPECT_EQ(record["event"], c.event == nullptr ? Json::Value() : Json::Value(c.event));
    std::vector<std::string> found;
    // An absent "problems" reads as null, and looping over null does nothing, so found stays empty
    // for a clean record.
    for (const Json::Value& problem : record["problems"]) found.push_back(problem.asString());
    EXPECT_THAT(found, ElementsAreArray(c.problems));
    // Tells an absent member from an empty array, which the comparison above cannot: a record
    // without problems must not carry "problems" at all.
    EXPECT_EQ(record.isMember("problems"), !c.problems.empty());
    // The record is all there, whatever its problems: nothing undeclared is dropped.
    const size_t list = c.bytes.find(" -paraList ");
    // What zoevd printed picks the branch: the parsed list, the raw bytes as numbers, or the raw
    // text. Each branch compares with what was sent, so no shape of output may lose anything.
    if (record.isMember("paraList")) {
      // 11 is the length of " -paraList " with both its spaces, so the substring starts at the
      // list itself; for radio("{}") it is "{}". Json::Value equality also compares types, so an
      // integer printed back as a real would fail.
      EXPECT_EQ(record["paraList"], parse(c.bytes.substr(list + 11)));
    } else if (record["malformed"].isArray()) {
      // Bytes that are no UTF-8, each by its value.
      std::string bytes;
      // Each element is a byte's value from 0 to 255; the cast turns 255 back into the byte \xff.
      for (const Json::Value& byte : record["malformed"])
        bytes.push_back(static_cast<char>(byte.asUInt()));
      EXPECT_EQ(bytes, c.bytes);
    } else {
      // Here "malformed" is the whole write as one string. A line with neither "paraList" nor
      // "malformed" also lands here and fails, as null equals no string.
      EXPECT_EQ(record["malformed"], c.bytes);
    }
  }
}

// Without --json the schema must leave stdout alone: both records come back byte for byte with a
// newline added, and the undeclared "x" shows only in the count on stderr.
TEST_F(ZoevdSchema, PlainRecordsStayAsTheyCameAndOnlyTheTallyCounts) {
  Zoevd zoevd({"--schema", kRadio});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  const std::string good = link("");
  const std::string bad = radio(R"({"state":1,"reason":"r","level":1,"roaming":0,"x":1})");
  writeRaw(good);
  writeRaw(bad);
  const ToolResult stopped = zoevd.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, good + "\n" + bad + "\n");
  // One problem is written in the singular, "(1 problem)", unlike the table's tally above.
  EXPECT_EQ(stopped.err,
            std::string(kServingLine) + "zoevd: 2 records, 1 with problems (1 problem)\n");
}

// zoevd runs the command given after "--" and ends by itself, so runTool is enough and no signal
// is sent. The printf adds no newline, so the record is exactly the text between the quotes.
TEST_F(ZoevdSchema, NamespaceTallyFollowsTheCommand) {
  const ToolResult result =
      runTool({kZoevd, "--schema", kRadio, "--namespace", "--", "sh", "-c",
               "printf 'EventId 1300002 -t 1 -paraList null' > /dev/zoev; echo done"});
  EXPECT_EQ(result.status, 0) << result.err;
  // zoevd prints on a thread of its own, which the command does not wait for.
  EXPECT_THAT(linesOf(result.out),
              UnorderedElementsAre("EventId 1300002 -t 1 -paraList null", "done"));
  // The exact match also shows that no serving line is printed in this mode. One record takes the
  // singular, while zero takes the plural.
  EXPECT_EQ(result.err, "zoevd: 1 record, 0 with problems (0 problems)\n");
}

// Registries zoevd refuses at start, as it refuses a bad command line.
struct RegistryCase {
  // Becomes part of the test's name, so it must be unique in the suite and made of letters and
  // digits, as GoogleTest requires.
  const char* name;
  // The registries' texts; "@radio" is the radio fixture, "@missing" a file that is not there.
  std::vector<std::string> files;
  // A part of the expected stderr, not the whole, so it can leave out paths that differ from run
  // to run.
  const char* err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RegistryCase. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const RegistryCase& c, std::ostream* os) {
  *os << c.name;
}

// The arguments are raw JSON: an object for types, arrays for events and reserved. registry("{}",
// "[]", "[1300001]") declares nothing and reserves one id.
std::string registry(const std::string& types, const std::string& events,
                     const std::string& reserved = "[]") {
  return R"({"format":1,"component":"x","reserved_ids":)" + reserved + R"(,"types":)" + types +
         R"(,"events":)" + events + "}";
}

// The id goes in bare, as a number, and the name is put in quotes: event("9", "scan_done") gives
// {"id":9,"name":"scan_done","params":[]}. Several params must come already joined by commas.
std::string event(const std::string& id, const std::string& name, const std::string& params = "") {
  return R"({"id":)" + id + R"(,"name":")" + name + R"(","params":[)" + params + "]}";
}

class ZoevdSchemaRefused : public ZoevdTest, public ::testing::WithParamInterface<RegistryCase> {};

// Turns the case's texts into files, passes each with its own --schema in the listed order, and
// expects zoevd to exit with 2 before it prints a record or mounts the device.
TEST_P(ZoevdSchemaRefused, AtStartNamingTheFileAndWhatIsWrong) {
  const RegistryCase& c = GetParam();
  // Has to outlive runTool below, as zoevd reads the registries from this directory.
  const ScratchDir scratch;
  std::vector<std::string> command = {kZoevd, "--json"};
  for (size_t i = 0; i < c.files.size(); ++i) {
    // The fallback path serves "@missing"; for a literal registry text it is replaced just below.
    std::string path = c.files[i] == "@radio" ? kRadio : "/nonexistent/registry.json";
    if (c.files[i] != "@radio" && c.files[i] != "@missing") {
      // Numbered by position in the case, not by files written: with "@radio" first, the second
      // registry is r1.json, the name the expected messages quote.
      path = scratch.file("r" + std::to_string(i) + ".json");
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // zoevd starts.
      std::ofstream(path) << c.files[i];
    }
    command.insert(command.end(), {"--schema", path});
  }
  const ToolResult result = runTool(command);
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("zoevd: --schema "));
  EXPECT_THAT(result.err, HasSubstr(c.err));
  EXPECT_EQ(result.out, "");
  // A refusal must leave no mount behind on the device path.
  EXPECT_EQ(mountsAt(kDevicePath), 0);
}

// Kept apart because ParamTwice needs the same declaration twice within one event.
const char kIntParam[] = R"({"name":"n","type":"int","required":true})";

INSTANTIATE_TEST_SUITE_P(
    Registries, ZoevdSchemaRefused,
    ::testing::Values(
        RegistryCase{"NoJson", {"{"}, "r0.json: no JSON: Line 1, Column 2"},
        RegistryCase{"OtherFormat", {R"({"format":2,"events":[]})"}, "no registry of format 1"},
        RegistryCase{
            "UnknownType",
            {registry("{}",
                      "[" + event("1", "a", R"({"name":"p","type":"cel","required":true})") + "]")},
            R"(events[0] (a).params[0] (p): unknown type "cel")"},
        RegistryCase{
            "ArrayOfBool",
            {registry("{}",
                      "[" + event("1", "a", R"({"name":"p","type":"bool[]","required":false})") +
                          "]")},
            "there is no array of bool"},
        RegistryCase{
            "ParamTwice",
            {registry("{}", "[" + event("1", "a", std::string(kIntParam) + "," + kIntParam) + "]")},
            R"(events[0] (a): parameter "n" is declared twice)"},
        RegistryCase{"SameIdInTwoFiles",
                     {"@radio", registry("{}", "[" + event("1300002", "other") + "]")},
                     "r1.json: event 1300002 (other): the id is declared in "},
        RegistryCase{"SameFileTwice",
                     {"@radio", "@radio"},
                     "event 1300001 (link_changed): the id is declared in "},
        RegistryCase{"SameNameInTwoFiles",
                     {"@radio", registry("{}", "[" + event("9", "scan_done") + "]")},
                     "event 9 (scan_done): the name is declared in "},
        RegistryCase{"IdReservedByAnother",
                     {"@radio", registry("{}", "[" + event("1300005", "fresh") + "]")},
                     "event 1300005 (fresh): the id is reserved in "},
        RegistryCase{"ReservingAnothersId",
                     {"@radio", registry("{}", "[]", "[1300001]")},
                     "reserved id 1300001 is declared in "},
        RegistryCase{"Unreadable",
                     {"@missing"},
                     "/nonexistent/registry.json: cannot read it: No such file or directory"}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) {
      // Names each test after its case, such as ParamTwice, where the default would be a bare
      // index that shifts when a case is inserted.
      return std::string(info.param.name);
    });

// A plain TEST without the fixture, since printing the help needs no device. The tally line is
// checked here too, so its documented form stays in step with the output tested above.
TEST(ZoevdSchemaHelp, ExplainsTheSchemaOption) {
  const ToolResult help = runTool({kZoevd, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--schema REGISTRY"));
  EXPECT_THAT(help.out, HasSubstr("zoevd: N records, M with problems (K problems)"));
}

}  // namespace
}  // namespace vantrel_test
