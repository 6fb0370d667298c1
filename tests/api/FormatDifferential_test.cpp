// Generated formats against a model of the walk: the model says which arguments the walk reads,
// in what order and of what type, and what it must produce; the real variadic function is called
// with exactly those arguments through libffi.

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/VariadicCall.h"
#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"

namespace {

using vantrel_test::callSendEventVantrelF;
using vantrel_test::CaptureTest;
using vantrel_test::FixedClock;
using vantrel_test::FormatArg;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;

constexpr uint32_t kDefaultSeed = 20261222;
constexpr int kRounds = 400;
constexpr int64_t kSeconds = 1700000000;

// VANTREL_TEST_SEED replays or explores another sequence; make test runs the fixed default.
uint32_t seed() {
  const char* text = std::getenv("VANTREL_TEST_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// What the walk must do with one format.
struct Expectation {
  std::vector<FormatArg> args;       // the arguments it reads, in order
  std::vector<std::string> strings;  // storage behind the string arguments
  Json::Value document;              // the parameter list, when it reports
  bool reports = true;
  std::string warning;  // the WARN line, when it does not
};

class Model {
 public:
  explicit Model(std::mt19937& random) : random_(random) {}

  // A format over a small alphabet: the four conversions, other letters, "%%", ordinary bytes
  // and, sometimes, a trailing '%'.
  std::string format() {
    // Weighted towards the conversions the walk handles, so that most formats get far.
    static const char* const kTokens[] = {"%s", "%s", "%s", "%s", "%d", "%d", "%u", "%u", "%f",
                                          "%f", "%x", "%S", "%%", "%5", "%l", "a",  " ",  "="};
    std::string text;
    const int length = pick(0, 12);
    for (int i = 0; i < length; ++i) text += kTokens[pick(0, std::size(kTokens) - 1)];
    if (pick(0, 9) == 0) text += "%";
    return text;
  }

  Expectation walk(const std::string& format) {
    Expectation e;
    e.strings.reserve(format.size());  // string arguments point into it: no reallocation
    const char* key = nullptr;
    uint64_t count = 0;
    for (size_t at = 0; at < format.size(); ++at) {
      if (format[at] != '%') continue;
      const char letter = at + 1 < format.size() ? format[++at] : (++at, '\0');
      if (key == nullptr) {
        if (letter != 's')
          return refuse(std::move(e), std::string(1, letter) + " not invaild, must be s");
        key = text(e, keyText());
        continue;
      }
      const std::string cutKey = std::string(key).substr(0, 32);
      Json::Value value;
      switch (letter) {
        case 's':
          value = std::string(text(e, valueText())).substr(0, 128);
          break;
        case 'd': {
          const int n = number();
          e.args.emplace_back(n);
          value = n;
          break;
        }
        case 'u': {
          const int n = number();
          e.args.emplace_back(n);
          value = static_cast<int>(static_cast<int16_t>(n));
          break;
        }
        case 'f': {
          const double d = std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
          e.args.emplace_back(d);
          value = static_cast<double>(static_cast<float>(d));
          break;
        }
        default:
          return refuse(std::move(e), std::string(1, letter) + " not support");
      }
      if (count < 257) {
        e.document[cutKey] = value;
        ++count;
      }
      key = nullptr;
    }
    return e;
  }

 private:
  size_t pick(size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, high)(random_);
  }

  int number() {
    return std::uniform_int_distribution<int>(std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max())(random_);
  }

  std::string keyText() {
    static const char* const kKeys[] = {"a", "b", "key",
                                        "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"};
    return kKeys[pick(0, std::size(kKeys) - 1)];
  }

  std::string valueText() {
    return pick(0, 4) == 0 ? std::string(pick(120, 200), 'v') : std::string(pick(0, 5), 'x');
  }

  const char* text(Expectation& e, std::string value) {
    e.strings.push_back(std::move(value));
    const char* pointer = e.strings.back().c_str();
    e.args.emplace_back(pointer);
    return pointer;
  }

  // Moved out, never copied: the string arguments point into e.strings, and a copy's strings
  // would be others.
  static Expectation refuse(Expectation&& e, std::string warning) {
    e.reports = false;
    e.warning = std::move(warning);
    // "%c" with the NUL letter ends the message at the character.
    e.warning.resize(std::strlen(e.warning.c_str()));
    return std::move(e);
  }

  std::mt19937& random_;
};

std::string written(const Json::Value& document) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["precision"] = 3;
  return Json::writeString(builder, document);
}

TEST_F(CaptureTest, GeneratedFormatsDoWhatTheModelSays) {
  const uint32_t initial = seed();
  std::mt19937 random(initial);
  Model model(random);
  const FixedClock clock(kSeconds);
  for (int round = 0; round < kRounds; ++round) {
    const std::string format = model.format();
    const Expectation e = model.walk(format);
    SCOPED_TRACE("seed " + std::to_string(initial) + ", round " + std::to_string(round) +
                 ", format \"" + format + "\" (rerun with VANTREL_TEST_SEED)");
    device().clear();
    LogCapture log;
    const int result = callSendEventVantrelF(1, format.c_str(), e.args);
    if (e.reports) {
      const std::string line =
          "EventId 1 -t " + std::to_string(kSeconds) + " -paraList " + written(e.document);
      ASSERT_EQ(result, static_cast<int>(line.size()));
      ASSERT_TRUE(device().waitForOps(3, 10000));
      ASSERT_EQ(device().writes(), std::vector<std::string>{line});
    } else {
      ASSERT_EQ(result, -1);
      ASSERT_THAT(log.lines(),
                  ::testing::Contains(LogLine{ANDROID_LOG_WARN, "Vantrel", e.warning}));
      ASSERT_TRUE(device().ops().empty());
    }
  }
}

}  // namespace
