// The public JSONTestSuite parsing files, kept in tests/data, as bad (and good) input for
// both ways JSON text gets in: sendEventVantrel with the file as a C string, and setPayload with
// all its bytes. Whatever the reader makes of a file, the library must not crash or hang, an
// accepted text must be reported as a record whose parameter list is a JSON object, and a refused
// one must give -1 with its two ERROR lines and write nothing.

#include <android/log.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testbench/DeviceSandbox.h"
#include "testbench/FixedClock.h"
#include "testbench/LogCapture.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/send_event.h"

namespace android {
namespace {

using vantrel_test::CaptureTest;
using vantrel_test::FixedClock;
using vantrel_test::LogCapture;
using vantrel_test::LogLine;
using vantrel_tools::DeviceOp;

constexpr int kId = 8;
constexpr char kListLabel[] = " -paraList ";

struct Sample {
  std::string name;
  std::string bytes;
};

std::vector<Sample> readSuite(const std::filesystem::path& dir) {
  std::vector<Sample> samples;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    samples.push_back(
        {entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return samples;
}

bool isObjectText(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors) && value.isObject();
}

// A text that every parser must accept ("y_") and whose top level is an object.
bool mustBeAccepted(const Sample& sample) {
  const size_t first = sample.bytes.find_first_not_of(" \t\r\n");
  return sample.name.rfind("y_", 0) == 0 && first != std::string::npos &&
         sample.bytes[first] == '{';
}

// The parameter list of a record line, or "" when the line is no record line.
std::string listOf(const std::string& line) {
  const size_t at = line.find(kListLabel);
  return at == std::string::npos ? "" : line.substr(at + sizeof(kListLabel) - 1);
}

// liblog cuts long messages, so a logged line is checked against the start it must have, as far
// as the message goes.
bool startsLike(const LogLine& line, int priority, const std::string& tag,
                const std::string& start) {
  const size_t n = std::min(line.message.size(), start.size());
  return line.priority == priority && line.tag == tag && !line.message.empty() &&
         line.message.compare(0, n, start, 0, n) == 0;
}

// What the payload logs when it refuses `text` (as far as the C string goes).
bool isRefusalLine(const LogLine& line, const std::string& text) {
  return startsLike(line, ANDROID_LOG_ERROR, "ZoEvent", "convert " + text + " to json fail, ") ||
         startsLike(line, ANDROID_LOG_ERROR, "ZoEvent", "json invalid, " + text);
}

std::vector<LogLine> errorLines(const LogCapture& log) {
  std::vector<LogLine> lines = log.lines();
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const LogLine& line) { return line.priority < ANDROID_LOG_WARN; }),
              lines.end());
  return lines;
}

class JsonTestSuite : public CaptureTest {
 protected:
  void SetUp() override {
    const std::filesystem::path dir =
        std::filesystem::path(VANTREL_JSONTESTSUITE_DIR) / "test_parsing";
    if (!std::filesystem::is_directory(dir)) {
      vantrel_test::cannotRun("the JSONTestSuite files are missing (" + dir.string() +
                              "); configure with -DVANTREL_JSONTESTSUITE_DIR=DIR to run this test");
      return;
    }
    samples_ = readSuite(dir);
    ASSERT_FALSE(samples_.empty()) << dir;
    CaptureTest::SetUp();
  }

  // The writes the device received since the last call, and whether it was opened meanwhile.
  // The device records an open and a write before it answers them.
  std::vector<std::string> newWrites(bool* opened = nullptr) {
    std::vector<std::string> fresh;
    size_t opens = 0;
    const std::vector<DeviceOp> ops = device().ops();
    for (const DeviceOp& op : ops) {
      if (op.kind == DeviceOp::Kind::kOpen) ++opens;
    }
    const std::vector<std::string> writes = device().writes();
    fresh.assign(writes.begin() + static_cast<std::ptrdiff_t>(writesSeen_), writes.end());
    writesSeen_ = writes.size();
    if (opened != nullptr) *opened = opens > opensSeen_;
    opensSeen_ = opens;
    return fresh;
  }

  std::vector<Sample> samples_;
  size_t writesSeen_ = 0;
  size_t opensSeen_ = 0;
};

TEST_F(JsonTestSuite, EveryFileIsReportedAsAnObjectOrRefusedCleanly) {
  const FixedClock clock(1700000000);
  LogCapture log;
  size_t accepted = 0;
  for (const Sample& sample : samples_) {
    SCOPED_TRACE(sample.name);
    // The C entry point sees the file as far as its first NUL.
    const std::string text = sample.bytes.substr(0, sample.bytes.find('\0'));
    log.clear();
    const int result = sendEventVantrel(kId, sample.bytes.c_str());
    if (result >= 0) {
      ++accepted;
      const std::vector<std::string> writes = newWrites();
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(result, static_cast<int>(writes[0].size()));
      EXPECT_TRUE(isObjectText(listOf(writes[0]))) << writes[0];
      EXPECT_TRUE(errorLines(log).empty());
    } else {
      const std::vector<LogLine> errors = errorLines(log);
      ASSERT_EQ(errors.size(), 2u);
      EXPECT_TRUE(isRefusalLine(errors[0], text)) << errors[0].message;
      EXPECT_TRUE(startsLike(errors[1], ANDROID_LOG_ERROR, "Vantrel", "event invalid " + text))
          << errors[1].message;
      bool opened = false;
      EXPECT_TRUE(newWrites(&opened).empty());
      EXPECT_FALSE(opened) << "a refused text opened the device";
    }

    // Every byte, through the event itself; the NUL-free files must get the same answer.
    ZoEvent event(kId);
    log.clear();
    const bool set = event.setPayload(sample.bytes);
    if (sample.bytes == text) {
      EXPECT_EQ(set, result >= 0);
    }
    if (mustBeAccepted(sample)) {
      EXPECT_TRUE(set) << "a conforming object text was refused";
    }
    if (set) {
      EXPECT_TRUE(isObjectText(event.flattenJson())) << event.flattenJson();
      EXPECT_EQ(event.report(), static_cast<int>(event.flatten().size()));
      EXPECT_EQ(newWrites(), std::vector<std::string>{event.flatten()});
    } else {
      const std::vector<LogLine> errors = errorLines(log);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(isRefusalLine(errors[0], text)) << errors[0].message;
    }
  }
  // The suite holds both kinds; a run that accepted none or all of it tested nothing.
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, samples_.size());
}

}  // namespace
}  // namespace android
