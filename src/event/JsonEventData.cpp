#include "vantrel/JsonEventData.h"

#include <android/log.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ios>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <utility>

#include "event/AllocationFailure.h"
#include "event/EventLog.h"

namespace android {

using vantrel_internal::isAllocationFailure;
using vantrel_internal::kEventLogTag;

ZoEvent::ZoEventPayload::~ZoEventPayload() = default;

namespace {

// Significant digits of reals in the written parameter list.
constexpr int kRealPrecision = 3;
// The largest magnitude of 3 significant digits within a double's range: a parsed real beyond
// it would be written rounded up to 1.8e+308, which no JSON reader takes back.
constexpr double kLargestWritableReal = 1.79e308;

// Makes every real of `value` one the writer puts as readable JSON: the reader takes 1e400 as an
// infinity, and keeps 1.7976931348623157e308, which rounds past a double's range.
void keepRealsReadable(Json::Value& value) {
  switch (value.type()) {
    case Json::realValue: {
      const double real = value.asDouble();
      if (!std::isfinite(real)) {
        value = Json::Value();
      } else if (std::fabs(real) > kLargestWritableReal) {
        value = std::copysign(kLargestWritableReal, real);
      }
      break;
    }
    case Json::arrayValue:
    case Json::objectValue:
      for (Json::Value& member : value) keepRealsReadable(member);
      break;
    default:
      break;
  }
}

// Whether the written `text` may hold a real no reader takes back. The writer puts an infinity
// as 1e+9999 and a real it rounds past a double's range as 1.8e+308; in compact JSON a '+'
// stands only in an exponent or inside a string, so one search for it finds every candidate, and
// a string that merely looks like one costs no more than a second rendering. Finding the rare
// case in the text costs a typical report a few dozen instructions where walking its document
// cost about 500, and a 230 KB record about 24,000 where the walk cost 1.5 million.
bool mayHoldUnreadableReal(std::string_view text) {
  for (size_t plus = text.find('+'); plus != std::string_view::npos;
       plus = text.find('+', plus + 1)) {
    const std::string_view exponent = text.substr(plus + 1);
    if (plus > 0 && text[plus - 1] == 'e' &&
        (exponent.substr(0, 4) == "9999" || exponent.substr(0, 3) == "308")) {
      return true;
    }
  }
  return false;
}

// Whether `text` may hold a comment: every comment starts with "//" or "/*".
bool mayHoldComment(std::string_view text) {
  for (size_t slash = text.find('/'); slash != std::string_view::npos && slash + 1 < text.size();
       slash = text.find('/', slash + 1)) {
    if (text[slash + 1] == '/' || text[slash + 1] == '*') return true;
  }
  return false;
}

Json::Value toJson(const std::string& value) {
  return Json::Value(value);
}
Json::Value toJson(int16_t value) {
  return Json::Value(static_cast<int>(value));
}
Json::Value toJson(int value) {
  return Json::Value(value);
}
// The writer puts an infinity as 1e+9999, which no JSON reader takes back: null instead, as it
// already writes NaN. No float rounds past the range of a double at 3 digits.
Json::Value toJson(float value) {
  if (!std::isfinite(value)) return Json::Value();
  return Json::Value(static_cast<double>(value));
}
Json::Value toJson(int64_t value) {
  return Json::Value(static_cast<Json::Int64>(value));
}
// Another payload's document, already copied by the caller.
Json::Value toJson(Json::Value&& document) {
  return std::move(document);
}

// jsoncpp asserts (and throws) on member access to anything but null or an object, and on append
// to anything but null or an array. These checks turn such calls into no-ops instead. They ask
// for the type once: every is*() predicate is an out-of-line call that asks for it again, and a
// vector setter runs these checks once per element.
bool isNullOr(const Json::Value& value, Json::ValueType kind) {
  const Json::ValueType type = value.type();
  return type == Json::nullValue || type == kind;
}

// Templates rather than functions of a Json::Value, so that each overload below gets a copy of
// its own that the compiler inlines: the element path runs for every element of a vector.
template <typename T>
void setMember(Json::Value& root, const std::string& key, T&& value) {
  if (!isNullOr(root, Json::objectValue)) return;
  root[key] = toJson(std::forward<T>(value));
}

template <typename T>
void appendElement(Json::Value& root, const std::string& key, T&& value) {
  if (!isNullOr(root, Json::objectValue)) return;
  Json::Value& member = root[key];
  if (!isNullOr(member, Json::arrayValue)) return;
  member.append(toJson(std::forward<T>(value)));
}

// Runs `step`, giving an allocation failure that jsoncpp reports as its own exception as the
// std::bad_alloc it is, so that no caller takes it for a fault of the text.
template <typename Step>
auto allocationFailureAsBadAlloc(const Step& step) {
  try {
    return step();
  } catch (const Json::Exception& e) {
    if (isAllocationFailure(e)) throw std::bad_alloc();
    throw;
  }
}

bool parseInto(Json::Value& root, const std::string& text) {
  Json::CharReaderBuilder builder;
  // Comments are accepted as the default reader accepts them, but not kept: the writer would
  // write them back, and with no indentation a "//" comment loses its line end and comments out
  // the rest of the parameter list on the device. Only a text that holds a comment needs the
  // setting; without one the default reader keeps nothing. The setting costs about 650
  // instructions; it spares the reader some 18 a value, so it pays for itself only past some 30
  // values, which few events hold.
  if (mayHoldComment(text)) builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  bool parsed = false;
  // The default reader throws rather than fails on some input (nesting beyond its stack limit,
  // for one): that is a refusal of the text like any other. Only jsoncpp's own exception is one;
  // running out of memory says nothing about the text and goes on to the caller's boundary.
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const Json::Exception& e) {
    if (isAllocationFailure(e)) throw;
    errors = e.what();
  }
  if (!parsed) {
    __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "convert %s to json fail, %s",
                        text.c_str(), errors.c_str());
    errno = EINVAL;
    return false;
  }
  if (root.type() != Json::objectValue) {
    __android_log_print(ANDROID_LOG_ERROR, kEventLogTag, "json invalid, %s", text.c_str());
    errno = EINVAL;
    return false;
  }
  return true;
}

// Where the writer puts the text: straight into the string that toString returns. Writing into
// an ostringstream instead, as Json::writeString does, cost a typical list about 1,700
// instructions more: the string stream's construction, its own buffer, and the copy of the text
// out of it at the end.
class TextSink : public std::streambuf {
 public:
  explicit TextSink(std::string& text) : text_(text) {}

 protected:
  std::streamsize xsputn(const char* chars, std::streamsize count) override {
    text_.append(chars, static_cast<size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    text_.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::string& text_;
};

// Room for a typical list, so that it is written in one allocation, as an ostringstream's first
// buffer holds it. An empty document's "{}" or "null" stays in the string itself.
constexpr size_t kTextReserve = 512;

std::string render(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["precision"] = kRealPrecision;
  std::string text;
  if (!root.empty()) text.reserve(kTextReserve);
  TextSink sink(text);
  // What Json::writeString does, with one more difference: an ostream whose buffer cannot grow
  // swallows the bad_alloc, sets badbit and quietly drops the rest of the document, and
  // writeString returns that truncated text as if it were whole. This stream rethrows instead,
  // so a report fails rather than write a cut-off parameter list to the device.
  std::ostream out(&sink);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(root, &out);
  return text;
}

// Every record reads back as JSON: a document holding a real that the writer would put beyond a
// reader's range (parsed text, or another payload's document nested in this one) is written
// from a copy in which such reals are made readable.
std::string writeCompact(const Json::Value& root) {
  std::string text = render(root);
  if (mayHoldUnreadableReal(text)) {
    Json::Value readable(root);
    keepRealsReadable(readable);
    text = render(readable);
  }
  return text;
}

// Null for a null pointer, and for a payload this library did not make.
const JsonEventData* asJson(const ZoEvent::ZoEventPayload* payload) {
  return dynamic_cast<const JsonEventData*>(payload);
}

}  // namespace

void JsonEventData::add(const std::string& key, const std::string& value) {
  setMember(root, key, value);
}
void JsonEventData::add(const std::string& key, int16_t value) {
  setMember(root, key, value);
}
void JsonEventData::add(const std::string& key, int value) {
  setMember(root, key, value);
}
void JsonEventData::add(const std::string& key, float value) {
  setMember(root, key, value);
}
void JsonEventData::add(const std::string& key, int64_t value) {
  setMember(root, key, value);
}
// The other document is copied into the argument before this one is touched, so a payload may
// be added to itself.
void JsonEventData::add(const std::string& key, const ZoEvent::ZoEventPayload* value) {
  if (const JsonEventData* other = asJson(value)) setMember(root, key, Json::Value(other->root));
}

void JsonEventData::append(const std::string& key, const std::string& value) {
  appendElement(root, key, value);
}
void JsonEventData::append(const std::string& key, int16_t value) {
  appendElement(root, key, value);
}
void JsonEventData::append(const std::string& key, int value) {
  appendElement(root, key, value);
}
void JsonEventData::append(const std::string& key, float value) {
  appendElement(root, key, value);
}
void JsonEventData::append(const std::string& key, int64_t value) {
  appendElement(root, key, value);
}
void JsonEventData::append(const std::string& key, const ZoEvent::ZoEventPayload* value) {
  if (const JsonEventData* other = asJson(value)) {
    appendElement(root, key, Json::Value(other->root));
  }
}

bool JsonEventData::setEventData(const std::string& text) {
  return allocationFailureAsBadAlloc([&] { return parseInto(root, text); });
}

std::string JsonEventData::toString() const {
  return allocationFailureAsBadAlloc([&] { return writeCompact(root); });
}

std::unique_ptr<ZoEvent::ZoEventPayload> JsonEventData::clone() {
  auto copy = std::make_unique<JsonEventData>();
  copy->root = root;
  return copy;
}

}  // namespace android
