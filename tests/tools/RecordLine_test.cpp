// The decoding every reader of records shares (tools/schema): a parameter list passed on as it
// came must be exactly what jsoncpp's read and write would have printed, so that no output
// changes for the records the library writes; and every other list is read and written again.

#include <json/value.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "schema/JsonScan.h"
#include "schema/JsonText.h"
#include "schema/RecordLine.h"

namespace vantrel_test {
namespace {

using vantrel_tools::DecodedRecord;
using vantrel_tools::JsonForm;

struct ListCase {
  const char* list;
  JsonForm form;
};

// gtest would print a case's bytes, padding included, which memcheck takes for a read of
// uninitialised memory.
void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.list;
}

class PassedThrough : public ::testing::TestWithParam<ListCase> {};

// The scan's verdict, against what a read and a write give: a list the scan passes on is
// byte for byte what they print, and one it does not is printed as they print it.
TEST_P(PassedThrough, OnlyWhereAReadAndAWriteGiveTheSameBytes) {
  const ListCase& c = GetParam();
  const std::string list = c.list;
  EXPECT_EQ(vantrel_tools::scanJson(list), c.form);
  Json::Value value;
  const std::string why = vantrel_tools::readJson(list, &value);
  DecodedRecord record;
  vantrel_tools::decodeRecord("EventId 1 -t 2 -paraList " + list, &record);
  if (c.form == JsonForm::kWritten) {
    ASSERT_EQ(why, "");
    EXPECT_EQ(vantrel_tools::writeJson(value), list);
  }
  if (why.empty() && c.form != JsonForm::kTooDeep) {
    EXPECT_TRUE(record.line);
    EXPECT_EQ(record.paraList, vantrel_tools::writeJson(value));
  } else {
    EXPECT_FALSE(record.line);
  }
  if (c.form == JsonForm::kWritten || c.form == JsonForm::kOther) {
    EXPECT_NE(vantrel_tools::writeJson(value) == list, c.form == JsonForm::kOther) << list;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PassedThrough,
    ::testing::Values(
        // What the library writes: sorted members, compact, reals of 3 significant digits.
        ListCase{
            R"({"attempt":2,"level":-3,"reason":"boot_complete","source":"init.rc","temp":36.5})",
            JsonForm::kWritten},
        ListCase{"null", JsonForm::kWritten}, ListCase{"{}", JsonForm::kWritten},
        ListCase{"[]", JsonForm::kWritten},
        ListCase{R"({"a":[1,-2,true,false,null,"x"],"b":{"c":{}}})", JsonForm::kWritten},
        ListCase{R"({"r":[0.5,1e+20,-0.0,0.0,123456789012345.0,0.0001,1.0e-05]})",
                 JsonForm::kOther},
        ListCase{R"({"r":[0.5,1e+20,-0.0,0.0,123456789012345.0,0.0001,1e-05]})",
                 JsonForm::kWritten},
        ListCase{R"({"r":36.50})", JsonForm::kOther}, ListCase{R"({"r":1e5})", JsonForm::kOther},
        ListCase{R"({"r":1.5E+20})", JsonForm::kOther},
        ListCase{R"({"r":0.1234567890123456})", JsonForm::kOther},
        ListCase{R"({"r":1234567890123456.0})", JsonForm::kOther},
        ListCase{R"({"r":1e400})", JsonForm::kOther}, ListCase{R"({"i":-0})", JsonForm::kOther},
        ListCase{R"({"i":18446744073709551615,"j":-9223372036854775808})", JsonForm::kWritten},
        ListCase{R"({"i":18446744073709551616})", JsonForm::kOther},
        ListCase{R"({"i":-9223372036854775809})", JsonForm::kOther},
        // Members out of order, twice, or spaced; escapes the writer does not use.
        ListCase{R"({"b":1,"a":2})", JsonForm::kOther},
        ListCase{R"({"a":1,"a":2})", JsonForm::kOther}, ListCase{R"({"a": 1})", JsonForm::kOther},
        ListCase{R"({"a":1} )", JsonForm::kOther}, ListCase{R"({"a":"\u00e9"})", JsonForm::kOther},
        ListCase{R"({"a":"\/"})", JsonForm::kOther},
        ListCase{R"({"a":"\u001F"})", JsonForm::kOther},
        ListCase{R"({"a":"\u000a"})", JsonForm::kOther},
        ListCase{R"({"a":"\u001f\n\t\"\\é"})", JsonForm::kWritten},
        ListCase{R"({"a\n":1,"a":2})", JsonForm::kOther},
        ListCase{R"({"a":"\ud83d\ude00"})", JsonForm::kOther},
        // No strict JSON: jsoncpp reads what it takes, the rest is no record line.
        ListCase{R"({"a":1 /* c */})", JsonForm::kInvalid},
        ListCase{R"({"a":01})", JsonForm::kInvalid},
        ListCase{R"({"a":"\ud800"})", JsonForm::kInvalid},
        ListCase{R"({"a":})", JsonForm::kInvalid}, ListCase{"{\"a\":\"\x01\"}", JsonForm::kInvalid},
        ListCase{"", JsonForm::kInvalid}));

TEST(JsonNesting, IsHeldTo256LevelsOnEveryPath) {
  for (const int depth : {255, 256, 257, 1000, 1001, 100000}) {
    SCOPED_TRACE(depth);
    // A value inside the deepest array, which jsoncpp counts as a level of its own.
    const std::string list = std::string(depth, '[') + "1" + std::string(depth, ']');
    Json::Value value;
    EXPECT_EQ(vantrel_tools::scanJson(list),
              depth <= 256 ? JsonForm::kWritten : JsonForm::kTooDeep);
    EXPECT_EQ(vantrel_tools::readJson(list, &value).empty(), depth <= 256);
    // With a comment, jsoncpp alone reads it: its own limit, and no throw out of the reader.
    const std::string commented = "/**/" + list;
    EXPECT_EQ(vantrel_tools::readJson(commented, &value).empty(), depth <= 256);
  }
}

struct EscapeCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* out) {
  *out << c.name;
}

class ForTerminal : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ForTerminal, EscapesWhatATerminalWouldNotShowAsItIs) {
  EXPECT_EQ(vantrel_tools::escapeForTerminal(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ForTerminal,
    ::testing::Values(
        EscapeCase{"Plain", "EventId 1 {\"a\":\"\\u00e9\\\"\"} é 中 😀",
                   "EventId 1 {\"a\":\"\\u00e9\\\"\"} é 中 😀"},
        EscapeCase{"C0AndDel", std::string("a\0\x1b\x7f", 4), "a\\x00\\x1b\\x7f"},
        EscapeCase{"C1RawAndEncoded", "\x9b\xc2\x9b\xc2\xa0", "\\x9b\\xc2\\x9b\xc2\xa0"},
        EscapeCase{"InvalidUtf8", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x80",
                   "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x80"},
        EscapeCase{"Bidi", "\xe2\x80\xae\xe2\x81\xa6\xd8\x9c\xe2\x80\x8f",
                   "\\xe2\\x80\\xae\\xe2\\x81\\xa6\\xd8\\x9c\\xe2\\x80\\x8f"},
        EscapeCase{"SeparatorsAndZeroWidths", "\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\x8b\xef\xbb\xbf",
                   "\\xe2\\x80\\xa8\\xe2\\x80\\xa9\\xe2\\x80\\x8b\\xef\\xbb\\xbf"},
        EscapeCase{"Tags", "\xf3\xa0\x80\x81", "\\xf3\\xa0\\x80\\x81"},
        EscapeCase{"BackslashBeforeX", "\\x1b \\\\x \\ \\u", "\\x5cx1b \\\\x5cx \\ \\u"},
        EscapeCase{"BackslashAtTheEnd", "a\\", "a\\"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel_test
