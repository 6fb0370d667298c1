/*
 * Checks the JSON payload by building a document with add and append or replacing it through
 * setEventData, then comparing the compact text that toString writes. Refused texts are also
 * checked for their errno and their single log line, which a capture opened before the call
 * collects. The closing group goes through ZoEvent instead and parses the written record again, to
 * show that extreme reals leave it readable.
 */
#include "vantrel/JsonEventData.h"

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testbench/LogCapture.h"
#include "vantrel/ZoEvent.h"

namespace android {
namespace {

using vantrel_test::format;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;

// The error text jsoncpp's default reader gives for `text`, as the payload must log it.
std::string readerError(const std::string& text) {
  // The expected wording is taken from the reader itself, so the tests hold whatever text jsoncpp
  // uses for an error. The text passed in must be one that fails to parse, or the check below
  // records a failure.
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value ignored;
  std::string errors;
  EXPECT_FALSE(reader->parse(text.data(), text.data() + text.size(), &ignored, &errors));
  return errors;
}

TEST(JsonEventDataNew, WritesNullAndSoDoesItsClone) {
  JsonEventData data;
  EXPECT_EQ(data.paraCount, 0u);
  EXPECT_EQ(data.toString(), "null");
  EXPECT_EQ(data.clone()->toString(), "null");
}

// Reals are written with three significant digits: 3.14159 becomes 3.14 and 1234.5 becomes
// 1.23e+03. Members come out sorted by key and not in call order, because jsoncpp keeps object
// members sorted.
TEST(JsonEventDataAdd, StoresEachTypeAsCompactJson) {
  JsonEventData data;
  data.add("s", std::string("abc"));
  data.add("short", static_cast<int16_t>(-5));
  data.add("int", 2147483647);
  data.add("long", static_cast<int64_t>(1099511627776));
  data.add("f1", 0.1f);
  data.add("f2", 3.14159f);
  data.add("f3", 1234.5f);
  EXPECT_EQ(data.toString(),
            R"({"f1":0.1,"f2":3.14,"f3":1.23e+03,"int":2147483647,"long":1099511627776,)"
            R"("s":"abc","short":-5})");
}

// The two appends leave the array [1,2] under the key, so the add that follows has to drop an
// array and not extend it. The second add then changes the type from number to string.
TEST(JsonEventDataAdd, ReplacesWhateverTheKeyHeld) {
  JsonEventData data;
  data.append("k", 1);
  data.append("k", 2);
  data.add("k", 7);
  EXPECT_EQ(data.toString(), R"({"k":7})");
  data.add("k", std::string("text"));
  EXPECT_EQ(data.toString(), R"({"k":"text"})");
}

// The first append on a missing key already makes an array, so one value is written as [3] and not
// as 3. Later elements may be of other types.
TEST(JsonEventDataAppend, BuildsArraysInCallOrder) {
  JsonEventData data;
  data.append("k", 3);
  EXPECT_EQ(data.toString(), R"({"k":[3]})");
  data.append("k", std::string("x"));
  data.append("k", static_cast<int16_t>(-1));
  data.append("k", 0.5f);
  data.append("k", static_cast<int64_t>(-1099511627776));
  EXPECT_EQ(data.toString(), R"({"k":[3,"x",-1,0.5,-1099511627776]})");
}

// The casts select the payload overload. The document must stay null: an object with a null member
// would mean that the key had been created before the pointer was checked.
TEST(JsonEventDataPayloadValue, NullPointerChangesNothing) {
  JsonEventData data;
  data.add("k", static_cast<const ZoEvent::ZoEventPayload*>(nullptr));
  data.append("k", static_cast<const ZoEvent::ZoEventPayload*>(nullptr));
  EXPECT_EQ(data.toString(), "null");
}

// Unlike a null pointer, a payload without content does create the member: add stores null and
// append stores an array holding one null.
TEST(JsonEventDataPayloadValue, EmptyPayloadIsStoredAsNull) {
  JsonEventData data;
  const JsonEventData empty;
  data.add("a", &empty);
  data.append("b", &empty);
  EXPECT_EQ(data.toString(), R"({"a":null,"b":[null]})");
}

// The inner payload changes after it was stored. Both stored forms keep x as 1, so neither add nor
// append may hold a reference to it.
TEST(JsonEventDataPayloadValue, IsCopiedNotLinked) {
  JsonEventData inner;
  inner.add("x", 1);
  JsonEventData outer;
  outer.add("one", &inner);
  outer.append("many", &inner);
  inner.add("x", 2);
  EXPECT_EQ(outer.toString(), R"({"many":[{"x":1}],"one":{"x":1}})");
  EXPECT_EQ(inner.toString(), R"({"x":2})");
}

// Source and target are the same document here, so its value has to be taken before the new member
// is created. Otherwise "self" would appear inside itself. The append then copies the document
// with "self" already in it, but without "list".
TEST(JsonEventDataPayloadValue, PayloadAddedToItselfKeepsItsEarlierDocument) {
  JsonEventData data;
  data.add("x", 1);
  data.add("self", &data);
  EXPECT_EQ(data.toString(), R"({"self":{"x":1},"x":1})");
  data.append("list", &data);
  EXPECT_EQ(data.toString(), R"({"list":[{"self":{"x":1},"x":1}],"self":{"x":1},"x":1})");
}

// What the payload does where the document cannot take the call: nothing, and no exception.
TEST(JsonEventDataMisuse, CallsTheDocumentCannotTakeLeaveItUnchanged) {
  LogCapture log;
  JsonEventData data;
  // The call returns false, yet the array stays as the document. An array has no named members,
  // and jsoncpp throws when asked for one, so the calls below need a check before they touch it.
  EXPECT_FALSE(data.setEventData("[1,2]"));
  EXPECT_NO_THROW(data.add("k", 1));
  EXPECT_NO_THROW(data.append("k", 1));
  EXPECT_NO_THROW(data.add("k", static_cast<const ZoEvent::ZoEventPayload*>(&data)));
  EXPECT_EQ(data.toString(), "[1,2]");

  // Here the document is an object, but "k" holds a number and "o" an object. Neither can be
  // appended to, and neither may be turned into an array.
  JsonEventData scalar;
  scalar.add("k", 5);
  scalar.add("o", &scalar);
  EXPECT_NO_THROW(scalar.append("k", 6));
  EXPECT_NO_THROW(scalar.append("o", std::string("x")));
  EXPECT_EQ(scalar.toString(), R"({"k":5,"o":{"k":5}})");
}

TEST(JsonEventDataSetEventData, ObjectReplacesEverythingAndLeavesTheCount) {
  LogCapture log;
  JsonEventData data;
  data.add("old", 1);
  // A value no setter call in this test would produce, so a reset or an increment by setEventData
  // would show below.
  data.paraCount = 12;
  EXPECT_TRUE(data.setEventData(R"({"b": [1, 2.5, "x"], "a": {"n": null}})"));
  EXPECT_EQ(data.toString(), R"({"a":{"n":null},"b":[1,2.5,"x"]})");
  EXPECT_EQ(data.paraCount, 12u);
  data.add("c", 3);
  EXPECT_EQ(data.toString(), R"({"a":{"n":null},"b":[1,2.5,"x"],"c":3})");
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

// The reader keeps comments; the record line must not carry them. A "//" comment written back
// on one line would comment out everything after it.
TEST(JsonEventDataSetEventData, CommentsAreNotWrittenBack) {
  // The last case has "//" inside a string, where it is data and must survive. Removing comments
  // by searching the text for slashes would therefore break it.
  const struct {
    const char* text;
    const char* written;
  } kCases[] = {
      {"// leading\n{\"a\":1}", R"({"a":1})"},
      {"{ // inside\n \"a\": 1, \"b\": [2] }", R"({"a":1,"b":[2]})"},
      {"{ /* block */ \"a\": 1 /* after */ }", R"({"a":1})"},
      {"{\"a\": {\"n\": 1 // nested\n}}", R"({"a":{"n":1}})"},
      {"{\"p\":\"a/\"}/* after a slash */", R"({"p":"a/"})"},
      {"{\"a\":1}//", R"({"a":1})"},
      {"{\"p\":\"/data//x\"}", R"({"p":"/data//x"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    JsonEventData data;
    ASSERT_TRUE(data.setEventData(c.text));
    EXPECT_EQ(data.toString(), c.written);
  }
}

// One text that setEventData refuses, either because it does not parse or because it parses to
// something other than an object. The two kinds differ in the logged message and in whether the
// document is checked afterwards.
struct RefusedText {
  const char* name;
  std::string text;
  bool parses;           // true: well-formed, but no object
  const char* document;  // what toString writes afterwards, for texts that parse
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages,
// in place of the raw bytes of the struct.
void PrintTo(const RefusedText& c, std::ostream* os) {
  *os << c.name;
}

class JsonEventDataRefused : public ::testing::TestWithParam<RefusedText> {};

TEST_P(JsonEventDataRefused, ReturnsFalseWithOneErrorLine) {
  const RefusedText& c = GetParam();
  LogCapture log;
  JsonEventData data;
  data.paraCount = 3;
  // Cleared first, so that an EINVAL left by an earlier call cannot satisfy the check.
  errno = 0;
  EXPECT_FALSE(data.setEventData(c.text));
  EXPECT_EQ(errno, EINVAL);
  // A well-formed text is logged alone, since the reader has no error to report. A malformed one
  // is followed by the reader's message.
  const std::string expected =
      c.parses ? format("json invalid, %s", c.text.c_str())
               : format("convert %s to json fail, %s", c.text.c_str(), readerError(c.text).c_str());
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(LogLine{ANDROID_LOG_ERROR, "ZoEvent", expected}));
  EXPECT_EQ(data.paraCount, 3u);
  // A well-formed text becomes the document even though the call returns false: after "42"
  // toString writes 42. For a malformed text the table gives no document to compare.
  if (c.parses) {
    EXPECT_EQ(data.toString(), c.document);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonEventDataRefused,
                         ::testing::Values(RefusedText{"Empty", "", false, nullptr},
                                           RefusedText{"Malformed", "{\"a\":", false, nullptr},
                                           RefusedText{"MissingColon", "{\"a\" 1}", false, nullptr},
                                           RefusedText{"Array", "[1,2]", true, "[1,2]"},
                                           RefusedText{"String", "\"abc\"", true, "\"abc\""},
                                           RefusedText{"Number", "42", true, "42"},
                                           RefusedText{"Boolean", "true", true, "true"},
                                           RefusedText{"Null", "null", true, "null"}),
                         [](const ::testing::TestParamInfo<RefusedText>& info) {
                           // Becomes part of the test name, so it must be unique in the table and
                           // use only letters, digits and underscores.
                           return info.param.name;
                         });

// The default reader throws past its nesting limit; the payload must refuse, not propagate.
TEST(JsonEventDataSetEventData, DeepNestingIsRefusedNotThrown) {
  LogCapture log;
  JsonEventData data;
  // 2000 open brackets exceed jsoncpp's default nesting limit of 1000, which it reports by
  // throwing instead of returning false.
  const std::string text = std::string(2000, '[') + std::string(2000, ']');
  // Starts as true, so that an exception, which would skip the assignment, also fails the check on
  // the result.
  bool result = true;
  EXPECT_NO_THROW(result = data.setEventData(text));
  EXPECT_FALSE(result);
  const std::vector<LogLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "ZoEvent");
  // liblog cuts long messages; what it kept must be the start of the full line.
  const std::string full = "convert " + text + " to json fail, Exceeded stackLimit in readValue().";
  // Without a minimum length an empty message would pass the prefix comparison below.
  ASSERT_GE(lines[0].message.size(), 1000u);
  EXPECT_EQ(full.compare(0, lines[0].message.size(), lines[0].message), 0);
  // The failed parse must leave a payload that can still be written and can take a new text.
  EXPECT_NO_THROW(data.toString());
  EXPECT_TRUE(data.setEventData("{}"));
  EXPECT_EQ(data.toString(), "{}");
}

// The clone starts counting at 0 while the source keeps its 257. Each side then gets a member of
// its own, which must not show up in the other.
TEST(JsonEventDataClone, HasAnEqualDocumentAFreshCountAndNoLink) {
  JsonEventData data;
  data.add("a", 1);
  data.paraCount = 257;
  std::unique_ptr<ZoEvent::ZoEventPayload> copy = data.clone();
  EXPECT_EQ(copy->paraCount, 0u);
  EXPECT_EQ(data.paraCount, 257u);
  EXPECT_EQ(copy->toString(), R"({"a":1})");
  copy->add("b", 2);
  data.add("c", 3);
  EXPECT_EQ(copy->toString(), R"({"a":1,"b":2})");
  EXPECT_EQ(data.toString(), R"({"a":1,"c":3})");
}

// Reals a JSON reader could not take back if written as they are (an infinity as 1e+9999, a
// finite value rounded past a double's range): every record must read back as an object.
struct RealCase {
  const char* name;
  // Stores the real under test in a fresh event, through a setter or as payload text.
  std::function<void(ZoEvent&)> fill;
  // The exact text flattenJson must return.
  const char* list;
};

void PrintTo(const RealCase& c, std::ostream* os) {
  *os << c.name;
}

// Infinities and NaN are written as null. The largest double, 1.7976931348623157e308, would round
// to 1.8e+308 at three digits, which is beyond a double's range, so it is written as 1.79e+308.
// FLT_MAX rounds down to 3.4e+38 and needs no such care. Strings that merely look like such
// numbers must stay untouched.
const RealCase kReals[] = {
    {"FloatInfinity", [](ZoEvent& e) { e.putFloat("v", INFINITY); }, R"({"v":null})"},
    {"FloatNegativeInfinity", [](ZoEvent& e) { e.putFloat("v", -INFINITY); }, R"({"v":null})"},
    {"FloatNaN", [](ZoEvent& e) { e.putFloat("v", NAN); }, R"({"v":null})"},
    {"FloatLargest", [](ZoEvent& e) { e.putFloat("v", FLT_MAX); }, R"({"v":3.4e+38})"},
    {"FloatVector",
     [](ZoEvent& e) {
       e.putFloat("v", std::vector<float>{1.5F, INFINITY, NAN, -INFINITY});
     },
     R"({"v":[1.5,null,null,null]})"},
    {"TextInfinity", [](ZoEvent& e) { e.setPayload(R"({"a":1e400})"); }, R"({"a":null})"},
    {"TextNegativeInfinity", [](ZoEvent& e) { e.setPayload(R"({"a":-1e400})"); }, R"({"a":null})"},
    {"TextLargestDouble", [](ZoEvent& e) { e.setPayload(R"({"a":1.7976931348623157e308})"); },
     R"({"a":1.79e+308})"},
    {"TextLowestDouble", [](ZoEvent& e) { e.setPayload(R"({"a":-1.7976931348623157e308})"); },
     R"({"a":-1.79e+308})"},
    {"TextLargestThatStays", [](ZoEvent& e) { e.setPayload(R"({"a":1.79e308})"); },
     R"({"a":1.79e+308})"},
    {"TextNested",
     [](ZoEvent& e) {
       // The rule has to reach reals inside arrays and nested objects: -1.797e308 would round to
       // -1.8e+308, so it is cut to -1.79e+308.
       e.setPayload(R"({"a":[{"b":1.7976931348623157e308}],"c":{"d":-1.797e308}})");
     },
     R"({"a":[{"b":1.79e+308}],"c":{"d":-1.79e+308}})"},
    {"TextStringsThatLookLikeReals",
     [](ZoEvent& e) { e.setPayload(R"({"s":"1e+9999","t":"-1.8e+308","u":[1e400]})"); },
     R"({"s":"1e+9999","t":"-1.8e+308","u":[null]})"},
    {"TextExponentsThatStay", [](ZoEvent& e) { e.setPayload(R"({"a":1234.5,"b":-1e300})"); },
     R"({"a":1.23e+03,"b":-1e+300})"},
    {"TextThenNestedEvent",
     [](ZoEvent& e) {
       ZoEvent inner(2);
       inner.setPayload(R"({"x":1e400})");
       e.putZoEvent("in", inner);
     },
     R"({"in":{"x":null}})"},
};

// The document is public: what a caller puts there directly is written readable as well.
TEST(JsonEventDataReals, StoredDirectlyAreWrittenReadable) {
  // Writing to root bypasses add, append and setEventData, so this holds only if the reals are
  // dealt with while the document is written.
  JsonEventData data;
  data.root["inf"] = std::numeric_limits<double>::infinity();
  data.root["max"] = std::numeric_limits<double>::max();
  data.root["list"].append(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(data.toString(), R"({"inf":null,"list":[null],"max":1.79e+308})");
}

class JsonEventDataReals : public ::testing::TestWithParam<RealCase> {};

TEST_P(JsonEventDataReals, AreWrittenSoThatTheRecordReadsBack) {
  ZoEvent event(1);
  GetParam().fill(event);
  const std::string list = event.flattenJson();
  EXPECT_EQ(list, GetParam().list);
  // A reader with default settings stands for any consumer of the record. A number out of a
  // double's range would make its parse fail.
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value back;
  std::string errors;
  EXPECT_TRUE(reader->parse(list.data(), list.data() + list.size(), &back, &errors)) << errors;
  EXPECT_TRUE(back.isObject());
}

INSTANTIATE_TEST_SUITE_P(Values, JsonEventDataReals, ::testing::ValuesIn(kReals),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace android
