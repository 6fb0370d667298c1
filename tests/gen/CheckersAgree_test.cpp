// The checkers of declared events judge the same record alike: zoevd --schema (the record written
// through the kernel to the /dev/zoev it serves), vantrel-send --schema (given the record's
// members as KEY:=JSON) and the event's generated JSON Schema under two validators
// (python3-jsonschema, and ajv in strict mode). One table, tests/gen/data/agree.toml's event;
// where JSON Schema cannot follow a rule, the row names the checkers that still flag the record,
// and vantrel-gen(1) says why the others cannot.

#include <gtest/gtest.h>
#include <json/reader.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testbench/DeviceSandbox.h"
#include "tools/ToolProcess.h"

namespace vantrel_test {
namespace {

enum Checker : unsigned {
  kZoevd = 1U << 0,
  kSend = 1U << 1,
  kJsonschema = 1U << 2,
  kAjv = 1U << 3,
};
constexpr unsigned kAll = kZoevd | kSend | kJsonschema | kAjv;
constexpr unsigned kNone = 0;

const std::string kRegistry = std::string(AGREE_DIR) + "/agree_events.registry.json";

struct Agreement {
  const char* name;
  // The record's parameter list, member by member, each value as JSON text; none: null.
  std::vector<std::pair<std::string, std::string>> members;
  unsigned flaggedBy;  // kAll or kNone where every checker can follow the rule
};

std::string listOf(const Agreement& a) {
  if (a.members.empty()) return "null";
  std::string list;
  for (const auto& [key, value] : a.members) {
    list += (list.empty() ? "{\"" : ",\"") + key + "\":" + value;
  }
  return list + "}";
}

const Agreement kAgreements[] = {
    {"AsTheLibraryWritesIt",
     {{"count", "1"},
      {"level", "-32768"},
      {"big", "9223372036854775807"},
      {"ratio", "0.5"},
      {"name", R"("abcd")"},
      {"mode", "1"},
      {"where", R"({"x":1,"label":"é"})"},
      {"points", R"([{"x":2}])"},
      {"tags", R"([null,{"note":"n"}])"},
      {"values", "[1,2]"}},
     kNone},
    {"FloatNull", {{"count", "1"}, {"ratio", "null"}}, kNone},
    {"ListNull", {}, kAll},
    {"RequiredMissing", {{"level", "1"}}, kAll},
    {"EmptyArray", {{"count", "1"}, {"values", "[]"}}, kAll},
    {"NestedNullOfATypeWithARequiredMember", {{"count", "1"}, {"where", "null"}}, kAll},
    {"ArrayElementNull", {{"count", "1"}, {"points", "[null]"}}, kAll},
    {"WrongType", {{"count", R"("1")"}}, kAll},
    {"NestedMemberWrongType", {{"count", "1"}, {"where", R"({"x":"1"})"}}, kAll},
    {"OutsideShort", {{"count", "1"}, {"level", "40000"}}, kAll},
    {"OutsideEnum", {{"count", "1"}, {"mode", "2"}}, kAll},
    {"TooManyItems", {{"count", "1"}, {"values", "[1,2,3]"}}, kAll},
    // maxLength counts characters: "ééé" is 3 of them, and 6 bytes.
    {"StringOverItsMaxBytes", {{"count", "1"}, {"name", R"("ééé")"}}, kZoevd | kSend},
    // What the generated cut (and the library's) writes of text that is no valid UTF-8: each
    // invalid sequence one U+FFFD, 3 bytes, kept only where it fits ("ab\xff" within 4 bytes is
    // "ab", within 5 "ab\ufffd"), at the top and in a nested array alike.
    {"ReplacementWithinItsMaxBytes",
     {{"count", "1"}, {"name", R"("a\ufffd")"}, {"points", R"([{"x":1,"label":"a\ufffd"}])"}},
     kNone},
    // Such a record the library never writes: "ab\ufffd" is 3 characters and 5 bytes.
    {"ReplacementOverItsMaxBytes", {{"count", "1"}, {"name", R"("ab\ufffd")"}}, kZoevd | kSend},
    {"NestedReplacementOverItsMaxBytes",
     {{"count", "1"}, {"points", R"([{"x":1,"label":"ab\ufffd"}])"}},
     kZoevd | kSend},
    // JSON Schema's integer is any number without a fraction; the library writes 1.0 for a real.
    {"RealForAnInteger", {{"count", "1.0"}}, kZoevd | kSend},
    // A JavaScript number holds 53 bits: 2^63 reads as the maximum, 2^63 - 1, does.
    {"LongJustBeyondItsRange",
     {{"count", "1"}, {"big", "9223372036854775808"}},
     kZoevd | kSend | kJsonschema},
    // The schemas allow undeclared members so that an older schema reads newer records; zoevd
    // prints them and names them.
    {"Undeclared", {{"count", "1"}, {"other", "1"}}, kZoevd | kSend},
};

Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << text;
  return value;
}

// Runs `validator` over every row, each expected valid unless the row says it flags it.
void expectValidator(const char* validator, unsigned checker, const ScratchDir& scratch) {
  SCOPED_TRACE(validator);
  const std::string records = scratch.file(std::to_string(checker) + ".jsonl");
  {
    std::ofstream out(records);
    for (const Agreement& a : kAgreements) {
      out << R"({"label":")" << a.name << R"(","schema":"agree_sample.schema.json","valid":)"
          << ((a.flaggedBy & checker) != 0 ? "false" : "true") << R"(,"paraList":)" << listOf(a)
          << "}\n";
    }
  }
  const std::string command = std::string(validator) + " " + AGREE_DIR + " " + records + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  EXPECT_EQ(linesOf(output).size(), std::size(kAgreements)) << output;
}

using CheckersAgree = ZoevdTest;

TEST_F(CheckersAgree, OnEveryRecordOfTheTable) {
  const ScratchDir scratch;
  Zoevd zoevd({"--json", "--schema", kRegistry, "--output", scratch.file("records")});
  ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
  for (const Agreement& a : kAgreements) {
    writeRaw("EventId 1 -t 1700000000 -paraList " + listOf(a));
  }
  // vantrel-send refuses what it would flag and sends nothing; what it accepts reaches zoevd
  // after the records above.
  for (const Agreement& a : kAgreements) {
    SCOPED_TRACE(a.name);
    std::vector<std::string> command = {kVantrelSend, "--schema", kRegistry, "sample"};
    for (const auto& [key, value] : a.members) command.push_back(key + ":=" + value);
    const ToolResult sent = runTool(command);
    EXPECT_EQ(sent.status, (a.flaggedBy & kSend) != 0 ? 1 : 0) << sent.err;
  }
  ASSERT_EQ(zoevd.finish(SIGTERM).status, 0);
  const std::vector<std::string> lines = linesOf(readFile(scratch.file("records")));
  ASSERT_GE(lines.size(), std::size(kAgreements));
  for (size_t i = 0; i < std::size(kAgreements); ++i) {
    const Agreement& a = kAgreements[i];
    SCOPED_TRACE(a.name);
    const Json::Value record = parse(lines[i]);
    EXPECT_EQ(record.isMember("problems"), (a.flaggedBy & kZoevd) != 0) << lines[i];
  }

  expectValidator(VANTREL_JSONSCHEMA_COMMAND, kJsonschema, scratch);
  expectValidator(VANTREL_AJV_COMMAND, kAjv, scratch);
}

}  // namespace
}  // namespace vantrel_test
