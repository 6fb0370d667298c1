/*
 * Sends one event record to the device along several roads that meet in Record. The JSON roads
 * parse text into the record's document, while the setter and formatted roads store members
 * through Document, which applies the limits. Record::send then renders the document, builds the
 * line, and opens, writes and closes the device. A Record has to be filled between its
 * construction, which fixes the timestamp, and send. The functions in step do single parts of this
 * work, and floorReport does the device part alone with a ready line.
 */
#include "Minimum.h"

#include <android/log.h>
#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <stdarg.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrel_bench {

namespace {

// The contract's fixed values, stated here again on purpose: the minimum is written from the
// contract, not from the library's code.
constexpr char kEventTag[] = "ZoEvent";
constexpr char kApiTag[] = "Vantrel";
constexpr char kDevicePath[] = "/dev/zoev";
// The gate compares before it counts, so calls made with count_ from 0 to 256 store their value,
// and the 258th and later ones are ignored.
constexpr uint64_t kMaxCountedCalls = 257;
constexpr size_t kMaxKeyBytes = 32;
constexpr size_t kMaxStringBytes = 128;
constexpr size_t kMaxVectorElements = 100;
constexpr int kRealPrecision = 3;
// Enough for the largest uint32_t, 4294967295, so to_chars in buildLine cannot run out of room and
// its error code needs no check.
constexpr size_t kMaxDecimalDigits = 10;

// The device, open for one report.
class Descriptor {
 public:
  // NOLINTNEXTLINE(android-cloexec-open): the driver's contract is O_WRONLY and nothing else.
  Descriptor() : fd_(open(kDevicePath, O_WRONLY)) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Makes one write and returns its byte count, or -1 on failure. A short count is returned as it
  // is, without a second write for the rest.
  int write(const std::string& line) const {
    const ssize_t written = ::write(fd_, line.data(), line.size());
    return written < 0 ? -1 : static_cast<int>(written);
  }

 private:
  int fd_;
};

// One event: its identifier, its second and its document, with the lifecycle lines the
// contract prints for it.
class Record {
 public:
  // The clock is read in the initializer list, so the timestamp precedes the log line and any
  // parsing or filling. A negative identifier wraps to unsigned: -1 is sent as 4294967295.
  explicit Record(int eventId)
      : eventId_(static_cast<uint32_t>(eventId)), seconds_(step::readClock()) {
    __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "ZoEvent: this %p, paylod=%p", this, &root);
  }
  ~Record() {
    __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "~ZoEvent: this %p, paylod=%p", this, &root);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  int send() const {
    const std::string line = step::buildLine(eventId_, seconds_, compactJson(root));
    __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "flatten %s", line.c_str());
    // Opened once the line is complete and closed on leaving send, so the close falls after the
    // outcome is logged and before the Record's destruction line.
    const Descriptor device;
    if (!device.isOpen()) {
      __android_log_print(ANDROID_LOG_ERROR, kEventTag, "report:open zoev fail, %s", line.c_str());
      return -1;
    }
    const int result = device.write(line);
    if (result < 0) {
      __android_log_print(ANDROID_LOG_ERROR, kEventTag, "report:%s fail", line.c_str());
    } else {
      __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "report:%s success", line.c_str());
    }
    return result;
  }

  // Starts as JSON null and becomes an object when the first member is stored, or takes the value
  // the parse yields.
  Json::Value root;

 private:
  const uint32_t eventId_;
  const uint32_t seconds_;
};

// `text`, or its first `limit` bytes kept in `spill`.
const std::string& bounded(const std::string& text, size_t limit, std::string& spill) {
  // Short text is returned without a copy, so the result lives only as long as text, or until
  // spill is used again.
  if (text.size() <= limit) return text;
  spill.assign(text, 0, limit);
  return spill;
}

// The setters' side of the contract over a bare document: the key cut, the string cut, the
// vector cut and the count gate, each member stored by assignment and each element by append.
class Document {
 public:
  explicit Document(Json::Value& root) : root_(root) {}

  template <typename T>
  void put(const std::string& key, const T& value) {
    // This counts calls, not distinct keys: storing one key twice uses two calls and keeps the
    // last value.
    if (count_ >= kMaxCountedCalls) return;
    root_[bounded(key, kMaxKeyBytes, keySpill_)] = toJson(value);
    ++count_;
  }

  template <typename T>
  void putAll(const std::string& key, const std::vector<T>& values) {
    // An empty vector leaves no member behind and uses up no call.
    if (values.empty() || count_ >= kMaxCountedCalls) return;
    // The cut key may live in keySpill_ through the whole loop, which is why string elements are
    // cut into valueSpill_ instead.
    const std::string& cut = bounded(key, kMaxKeyBytes, keySpill_);
    const size_t count = std::min(values.size(), kMaxVectorElements);
    // The first append turns the null member into an array; a key that already holds an array
    // grows. Of 250 values the first 100 are stored.
    for (size_t i = 0; i < count; ++i) root_[cut].append(toJson(values[i]));
    ++count_;
  }

 private:
  Json::Value toJson(const std::string& value) {
    return Json::Value(bounded(value, kMaxStringBytes, valueSpill_));
  }
  static Json::Value toJson(int value) { return Json::Value(value); }
  static Json::Value toJson(int16_t value) { return Json::Value(static_cast<int>(value)); }
  static Json::Value toJson(float value) { return Json::Value(static_cast<double>(value)); }
  static Json::Value toJson(int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

  Json::Value& root_;
  uint64_t count_ = 0;
  std::string keySpill_;
  std::string valueSpill_;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

void fill(Document& document, const Event& event) {
  for (const Member& member : event.members) {
    std::visit(
        [&](const auto& value) {
          // The lambda is compiled for each type the variant can hold, and toJson has no overload
          // for a vector, so the choice must be made at compile time.
          if constexpr (IsVector<std::decay_t<decltype(value)>>::value) {
            document.putAll(member.key, value);
          } else {
            document.put(member.key, value);
          }
        },
        member.value);
  }
}

}  // namespace

namespace step {

uint32_t readClock() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(now.tv_sec);
}

int newReader() {
  const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader != nullptr ? 0 : -1;
}

bool parse(const std::string& text, Json::Value* root) {
  const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), root, &errors)) {
    __android_log_print(ANDROID_LOG_ERROR, kEventTag, "convert %s to json fail, %s", text.c_str(),
                        errors.c_str());
    return false;
  }
  // Text such as [1] parses under the default settings but is not an object, so a successful parse
  // is not enough.
  if (root->type() != Json::objectValue) {
    __android_log_print(ANDROID_LOG_ERROR, kEventTag, "json invalid, %s", text.c_str());
    return false;
  }
  return true;
}

int newWriter() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["precision"] = kRealPrecision;
  return 0;
}

// Identifier 1001, second 1700000000 and list {} give "EventId 1001 -t 1700000000 -paraList {}".
// The reserve adds up to 8 + 4 + 4 + 10 + 11 + 2 = 39 bytes, so the appends need no further
// allocation.
std::string buildLine(uint32_t eventId, uint32_t seconds, const std::string& list) {
  constexpr std::string_view kIdLabel = "EventId ";
  constexpr std::string_view kTimeLabel = " -t ";
  constexpr std::string_view kListLabel = " -paraList ";
  char id[kMaxDecimalDigits];
  char time[kMaxDecimalDigits];
  const size_t idLength =
      static_cast<size_t>(std::to_chars(id, id + kMaxDecimalDigits, eventId).ptr - id);
  const size_t timeLength =
      static_cast<size_t>(std::to_chars(time, time + kMaxDecimalDigits, seconds).ptr - time);
  std::string line;
  line.reserve(kIdLabel.size() + idLength + kTimeLabel.size() + timeLength + kListLabel.size() +
               list.size());
  line.append(kIdLabel)
      .append(id, idLength)
      .append(kTimeLabel)
      .append(time, timeLength)
      .append(kListLabel)
      .append(list);
  return line;
}

int logLines(const std::string& line) {
  // Only its address matters, as a pointer for the log lines to print.
  const int event = 0;
  __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "ZoEvent: this %p, paylod=%p", &event, &line);
  __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "flatten %s", line.c_str());
  __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "report:%s success", line.c_str());
  __android_log_print(ANDROID_LOG_DEBUG, kEventTag, "~ZoEvent: this %p, paylod=%p", &event, &line);
  return 0;
}

}  // namespace step

// The new Document starts counting at zero, so the call limit applies to each fill separately.
void fillDocument(Json::Value& root, const Event& event) {
  Document document(root);
  fill(document, event);
}

std::string compactJson(const Json::Value& root) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // jsoncpp counts this as significant digits by default, not decimals: 36.5 stays 36.5, while
  // 12.345 becomes 12.3.
  builder["precision"] = kRealPrecision;
  return Json::writeString(builder, root);
}

// The Record exists before the parse, so rejected text still logs the construction and destruction
// lines, but the device is never opened.
int minimumJsonString(int eventId, const std::string& json) {
  Record record(eventId);
  if (!step::parse(json, &record.root)) {
    __android_log_print(ANDROID_LOG_ERROR, kApiTag, "event invalid %s", json.c_str());
    return -1;
  }
  return record.send();
}

// json must point to terminated text; a null pointer cannot be made into a std::string.
int minimumJsonText(int eventId, const char* json) {
  return minimumJsonString(eventId, std::string(json));
}

int minimumSetters(const Event& event) {
  Record record(static_cast<int>(event.id));
  fillDocument(record.root, event);
  return record.send();
}

// Reads conversions in pairs, a key and then its value, and skips characters outside them. "%s%d"
// with "attempt" and 2 stores {"attempt":2}. A last key without a value is dropped, and the report
// is still sent.
int minimumFormatted(int eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Record record(eventId);
  Document document(record.root);
  bool wellFormed = true;
  const char* key = nullptr;
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') continue;
    // A format ending in '%' yields the terminator here, which matches no conversion, so the loop
    // breaks before it can step past the end.
    const char letter = *++at;
    if (key == nullptr) {
      if (letter != 's') {
        __android_log_print(ANDROID_LOG_WARN, kApiTag, "%c not invaild, must be s", letter);
        wellFormed = false;
        break;
      }
      // Only the pointer is kept until the value arrives, so a non-null key here also marks that a
      // value is due next.
      key = va_arg(args, const char*);  // NOLINT(clang-analyzer-valist.Uninitialized)
      continue;
    }
    if (letter == 's') {
      document.put(std::string(key), std::string(va_arg(args, const char*)));
    } else if (letter == 'd') {
      document.put(std::string(key), va_arg(args, int));
    } else if (letter == 'u') {
      // Variadic calls promote short to int and float to double, so both are read in the wide type
      // and narrowed. An argument of 70000 becomes 70000 - 65536 = 4464.
      document.put(std::string(key), static_cast<int16_t>(va_arg(args, int)));
    } else if (letter == 'f') {
      document.put(std::string(key), static_cast<float>(va_arg(args, double)));
    } else {
      __android_log_print(ANDROID_LOG_WARN, kApiTag, "%c not support", letter);
      wellFormed = false;
      break;
    }
    key = nullptr;
  }
  va_end(args);
  // Errors break out of the loop rather than return, so va_end runs on each path. Members stored
  // before the error are discarded with the record.
  return wellFormed ? record.send() : -1;
}

int floorReport(const std::string& line) {
  const Descriptor device;
  return device.isOpen() ? device.write(line) : -1;
}

}  // namespace vantrel_bench
