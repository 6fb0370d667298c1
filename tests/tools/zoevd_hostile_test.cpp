// zoevd's own outputs, --json and --json --schema, take the records of HostileRecords.h that a
// hostile writer sends: one line each, valid UTF-8 and strict JSON, the bytes recoverable. Host
// only: zoevd serves the device here.

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostileRecords.h"
#include "ToolProcess.h"

namespace vantrel_test {
namespace {

// zoevd's own outputs take the same records: plain, --json and --json --schema.
using ZoevdHostile = ZoevdTest;

TEST_F(ZoevdHostile, JsonAndSchemaOutputsTakeEveryHostileRecord) {
  for (const bool schema : {false, true}) {
    SCOPED_TRACE(schema ? "--json --schema" : "--json");
    std::vector<std::string> options = {"--json"};
    if (schema) options.insert(options.end(), {"--schema", kRadio});
    Zoevd zoevd(options);
    ASSERT_TRUE(zoevd.serving()) << zoevd.finish().err;
    for (const HostileCase& c : hostileCases()) {
      ASSERT_EQ(writeAsNobody(c.bytes), static_cast<ssize_t>(c.bytes.size())) << c.name;
    }
    const ToolResult stopped = zoevd.finish(SIGTERM);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    const std::vector<std::string> lines = linesOf(stopped.out);
    ASSERT_EQ(lines.size(), hostileCases().size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const HostileCase& c = hostileCases()[i];
      SCOPED_TRACE(c.name);
      Json::Value object;
      ASSERT_EQ(readStrictJson(lines[i], &object), "") << lines[i].substr(0, 400);
      EXPECT_EQ(object["accepted"].asUInt64(), c.bytes.size());
      EXPECT_EQ(object.isMember("paraList"), c.line);
      if (!c.line) {
        EXPECT_TRUE(bytesOf(object, "") == c.bytes);
      }
      EXPECT_EQ(object.isMember("problems"), schema);
    }
  }
}

}  // namespace
}  // namespace vantrel_test
