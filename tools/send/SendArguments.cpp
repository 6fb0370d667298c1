/*
 * Turns the command line of vantrel-send into a SendArguments and stores key-by-key parameters in
 * a ZoEvent. parseSendArguments reads the options, then takes one of three routes: a declared
 * event handed to parseDeclaredEvent, one JSON text kept as it came, or pairs that parseParameter
 * splits and chooseSetter types. Failures travel back as a message and success as "", so a caller
 * tests the string before using the result. putParameters runs afterwards and trusts the setter
 * recorded with each value. The --schema code shares chooseSetter and putParameters for its
 * retired keys.
 */
#include "send/SendArguments.h"

#include <json/writer.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

using android::ZoEvent;

constexpr char kBeyondLong[] =
    "the integer does not fit 64 bits (putLong takes -9223372036854775808 to "
    "9223372036854775807)";

// Booleans are kept out because no vector setter takes them: [true, 1] has to end as a mixed
// array, not as numbers.
bool isNumber(const Json::Value& value) {
  return value.isNumeric() && !value.isBool();
}

// Callers pass numbers only. The comparison is made in double, before narrowing: 1e39 is finite
// there but above FLT_MAX (about 3.4e38), so it is refused, while a value too small for a float
// passes and is rounded.
bool fitsFloat(const Json::Value& value) {
  const double real = value.asDouble();
  return std::isfinite(real) && std::fabs(real) <= FLT_MAX;
}

}  // namespace

// On refusal `*setter` is left as it was, so the returned text has to be tested first. The choice
// depends on the value alone, which lets putMembers in DeclaredEvent.cpp ask again and ignore the
// answer for a list already checked.
std::string chooseSetter(const Json::Value& value, Setter* setter) {
  switch (value.type()) {
    case Json::stringValue:
      *setter = Setter::kString;
      return "";
    case Json::booleanValue:
      *setter = Setter::kBool;
      return "";
    case Json::intValue:
    case Json::uintValue:
      // jsoncpp holds 9223372036854775808 to 18446744073709551615 as unsigned, and these are
      // refused here. Of the rest, 42 goes to putInt and 3000000000, beyond 32 bits, to putLong.
      if (!value.isInt64()) return kBeyondLong;
      *setter = value.isInt() ? Setter::kInt : Setter::kLong;
      return "";
    case Json::realValue:
      if (!fitsFloat(value)) return "the real does not fit a float";
      *setter = Setter::kFloat;
      return "";
    // The members are not looked at: putParameters passes the object on as JSON text, so a null or
    // a mixed array inside it is not refused here.
    case Json::objectValue:
      *setter = Setter::kEvent;
      return "";
    case Json::nullValue:
      return "no setter stores null";
    case Json::arrayValue:
      break;
  }
  // One pass narrows down what all elements have in common. Several flags can stay true together,
  // so the order of the tests after the loop decides: [1, 3000000000] leaves numbers and longs
  // true but ints false, and becomes kLongs.
  bool strings = true;
  bool objects = true;
  bool numbers = true;
  bool reals = false;
  bool ints = true;
  bool longs = true;
  for (const Json::Value& element : value) {
    strings = strings && element.isString();
    objects = objects && element.isObject();
    numbers = numbers && isNumber(element);
    // The stored type is asked, not isInt(), because jsoncpp's isInt() also accepts a real without
    // a fraction. [1, 2.0] leaves ints and longs true, and only this flag sends it to putFloat;
    // hence reals is tested before longs.
    reals = reals || element.type() == Json::realValue;
    ints = ints && element.isInt();
    longs = longs && element.isInt64();
  }
  // An empty array goes to a vector setter too, which then stores nothing.
  if (value.empty() || strings) {
    *setter = Setter::kStrings;
  } else if (objects) {
    *setter = Setter::kEvents;
  } else if (!numbers) {
    return "an array must hold strings only, numbers only or objects only (no booleans, null "
           "or arrays)";
  } else if (reals) {
    // Integers standing among the reals are checked as well, since the whole array is converted to
    // float.
    if (!std::all_of(value.begin(), value.end(), fitsFloat)) {
      return "an element does not fit a float";
    }
    *setter = Setter::kFloats;
  } else if (longs) {
    *setter = ints ? Setter::kInts : Setter::kLongs;
  } else {
    // Reached when the elements are all integers and at least one lies above the signed 64-bit
    // range.
    return std::string("an element: ") + kBeyondLong;
  }
  return "";
}

namespace {

std::string parseId(const std::string& text, int* eventId) {
  // strtoll would skip leading blanks and take a plus sign. Looking at the first character after
  // an optional minus refuses " 5" and "+5", and also "" and "-", where there is no digit at all.
  const char* digits = text.c_str() + (text[0] == '-' ? 1 : 0);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good id.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);  // NOLINT(google-runtime-int)
  if (*digits < '0' || *digits > '9' || *end != '\0' || errno != 0 ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max()) {
    return "'" + text + "' is no event id (a decimal from -2147483648 to 4294967295)";
  }
  // The 32 bits are what counts: 4294967295 and -1 are the same id.
  *eventId = static_cast<int>(static_cast<uint32_t>(value));
  return "";
}

// JSON text, not a pair: it opens an object or array, or has no '=' that would end a key.
bool looksLikeText(const std::string& argument) {
  // The brackets are tested before the '=' because JSON strings may hold one: {"a":"x=y"} is text.
  // It follows that a pair's key cannot begin with { or [.
  return argument.empty() || argument[0] == '{' || argument[0] == '[' ||
         argument.find('=') == std::string::npos;
}

// The argument must hold a '='; parseSendArguments makes sure of it with looksLikeText before
// calling.
std::string parseParameter(const std::string& argument, Parameter* parameter) {
  // The first '=' ends the key, so later ones belong to the value: k=a=b gives the key k and the
  // string a=b.
  const size_t equals = argument.find('=');
  // Only a colon directly before that '=' marks JSON: a:b=c is a string under the key a:b, while
  // a:=1 is the integer 1 under a. The test for 0 keeps "=x" from reading before the start; its
  // empty key is refused below.
  const bool raw = equals > 0 && argument[equals - 1] == ':';
  parameter->key = argument.substr(0, raw ? equals - 1 : equals);
  if (parameter->key.empty()) return "'" + argument + "': the key is empty";
  const std::string text = argument.substr(equals + 1);
  if (!raw) {
    parameter->value = text;
    parameter->setter = Setter::kString;
    return "";
  }
  std::string why = readJson(text, &parameter->value);
  // This has to look at the text, because jsoncpp reads an integer beyond 64 bits as a real:
  // 18446744073709551616 would pass chooseSetter as a float and lose digits silently.
  if (why.empty() && writesIntegerBeyondLong(text)) {
    why = parameter->value.isNumeric() ? kBeyondLong : std::string("an element: ") + kBeyondLong;
  }
  if (why.empty()) why = chooseSetter(parameter->value, &parameter->setter);
  return why.empty() ? "" : "'" + argument + "': " + why;
}

// An empty indentation makes jsoncpp write the value without line breaks.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

// Written by hand to match the code: the id range repeats parseId, the JSON text rule
// looksLikeText, and the KEY:=JSON table chooseSetter. A change to one of those needs the same
// change here.
const char kSendUsage[] =
    "usage: vantrel-send [-v] ID JSON\n"
    "       vantrel-send [-v] ID [KEY=STRING | KEY:=JSON]...\n"
    "       vantrel-send [-v] --schema REGISTRY... NAME [KEY=VALUE | KEY:=JSON]...\n"
    "\n"
    "Reports one event with the identifier ID (-2147483648 to 4294967295; -1 is 4294967295)\n"
    "to /dev/zoev through libvantrel and prints the number of bytes the device accepted.\n"
    "\n"
    "  ID JSON         the parameter list as JSON text, through Vantrel::sendEvent(id, text);\n"
    "                  the library refuses anything but an object. An argument that begins\n"
    "                  with { or [, or holds no =, is JSON text and must be the only one.\n"
    "  ID KEY=STRING   the parameter list key by key, through the setters and\n"
    "  ID KEY:=JSON    Vantrel::sendEvent(event); no pair at all reports an empty list.\n"
    "                  KEY=STRING      putString\n"
    "                  KEY:=true       putBool (the library stores 1 or 0)\n"
    "                  KEY:=42         putInt; putLong for an integer beyond 32 bits\n"
    "                  KEY:=2.5        putFloat (written to 3 significant digits)\n"
    "                  KEY:='\"text\"'   putString\n"
    "                  KEY:='{...}'    putZoEvent, with a nested event holding the object\n"
    "                  KEY:='[...]'    the vector form for an array of one kind: strings,\n"
    "                                  integers (putInt, or putLong if one needs 64 bits),\n"
    "                                  numbers with a real among them (putFloat), or\n"
    "                                  objects (putZoEvent); [] stores nothing\n"
    "                  Refused before anything is reported: an empty KEY, null, integers\n"
    "                  beyond 64 bits, reals beyond a float, and arrays of booleans, of\n"
    "                  nulls, of arrays or of mixed kinds.\n"
    "                  The library's limits apply silently: keys are cut to 32 bytes,\n"
    "                  strings to 128, arrays to 100 elements, and an event keeps at most\n"
    "                  257 pairs (booleans not counted).\n"
    "  --schema REGISTRY\n"
    "                  report the event declared as NAME in REGISTRY, a registry file of\n"
    "                  vantrel-gen (<component>_events.registry.json; repeatable, merged as\n"
    "                  zoevd merges them), each value through the setter of its declared\n"
    "                  type (a short through putShort, a float through putFloat).\n"
    "                  KEY=VALUE reads VALUE as that type: a string as it is; true, false,\n"
    "                  1 or 0 for a bool; a number, or the name of an enum's value; JSON\n"
    "                  for an array or a nested type. null is a float that is no number\n"
    "                  (written null) or a nested event with no member set (written null).\n"
    "                  KEY:=JSON gives JSON for any type. Refused before anything is\n"
    "                  reported, one line each naming the key: an undeclared NAME or KEY, a\n"
    "                  KEY given twice, a required one missing (also from a nested null), a\n"
    "                  wrong type, a value outside its type's range or its enum, a string\n"
    "                  that is no UTF-8 or over its max_bytes, an empty array, an array over\n"
    "                  its max_items (the rules by which zoevd --schema checks records). A\n"
    "                  retired KEY (reserved_params) goes through the setter that fits its\n"
    "                  value, as without --schema.\n"
    "  -v, --verbose   show the library's DEBUG and INFO log lines too\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "The options may come before or after ID.\n"
    "\n"
    "The library's ERROR and WARN lines go to standard error. Exit status: 0 when the device\n"
    "accepted the write (a short count included), 1 when the event was refused or not\n"
    "reported, or the command line is wrong; standard error says why.\n";

// Help and version return "" at once, with no id read and the remaining arguments unchecked, so
// the caller has to test those two flags before using the rest.
std::string parseSendArguments(int argc, char** argv, SendArguments* arguments) {
  int at = 1;
  for (; at < argc; ++at) {
    const std::string option = argv[at];
    if (option == "-h" || option == "--help") {
      arguments->help = true;
      return "";
    }
    if (option == "--version") {
      arguments->version = true;
      return "";
    }
    if (option == "-v" || option == "--verbose") {
      arguments->verbose = true;
      continue;
    }
    if (option == "--schema") {
      // The next argument is taken as the file name however it is spelt, even if it looks like an
      // option.
      if (++at == argc) return "--schema needs a REGISTRY file";
      arguments->schemas.emplace_back(argv[at]);
      continue;
    }
    // The "--" itself is skipped, which may leave `at` equal to argc; both routes below then
    // report the missing ID or NAME.
    if (option == "--") ++at;
    // Anything else ends the options; an ID such as -1 is no option.
    break;
  }
  if (!arguments->schemas.empty()) {
    std::string why = parseDeclaredEvent(
        arguments->schemas, std::vector<std::string>(argv + at, argv + argc), &arguments->declared);
    // The event is set as soon as NAME is found, so the id is filled in even when a pair was
    // refused and `why` is not empty.
    if (arguments->declared.event != nullptr) {
      arguments->eventId = static_cast<int>(arguments->declared.event->id);
    }
    return why;
  }
  if (at >= argc) return "an event ID is needed";
  std::string why = parseId(argv[at], &arguments->eventId);
  if (!why.empty()) return why;
  // Options after the id work as they do before it; no JSON text or pair is spelt like one.
  std::vector<std::string> rest;
  for (++at; at < argc; ++at) {
    const std::string argument = argv[at];
    if (argument == "-h" || argument == "--help") {
      arguments->help = true;
      return "";
    }
    if (argument == "--version") {
      arguments->version = true;
      return "";
    }
    if (argument == "-v" || argument == "--verbose") {
      arguments->verbose = true;
    } else {
      rest.push_back(argument);
    }
  }
  // A single k=v fails this test and goes on as a pair. With nothing after the ID, the loop below
  // does not run and the parameter list stays empty.
  if (rest.size() == 1 && looksLikeText(rest[0])) {
    arguments->isText = true;
    arguments->text = rest[0];
    return "";
  }
  for (const std::string& argument : rest) {
    // Besides refusing JSON text mixed with pairs, this guarantees parseParameter the '=' it
    // relies on.
    if (looksLikeText(argument)) {
      return "'" + argument +
             "' is no KEY=STRING or KEY:=JSON pair (JSON text must be the only argument after "
             "ID)";
    }
    Parameter parameter;
    why = parseParameter(argument, &parameter);
    if (!why.empty()) return why;
    // Order is kept and a repeated key stays as two entries, unlike with --schema, where the
    // second is refused.
    arguments->parameters.push_back(std::move(parameter));
  }
  return "";
}

// Each setter must be one that chooseSetter picked for that very value: the conversions here are
// not checked again, and jsoncpp's asInt() fails on a number outside its range.
void putParameters(ZoEvent& event, const std::vector<Parameter>& parameters) {
  const auto toString = [](const Json::Value& v) { return v.asString(); };
  const auto toInt = [](const Json::Value& v) { return v.asInt(); };
  // The cast fixes the result as int64_t, whichever 64-bit type jsoncpp uses for its own.
  const auto toLong = [](const Json::Value& v) { return static_cast<int64_t>(v.asInt64()); };
  const auto toFloat = [](const Json::Value& v) { return v.asFloat(); };
  for (const Parameter& parameter : parameters) {
    const std::string& key = parameter.key;
    const Json::Value& value = parameter.value;
    switch (parameter.setter) {
      case Setter::kString:
        event.putString(key, value.asString());
        break;
      case Setter::kBool:
        event.putBool(key, value.asBool());
        break;
      case Setter::kInt:
        event.putInt(key, value.asInt());
        break;
      case Setter::kLong:
        event.putLong(key, toLong(value));
        break;
      case Setter::kFloat:
        event.putFloat(key, value.asFloat());
        break;
      case Setter::kEvent: {
        // Only the nested event's parameter list is stored; its id is never seen.
        ZoEvent nested(0);
        nested.setPayload(compact(value));
        event.putZoEvent(key, nested);
        break;
      }
      case Setter::kStrings:
        event.putString(key, elements<std::string>(value, toString));
        break;
      case Setter::kInts:
        event.putInt(key, elements<int>(value, toInt));
        break;
      case Setter::kLongs:
        event.putLong(key, elements<int64_t>(value, toLong));
        break;
      case Setter::kFloats:
        // Integers among the reals are converted too: [1, 2.5] is stored as 1.0 and 2.5.
        event.putFloat(key, elements<float>(value, toFloat));
        break;
      case Setter::kEvents: {
        std::vector<ZoEvent> nested;
        // Never zero here, since an empty array is given kStrings.
        nested.reserve(value.size());
        for (const Json::Value& element : value) {
          // The event is built in place with id 0, then given its element's JSON text, as for a
          // single object.
          nested.emplace_back(0);
          nested.back().setPayload(compact(element));
        }
        event.putZoEvent(key, nested);
        break;
      }
    }
  }
}

}  // namespace vantrel_tools
