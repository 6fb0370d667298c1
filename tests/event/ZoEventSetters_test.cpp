/*
 * Pins down how ZoEvent's chained setters build the JSON parameter list and what they drop. Events
 * take a limited number of counted calls, so the tests bring an event close to that limit with
 * filler keys, make the calls under test, and look for their members in the flattened text. Two
 * case tables do the same for the byte limits on keys and on string values, pairing raw input with
 * the exact JSON expected. The remaining tests cover arrays, replaced values, nested events and
 * documents that cannot take a member. Assertions read the text flattenJson returns, so escapes,
 * member order and number format are part of what is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testbench/LogCapture.h"
#include "vantrel/ZoEvent.h"

namespace android {
namespace {

using vantrel_test::LogCapture;

// Stays far below the 32-byte key limit, so a filler key is stored as given and two of them never
// merge.
std::string key(int i) {
  return "k" + std::to_string(i);
}

// Fills `event` with `count` counted putInt calls under distinct keys k0, k1, ...
void fill(ZoEvent& event, int count) {
  // Refused calls pass silently here, so a count above 257 is allowed: on a new event, 258 calls
  // leave k0 to k256 stored and k257 missing.
  for (int i = 0; i < count; ++i) event.putInt(key(i), i);
}

// A plain text search, not a parse: it also matches a member of a nested event, and a name with
// escapes must be given as the JSON spells it. The quotes and colon keep k25 from matching k255.
bool holds(const ZoEvent& event, const std::string& member) {
  return event.flattenJson().find("\"" + member + "\":") != std::string::npos;
}

// One call of each counted setter, storing something under `k`.
struct CountedSetter {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::function<void(ZoEvent&, const std::string& k)> put;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CountedSetter. Without it a failure would print the parameter as raw bytes.
void PrintTo(const CountedSetter& s, std::ostream* os) {
  *os << s.name;
}

// putBool has no row because it does not count. A new counted setter needs a row for its single
// and its vector form, as the two are separate overloads.
const CountedSetter kCountedSetters[] = {
    {"String", [](ZoEvent& e, const std::string& k) { e.putString(k, "v"); }},
    {"Strings",
     [](ZoEvent& e, const std::string& k) {
       // The vector type is spelled out because a bare pair of literals in braces could also be
       // read as std::string's constructor from two iterators.
       e.putString(k, std::vector<std::string>{"a", "b"});
     }},
    {"Int", [](ZoEvent& e, const std::string& k) { e.putInt(k, 1); }},
    {"Ints",
     [](ZoEvent& e, const std::string& k) {
       e.putInt(k, std::vector<int>{1, 2});
     }},
    {"Short", [](ZoEvent& e, const std::string& k) { e.putShort(k, int16_t{1}); }},
    {"Shorts", [](ZoEvent& e, const std::string& k) { e.putShort(k, std::vector<int16_t>{1}); }},
    {"Float", [](ZoEvent& e, const std::string& k) { e.putFloat(k, 1.5f); }},
    {"Floats", [](ZoEvent& e, const std::string& k) { e.putFloat(k, std::vector<float>{1.5f}); }},
    {"Long", [](ZoEvent& e, const std::string& k) { e.putLong(k, int64_t{1}); }},
    {"Longs", [](ZoEvent& e, const std::string& k) { e.putLong(k, std::vector<int64_t>{1}); }},
    {"Event",
     [](ZoEvent& e, const std::string& k) {
       // The inner putInt uses up a call of the nested event only, so the event under test sees
       // one counted call.
       ZoEvent nested(1);
       e.putZoEvent(k, nested.putInt("n", 1));
     }},
    {"Events",
     [](ZoEvent& e, const std::string& k) {
       // One element is needed, since an empty vector would not count. The element itself may be
       // empty: it still arrives, as null.
       std::vector<ZoEvent> nested(1, ZoEvent(1));
       e.putZoEvent(k, nested);
     }},
};

class ZoEventCountedSetter : public ::testing::TestWithParam<CountedSetter> {};

// 256 calls leave the gate open for exactly one more: the 257th call is accepted and counted, so
// the 258th is refused, whichever setter makes them.
TEST_P(ZoEventCountedSetter, IsAcceptedAs257thCallAndRefusedAs258th) {
  ZoEvent second(1);
  fill(second, 256);
  // Fillers k0 to k255 were calls 1 to 256, so this is call 257 and the next line is call 258.
  GetParam().put(second, "accepted");
  GetParam().put(second, "refused");
  EXPECT_TRUE(holds(second, "accepted"));
  EXPECT_FALSE(holds(second, "refused"));
  // The last filler must be present too, otherwise the gate closed early and the two checks above
  // would prove less.
  EXPECT_TRUE(holds(second, key(255)));
}

// Without the naming function the cases would be numbered by their index, and a failure would not
// tell which setter it concerns.
INSTANTIATE_TEST_SUITE_P(Setters, ZoEventCountedSetter, ::testing::ValuesIn(kCountedSetters),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZoEventGate, Accepts257CountedCallsThenOnlyPutBool) {
  ZoEvent event(1);
  fill(event, 258);
  EXPECT_TRUE(holds(event, key(256)));
  EXPECT_FALSE(holds(event, key(257)));
  event.putBool("flag", true);
  EXPECT_TRUE(holds(event, "flag"));
  // putBool did not count: after a copy the count restarts at 0 and takes 257 calls again.
  ZoEvent copy(event);
  // The prefix c keeps these keys apart from the k members that came over with the copy, so each
  // call would add a new member.
  for (int i = 0; i < 258; ++i) copy.putInt("c" + std::to_string(i), i);
  EXPECT_TRUE(holds(copy, "c256"));
  EXPECT_FALSE(holds(copy, "c257"));
}

TEST(ZoEventGate, EmptyVectorsAndPutBoolDoNotCount) {
  ZoEvent event(1);
  fill(event, 256);
  event.putInt("e1", std::vector<int>{});
  event.putString("e2", std::vector<std::string>{});
  std::vector<ZoEvent> none;
  event.putZoEvent("e3", none);
  // If even one of these calls or of the empty vectors above counted, "last" would be call 258 or
  // later and be missing.
  for (int i = 0; i < 10; ++i) event.putBool("b" + std::to_string(i), false);
  event.putInt("last", 1);
  event.putInt("over", 1);
  EXPECT_TRUE(holds(event, "last"));
  EXPECT_FALSE(holds(event, "over"));
  // An empty vector leaves no member at all, not even an empty array.
  EXPECT_FALSE(holds(event, "e1"));
  EXPECT_FALSE(holds(event, "e2"));
  EXPECT_FALSE(holds(event, "e3"));
}

// A copy takes over the members but starts its own count. The source keeps its count, so it stays
// closed after being copied.
TEST(ZoEventGate, CopyAndAssignmentReopenIt) {
  ZoEvent full(1);
  fill(full, 257);
  ZoEvent copied(full);
  ZoEvent assigned(2);
  assigned = full;
  // Pointers let one loop change the two objects themselves; a list of ZoEvent values would hold
  // further copies, which restart the count on their own.
  for (ZoEvent* event : {&copied, &assigned}) {
    for (int i = 0; i < 258; ++i) event->putShort("s" + std::to_string(i), int16_t{1});
    EXPECT_TRUE(holds(*event, "s256"));
    EXPECT_FALSE(holds(*event, "s257"));
  }
  full.putInt("still", 1);
  EXPECT_FALSE(holds(full, "still"));
}

// Both directions are needed. After 257 calls a reset would let "after" in. After 256 calls, a
// payload that counted would shut "one" out and one that reset the count would let "two" in.
TEST(ZoEventGate, SetPayloadNeitherCountsNorReopens) {
  LogCapture log;
  ZoEvent event(1);
  fill(event, 257);
  ASSERT_TRUE(event.setPayload(R"({"fresh":1})"));
  event.putInt("after", 1);
  EXPECT_EQ(event.flattenJson(), R"({"fresh":1})");

  ZoEvent open(1);
  fill(open, 256);
  ASSERT_TRUE(open.setPayload("{}"));
  open.putInt("one", 1).putInt("two", 2);
  EXPECT_EQ(open.flattenJson(), R"({"one":1})");
}

// Cuts count bytes and keep whole UTF-8 characters: a character across the limit is dropped
// whole. Where a key is no valid UTF-8 at the cut, it is cut at the limit, and jsoncpp writes
// what is left of the broken sequence as the replacement character. A string value that is no
// valid UTF-8 has each invalid sequence (the longest start of a valid character, at least one
// byte) replaced by U+FFFD before it is cut, so that the record holds no more than the limit.
// jsoncpp writes every other character as an escape ("\u00e9" for "é").
struct CutCase {
  const char* name;
  std::string input;
  std::string written;  // as it appears in the JSON text
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

// Exactly as long as the limits: 32 bytes for a key, 128 bytes for a string value. One more byte
// is the first to be cut.
const std::string k32(32, 'k');
const std::string v128(128, 'v');

std::string times(int count, const std::string& text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string k(size_t count) {
  return std::string(count, 'k');
}

std::string v(size_t count) {
  return std::string(count, 'v');
}

// Written as byte escapes so that the tests do not depend on the encoding the compiler assumes for
// the source. As separate strings, they also keep a following hex digit from being read into the
// escape.
const std::string kE = "\xc3\xa9";             // é, 2 bytes
const std::string kEuro = "\xe2\x82\xac";      // €, 3 bytes
const std::string kGrin = "\xf0\x9f\x98\x80";  // U+1F600, 4 bytes

// A key's cut, and the whole key as putBool, which does not cut, writes it.
struct KeyCase {
  const char* name;
  std::string input;
  std::string written;  // as it appears in the JSON text
  std::string whole;    // the input uncut, as it appears in the JSON text
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class ZoEventKeyCut : public ::testing::TestWithParam<KeyCase> {};

// Tries the single and the vector path, each on a new event so that the whole text can be
// compared. In the last check the 1 is how a true flag is written.
TEST_P(ZoEventKeyCut, AppliesToEverySetterButPutBool) {
  const KeyCase& c = GetParam();
  ZoEvent event(1);
  event.putInt(c.input, 1);
  EXPECT_EQ(event.flattenJson(), "{\"" + c.written + "\":1}");
  ZoEvent vector(1);
  vector.putLong(c.input, std::vector<int64_t>{2});
  EXPECT_EQ(vector.flattenJson(), "{\"" + c.written + "\":[2]}");
  // putBool keeps the whole key.
  ZoEvent flag(1);
  flag.putBool(c.input, true);
  EXPECT_EQ(flag.flattenJson(), "{\"" + c.whole + "\":1}");
}

// In TwoByteAcrossTheLimit, 31 + 2 = 33 bytes, so the last character goes and 31 bytes stay. In
// WholeCharactersUpTo32, 17 characters of 2 bytes make 34, and 16 of them fill the 32 exactly.
INSTANTIATE_TEST_SUITE_P(
    Keys, ZoEventKeyCut,
    ::testing::Values(
        KeyCase{"Short", "key", "key", "key"}, KeyCase{"Exactly32", k32, k32, k32},
        KeyCase{"Of33", k32 + "x", k32, k32 + "x"},
        KeyCase{"Of40", k32 + "12345678", k32, k32 + "12345678"},
        KeyCase{"TwoByteAcrossTheLimit", k(31) + kE, k(31), k(31) + "\\u00e9"},
        KeyCase{"ThreeByteAcrossTheLimit", k(30) + kEuro, k(30), k(30) + "\\u20ac"},
        KeyCase{"FourByteAcrossTheLimit", k(29) + kGrin, k(29), k(29) + "\\ud83d\\ude00"},
        KeyCase{"FourByteAtTheLastByte", k(31) + kGrin + "k", k(31), k(31) + "\\ud83d\\ude00k"},
        KeyCase{"WholeCharactersUpTo32", times(17, kE), times(16, "\\u00e9"), times(17, "\\u00e9")},
        KeyCase{"OverlongAcrossIsCutByBytes", k(31) + "\xc0\x80", k(31) + "\\ufffd",
                k(31) + "\\ufffd"}),
    [](const auto& info) { return std::string(info.param.name); });

// Cutting comes before the lookup, so long keys with a common start collide: a single value
// replaces the earlier one, while a vector adds to its array. A plain TEST may share the suite
// name, as the parameterized tests run under Keys/ZoEventKeyCut.
TEST(ZoEventKeyCut, KeysEqualInTheirFirst32BytesNameOneMember) {
  ZoEvent event(1);
  event.putInt(k32 + "first", 1).putInt(k32 + "second", 2);
  EXPECT_EQ(event.flattenJson(), "{\"" + k32 + "\":2}");
  ZoEvent vectors(1);
  vectors.putInt(k32 + "a", std::vector<int>{1}).putInt(k32 + "b", std::vector<int>{2});
  EXPECT_EQ(vectors.flattenJson(), "{\"" + k32 + "\":[1,2]}");
}

class ZoEventStringCut : public ::testing::TestWithParam<CutCase> {};

// The second element "b" shows that cutting one element leaves the next one alone.
TEST_P(ZoEventStringCut, AppliesToSingleValuesAndEachElement) {
  const CutCase& c = GetParam();
  ZoEvent event(1);
  event.putString("s", c.input).putString("v", std::vector<std::string>{c.input, "b"});
  EXPECT_EQ(event.flattenJson(),
            "{\"s\":\"" + c.written + "\",\"v\":[\"" + c.written + "\",\"b\"]}");
}

// Replacement comes first and can lengthen the text: 50 invalid bytes become 150, of which 42
// replacements (126 bytes) fit and a 43rd would reach 129. SurrogateIsThree yields three because
// \xa0 cannot follow \xed in valid UTF-8, so each byte stands alone.
INSTANTIATE_TEST_SUITE_P(
    Strings, ZoEventStringCut,
    ::testing::Values(
        CutCase{"Empty", "", ""}, CutCase{"Exactly128", v128, v128},
        CutCase{"Of129", v128 + "x", v128}, CutCase{"Of200", v128 + std::string(72, 'x'), v128},
        CutCase{"TwoByteAcrossTheLimit", v(127) + kE, v(127)},
        CutCase{"ThreeByteAcrossTheLimit", v(126) + kEuro, v(126)},
        CutCase{"ThreeByteAtTheLastByte", v(127) + kEuro, v(127)},
        CutCase{"FourByteAcrossTheLimit", v(125) + kGrin + "v", v(125)},
        CutCase{"CharacterEndingAtTheLimit", v(126) + kE + "x", v(126) + "\\u00e9"},
        CutCase{"AllTwoByte", times(65, kE), times(64, "\\u00e9")},
        CutCase{"AllFourByte", times(33, kGrin), times(32, "\\ud83d\\ude00")},
        // No valid character across the limit: its replacement, 3 bytes, does not fit either.
        CutCase{"LoneLeadByteBeforeTheLimit", v(127) + "\xe9xx", v(127)},
        CutCase{"StrayContinuationBytes", v(126) + "\x80\x80\x80", v(126)},
        CutCase{"SurrogateAcross", v(127) + "\xed\xa0\x80", v(127)},
        CutCase{"OverlongAcross", v(127) + "\xc0\x80", v(127)},
        CutCase{"BeyondU10FFFFAcross", v(126) + "\xf4\x90\x80\x80", v(126)},
        CutCase{"ReplacementEndingAtTheLimit", v(125) + "\xff", v(125) + "\\ufffd"},
        CutCase{"ReplacementsFillingTheLimit", std::string(50, '\xff'),
                times(42, "\\ufffd")},
        // Within the limit, invalid sequences are replaced one U+FFFD each.
        CutCase{"InvalidByteAtTheEnd", "ab\xff", "ab\\ufffd"},
        CutCase{"LeadByteBeforeAsciiKeepsTheAscii", "a\xc3(", "a\\ufffd("},
        CutCase{"TruncatedThreeByteIsOne", "\xe2\x82", "\\ufffd"},
        CutCase{"TruncatedFourByteThenAscii", "\xf0\x9f\x98x", "\\ufffdx"},
        CutCase{"SurrogateIsThree", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
        CutCase{"OverlongIsTwo", "\xc0\xaf", "\\ufffd\\ufffd"},
        CutCase{"BeyondU10FFFFIsFour", "\xf4\x90\x80\x80", times(4, "\\ufffd")},
        CutCase{"ValidAroundInvalid", "\xc3\xa9\x80" + kGrin, "\\u00e9\\ufffd\\ud83d\\ude00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The surplus elements are dropped without using up calls: 150 values cost the same single call as
// one.
TEST(ZoEventVector, KeepsTheFirst100ElementsAndCountsOnce) {
  std::vector<int> values(150);
  for (int i = 0; i < 150; ++i) values[static_cast<size_t>(i)] = i;
  ZoEvent event(1);
  fill(event, 255);
  event.putInt("v", values);
  std::string expected = "[";
  for (int i = 0; i < 100; ++i) expected += (i ? "," : "") + std::to_string(i);
  expected += "]";
  // The expected text ends with the closing bracket, so the search also fails if an element after
  // 99 was kept.
  EXPECT_NE(event.flattenJson().find("\"v\":" + expected), std::string::npos);
  event.putInt("last", 1).putInt("over", 1);  // 255 + 1 + 1: "over" is the 258th
  EXPECT_TRUE(holds(event, "last"));
  EXPECT_FALSE(holds(event, "over"));
}

// The limit of 100 holds for each call, not for the array: two calls with 101 elements leave 100 x
// and 100 y, 200 in all. 3.14159 comes out as 3.14, and 2.0 keeps its fraction.
TEST(ZoEventVector, SecondCallOnTheKeyExtendsTheArray) {
  ZoEvent event(1);
  event.putFloat("f", std::vector<float>{0.5f, 3.14159f}).putFloat("f", std::vector<float>{2.0f});
  event.putString("s", std::vector<std::string>(101, "x"))
      .putString("s", std::vector<std::string>(101, "y"));
  std::string strings;
  // The std::string around the comma is needed because two C string pointers cannot be added.
  for (int i = 0; i < 200; ++i)
    strings += std::string(i ? "," : "") + (i < 100 ? "\"x\"" : "\"y\"");
  EXPECT_EQ(event.flattenJson(), R"({"f":[0.5,3.14,2.0],"s":[)" + strings + "]}");
}

// 250 fillers and 7 calls on one key make 257, though only 251 members exist. The gate counts
// calls, not members.
TEST(ZoEventSingleValue, SameKeyReplacesAndEveryCallCounts) {
  ZoEvent event(1);
  fill(event, 250);
  for (int i = 0; i < 7; ++i) event.putInt("same", i);
  event.putInt("over", 1);
  EXPECT_TRUE(holds(event, "same"));
  EXPECT_NE(event.flattenJson().find("\"same\":6"), std::string::npos);
  EXPECT_FALSE(holds(event, "over"));
}

// The expected order is that of the member names, not of the calls, since jsoncpp keeps an object
// sorted by key. The long value is 2^40, which would not survive a cut to 32 bits, and 0.1f must
// not show the extra digits of its binary value.
TEST(ZoEventSingleValue, StoresEachTypeAndChains) {
  ZoEvent event(1);
  ZoEvent& result = event.putString("s", "abc")
                        .putBool("t", true)
                        .putBool("f", false)
                        .putInt("i", -2147483647 - 1)
                        .putShort("h", int16_t{-5})
                        .putFloat("r", 0.1f)
                        .putLong("l", int64_t{1099511627776});
  EXPECT_EQ(&result, &event);
  EXPECT_EQ(event.flattenJson(),
            R"({"f":0,"h":-5,"i":-2147483648,"l":1099511627776,"r":0.1,"s":"abc","t":1})");
}

TEST(ZoEventNested, CopiesTheParameterListAtTheTimeOfTheCall) {
  ZoEvent parent(1);
  ZoEvent child(987654);
  child.putInt("x", 1);
  // The vector holds a copy of child, so the two changes below touch separate objects and test the
  // single and the vector form apart.
  std::vector<ZoEvent> children{child, ZoEvent(5)};
  parent.putZoEvent("one", child).putZoEvent("many", children);
  child.putInt("x", 2);
  children[0].putInt("y", 3);
  EXPECT_EQ(parent.flattenJson(), R"({"many":[{"x":1},null],"one":{"x":1}})");
  // Only the nested event's parameter list is taken over. Its id, chosen to be easy to find, must
  // not appear.
  EXPECT_EQ(parent.flattenJson().find("987654"), std::string::npos);
  EXPECT_EQ(child.flattenJson(), R"({"x":2})");
}

TEST(ZoEventNested, VectorOfEventsKeepsTheFirst100) {
  ZoEvent parent(1);
  std::vector<ZoEvent> children(120, ZoEvent(2));
  for (size_t i = 0; i < children.size(); ++i) children[i].putInt("i", static_cast<int>(i));
  parent.putZoEvent("c", children);
  const std::string json = parent.flattenJson();
  // Counted from 0, the hundredth child holds 99, and the bracket after it shows that the array
  // ends there.
  EXPECT_NE(json.find(R"({"i":99}])"), std::string::npos) << json;
  EXPECT_EQ(json.find(R"({"i":100})"), std::string::npos);
}

TEST(ZoEventNested, TheEventItselfGivesItsListAsItStoodBeforeTheCall) {
  ZoEvent event(1);
  event.putInt("a", 1);
  // Target and argument are the same object, so the list must be copied before the new member is
  // created; otherwise "self" would show up inside itself.
  event.putZoEvent("self", event);
  EXPECT_EQ(event.flattenJson(), R"({"a":1,"self":{"a":1}})");

  // As a later element, it must not see what the earlier elements already appended.
  std::vector<ZoEvent> events(2, ZoEvent(1));
  events[0].putInt("a", 1);
  events[1].putInt("b", 2);
  // Here the target is also element 1 of the vector. Its entry must read {"b":2}, without the
  // "all" array that is being built.
  events[1].putZoEvent("all", events);
  EXPECT_EQ(events[1].flattenJson(), R"({"all":[{"a":1},{"b":2}],"b":2})");
}

// Where the document cannot take a call, the call changes nothing and throws nothing.
TEST(ZoEventMisuse, VectorSetterOnAKeyHoldingNoArrayChangesNothing) {
  ZoEvent event(1);
  ZoEvent nested(1);
  nested.putInt("n", 1);
  // One key holds a number and the other an object, the two kinds of value an array element cannot
  // be appended to.
  event.putInt("single", 1).putZoEvent("object", nested);
  const std::string before = event.flattenJson();
  EXPECT_NO_THROW(event.putInt("single", std::vector<int>{2}));
  EXPECT_NO_THROW(event.putString("object", std::vector<std::string>{"x"}));
  EXPECT_EQ(event.flattenJson(), before);
}

// The refused payload still becomes the document, so the setters meet an array at the top, where a
// member cannot be stored by name. The chain must run to its end without an exception.
TEST(ZoEventMisuse, SettersAfterARefusedPayloadChangeNothing) {
  LogCapture log;
  ZoEvent event(1);
  EXPECT_FALSE(event.setPayload("[1,2]"));
  ZoEvent nested(1);
  std::vector<ZoEvent> many(1, nested);
  EXPECT_NO_THROW(event.putString("s", "x")
                      .putString("v", std::vector<std::string>{"x"})
                      .putBool("b", true)
                      .putInt("i", 1)
                      .putLong("l", std::vector<int64_t>{1})
                      .putZoEvent("e", nested)
                      .putZoEvent("es", many));
  EXPECT_EQ(event.flattenJson(), "[1,2]");
}

TEST(ZoEventSetters, LogNothing) {
  ZoEvent event(1);
  LogCapture log;
  // The last 43 of these 300 calls are refused, and a refusal must leave no log line either.
  fill(event, 300);
  event.putString("s", std::string(300, 'x')).putBool(std::string(50, 'k'), true);
  EXPECT_THAT(log.lines(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace android
