// The type checks read a parameter list the library wrote through the scan's tokens, and any
// other list through a jsoncpp document: both ways must judge every list alike, line for line.
// Each list of the table is in the printed form, so that the tokens are taken; the document of
// the same text is the reference, whose lines zoevd_schema_test and the checkers' agreement
// table hold to the registry's rules.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "schema/EventRegistry.h"
#include "schema/RecordCheck.h"
#include "schema/RecordLine.h"

namespace vantrel_test {
namespace {

using vantrel_tools::DecodedRecord;
using vantrel_tools::EventRegistry;
using vantrel_tools::RecordCheck;
using vantrel_tools::RecordFindings;

constexpr char kLinkChanged[] = "1300001";
// This event declares no parameters: the NoParameters row expects even a lone member to be
// undeclared.
constexpr char kScanDone[] = "1300002";

// One row of the table. RecordLine_test.cpp has another struct of this name with other members;
// the unnamed namespaces keep the two apart.
struct ListCase {
  // Becomes part of the test's name, so gtest needs it unique and made of letters, digits and
  // underscores.
  const char* name;
  // Text, since it is pasted into the record line; the UnknownEvent row uses an id the registry
  // lacks.
  const char* eventId;
  // Must be spelled as the library's writer would: members sorted, no spaces, reals such as 1e+300
  // and not 1e300. Any other spelling yields no tokens and fails the case before the two ways are
  // compared.
  std::string list;
  // Some lines the check must give (the first ones, in order), so that two ways that agree on
  // nothing found cannot pass; empty where the list matches its declaration.
  std::vector<std::string> first;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

const EventRegistry& radio() {
  // Loaded once, on first use, and shared by all cases; it is const, so no case can change what
  // the next one sees.
  static const std::unique_ptr<const EventRegistry> registry = [] {
    std::string why;
    auto loaded =
        EventRegistry::load({std::string(TOOLS_DATA_DIR) + "/radio_events.registry.json"}, &why);
    EXPECT_NE(loaded, nullptr) << why;
    return loaded;
  }();
  return *registry;
}

RecordFindings checked(const std::string& line, bool withTokens, DecodedRecord* record) {
  // Set before decodeRecord, which leaves tokens in the record or not by this flag; the check then
  // takes its way from what it finds there.
  record->withTokens = withTokens;
  vantrel_tools::decodeRecord(line, record);
  // A new RecordCheck for each call, so that nothing one way found can carry over to the other.
  RecordCheck check(radio());
  return check.check(*record);
}

class BothWays : public ::testing::TestWithParam<ListCase> {};

TEST_P(BothWays, JudgeTheListLineForLine) {
  const ListCase& c = GetParam();
  const std::string line = std::string("EventId ") + c.eventId + " -t 5 -paraList " + c.list;
  DecodedRecord scanned;
  const RecordFindings byTokens = checked(line, true, &scanned);
  // The row is in the printed form: the check read its tokens.
  ASSERT_FALSE(scanned.tokens.empty()) << c.list;
  DecodedRecord read;
  const RecordFindings byDocument = checked(line, false, &read);
  // Tokens here would mean that both runs took the same way, and the comparison below would prove
  // nothing.
  ASSERT_TRUE(read.tokens.empty());
  // Compares the whole lists, order included, and so covers lines the row does not name: the
  // Floats row names only the one for quality, though its ratios also hold -3.5e+38 and a string.
  EXPECT_EQ(byTokens.problems, byDocument.problems);
  EXPECT_EQ(byTokens.event, byDocument.event);
  // Guards the indexing in the loop. Lines are matched by position, in the check's order and not
  // the list's: WrongTypes writes state last, yet its line comes first.
  ASSERT_GE(byTokens.problems.size(), c.first.size());
  for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(byTokens.problems[i], c.first[i]);
  // With no lines named, the size check and the loop hold for any result, so only this comparison
  // shows that a matching list gives no problems.
  if (c.first.empty()) {
    EXPECT_EQ(byTokens.problems, std::vector<std::string>{});
  }
}

// Longer than a message quotes: LongValueQuotedCut expects the opening quote and 39 letters, 40
// bytes in all, then three dots and no closing quote.
const std::string kLong(50, 'a');

// Byte limits count decoded bytes: the reason in EscapedStrings is a tab, "ab", one control byte
// and 13 more, 17 against 16, and the nine é of Utf8Strings make 18, while "éé" just fills the 4
// bytes a name may have. At the edge of long, -9223372036854775808 passes in AsDeclared, and
// 9223372036854775808 in OutsideRanges is one too many. A null list is judged like {}: both lack
// the required state.
INSTANTIATE_TEST_SUITE_P(
    Lists, BothWays,
    ::testing::Values(
        ListCase{"AsDeclared",
                 kLinkChanged,
                 R"({"level":-3,"quality":0.5,"reason":"up","roaming":1,"state":1,)"
                 R"("tx_bytes":-9223372036854775808})",
                 {}},
        ListCase{"Empty", kLinkChanged, "{}", {"state: missing (a required int)"}},
        ListCase{"Null", kLinkChanged, "null", {"state: missing (a required int)"}},
        ListCase{"WrongTypes",
                 kLinkChanged,
                 R"({"level":"x","reason":5,"roaming":true,"state":1.5})",
                 {"state: int expected, found a real (1.5)",
                  "reason: string expected, found an integer (5)",
                  R"(level: short expected, found a string ("x"))",
                  "roaming: bool (1 or 0) expected, found a boolean (true)"}},
        ListCase{"OutsideRanges",
                 kLinkChanged,
                 R"({"level":40000,"reason":"r","roaming":2,"state":7,)"
                 R"("tx_bytes":9223372036854775808})",
                 {"state: 7 is no value of its enum (down=0, up=1)",
                  "level: 40000 outside short's range [-32768, 32767]",
                  "roaming: 2 outside bool's 1 or 0",
                  "tx_bytes: 9223372036854775808 outside long's range [-9223372036854775808, "
                  "9223372036854775807]"}},
        ListCase{"Floats",
                 kLinkChanged,
                 R"({"level":1,"quality":1e+300,"ratios":[3.4e+38,-3.5e+38,5,null,"x"],)"
                 R"("reason":"r","roaming":0,"state":0})",
                 {"quality: 1e+300 outside float's range"}},
        ListCase{"EscapedStrings",
                 kLinkChanged,
                 R"({"level":1,"names":["\u0001\n","\"\\"],"reason":"\tab\u001f over sixteen",)"
                 R"("roaming":1,"state":1})",
                 {"reason: 17 bytes, over its max_bytes 16"}},
        ListCase{"Utf8Strings",
                 kLinkChanged,
                 R"({"level":1,"names":["éé","abcde"],"reason":"ééééééééé","roaming":1,"state":1})",
                 {"reason: 18 bytes, over its max_bytes 16"}},
        ListCase{"Nested",
                 kLinkChanged,
                 R"({"level":1,"neighbours":[{"band":{"number":1},"id":1},null,)"
                 R"({"band":null,"id":"x"},5],"reason":"r","roaming":1,)"
                 R"("serving":{"band":{"number":1,"shared":3},"id":2,"old_label":"x","zzz":1},)"
                 R"("state":1})",
                 {"serving.band.shared: 3 outside bool's 1 or 0", "serving.zzz: undeclared",
                  "neighbours: 4 items, over its max_items 3",
                  "neighbours[1].id: missing (a required long)"}},
        ListCase{"Arrays",
                 kLinkChanged,
                 R"({"level":1,"levels":[1,70000],"names":["abcde","ab","c"],"ratios":[],)"
                 R"("reason":"r","roaming":1,"samples":[1,2,3,4,5],"state":1,"totals":"x"})",
                 {"samples: 5 items, over its max_items 4", "names: 3 items, over its max_items 2",
                  "names[0]: 5 bytes, over its max_bytes 4"}},
        ListCase{"UndeclaredAndRetired",
                 kLinkChanged,
                 R"({"extra":1,"level":1,"old_state":1,"reason":"r","roaming":1,"state":1,"é":[]})",
                 {"extra: undeclared", "é: undeclared"}},
        ListCase{"NoParameters", kScanDone, R"({"a":{"b":[1]}})", {"a: undeclared"}},
        ListCase{"NotAnObjectInteger",
                 kLinkChanged,
                 "5",
                 {"paraList: an object or null expected, found an integer (5)"}},
        ListCase{"NotAnObjectString",
                 kLinkChanged,
                 R"("x")",
                 {R"(paraList: an object or null expected, found a string ("x"))"}},
        ListCase{"NotAnObjectArray",
                 kLinkChanged,
                 "[1]",
                 {"paraList: an object or null expected, found an array"}},
        ListCase{"NotAnObjectReal",
                 kLinkChanged,
                 "-1.5",
                 {"paraList: an object or null expected, found a real (-1.5)"}},
        ListCase{"LongValueQuotedCut",
                 kLinkChanged,
                 R"({"level":")" + kLong + R"(","reason":"r","roaming":1,"state":1})",
                 {R"(level: short expected, found a string (")" + kLong.substr(0, 39) + "...)"}},
        ListCase{"BoolAsReal",
                 kLinkChanged,
                 R"({"level":1,"reason":"r","roaming":1.0,"state":0})",
                 {"roaming: bool (1 or 0) expected, found a real (1.0)"}},
        ListCase{"Unsigned",
                 kLinkChanged,
                 R"({"level":18446744073709551615,"reason":"r","roaming":0,"samples":[-0.5],)"
                 R"("state":0,"tx_bytes":18446744073709551615})",
                 {"level: 18446744073709551615 outside short's range [-32768, 32767]"}},
        ListCase{"UnknownEvent", "5", R"({"a":1})", {"unknown event id 5"}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel_test
