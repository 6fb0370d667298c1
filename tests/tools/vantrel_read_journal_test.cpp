// vantrel-read -o export into Debian's systemd-journal-remote, as a collector takes records: piped
// into it, and sent to one listening on loopback TCP (--listen-raw), each read back with
// journalctl --file ... -o json. Every record arrives as one entry with its stamps, its bytes
// whole (binary-safe where they need it) and what --schema found.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventDeviceTest.h"
#include "ToolProcess.h"

namespace vantrel_test {
namespace {

using ::testing::ElementsAre;

constexpr char kJournalRemote[] = "/lib/systemd/systemd-journal-remote";
const std::string kPower = std::string(SCHEMA_DATA_DIR) + "/power_events.registry.json";

// `writer | reader`, started: the reader's standard output and error go to `scratch`'s "out" and
// "err".
struct Pipeline {
  pid_t writer = -1;
  pid_t reader = -1;
};

Pipeline startPipeline(const std::vector<std::string>& writer,
                       const std::vector<std::string>& reader, const ScratchDir& scratch);

// The exit status of a started pipeline's reader, once both ended.
int finishPipeline(const Pipeline& started) {
  waitExit(started.writer);
  return waitExit(started.reader);
}

// Runs `writer | reader` to its end: the reader's exit status.
int pipeline(const std::vector<std::string>& writer, const std::vector<std::string>& reader,
             const ScratchDir& scratch) {
  return finishPipeline(startPipeline(writer, reader, scratch));
}

Pipeline startPipeline(const std::vector<std::string>& writer,
                       const std::vector<std::string>& reader, const ScratchDir& scratch) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  const int out = open(scratch.file("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int err = open(scratch.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t first = forkExec(emulated(writer), -1, ends[1], null);
  const pid_t second = forkExec(reader, ends[0], out, err);
  close(ends[0]);
  close(ends[1]);
  close(out);
  close(err);
  close(null);
  return {first, second};
}

// The entries of a journal file, as journalctl -o json gives them.
std::vector<Json::Value> entriesOf(const std::string& journal) {
  const ToolResult shown = runTool({"/usr/bin/journalctl", "--file", journal, "-o", "json"});
  std::vector<Json::Value> entries;
  for (const std::string& line : linesOf(shown.out)) {
    Json::Value entry;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (reader->parse(line.data(), line.data() + line.size(), &entry, &errors)) {
      entries.push_back(entry);
    }
  }
  return entries;
}

// A field's value as journalctl shows it: text, or the bytes of a binary value.
std::string bytesOf(const Json::Value& field) {
  if (field.isString()) return field.asString();
  std::string bytes;
  for (const Json::Value& byte : field) bytes.push_back(static_cast<char>(byte.asUInt()));
  return bytes;
}

// A field that may repeat: its values, in order.
std::vector<std::string> valuesOf(const Json::Value& field) {
  if (field.isNull()) return {};
  if (field.isString()) return {field.asString()};
  if (field.isArray() && !field.empty() && field[0].isString()) {
    std::vector<std::string> values;
    for (const Json::Value& value : field) values.push_back(value.asString());
    return values;
  }
  return {bytesOf(field)};
}

const std::vector<std::string>& records() {
  static const std::vector<std::string> written = {
      R"(EventId 1200101 -t 5 -paraList {"temp_mc":41000})",
      R"(EventId 1200101 -t 5 -paraList {"temp_mc":"hot","x":1})",
      std::string("a line\nwith a feed, an ESC \x1b and a byte \xff"),
      std::string("NUL\0inside", 10),
  };
  return written;
}

// What the device holds, as vantrel-read -o json shows it: each record's stamps.
std::vector<Json::Value> stampsOf() {
  std::vector<Json::Value> stamps;
  const ToolResult json = runTool({kVantrelRead, "--json", "-q"});
  for (const std::string& line : linesOf(json.out)) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(line.data(), line.data() + line.size(), &value, &errors);
    stamps.push_back(value);
  }
  return stamps;
}

void expectEntries(const std::vector<Json::Value>& entries) {
  const std::vector<Json::Value> stamps = stampsOf();
  ASSERT_EQ(stamps.size(), records().size());
  ASSERT_EQ(entries.size(), records().size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const Json::Value& entry = entries[i];
    const Json::Value& stamp = stamps[i];
    EXPECT_EQ(bytesOf(entry["MESSAGE"]), records()[i]);
    EXPECT_EQ(entry["SYSLOG_IDENTIFIER"].asString(), "zoev");
    EXPECT_EQ(entry["ZOEV_SEQ"].asString(), std::to_string(i + 1));
    EXPECT_EQ(entry["ZOEV_RING"].asString(), stamp["ring"].asString());
    EXPECT_EQ(entry["ZOEV_TIME_NS"].asString(), std::to_string(stamp["time_ns"].asInt64()));
    EXPECT_EQ(entry["__REALTIME_TIMESTAMP"].asString(),
              std::to_string(stamp["time_ns"].asInt64() / 1000));
    EXPECT_EQ(entry["ZOEV_PID"].asString(), std::to_string(getpid()));
    EXPECT_EQ(entry["ZOEV_UID"].asString(), std::to_string(geteuid()));
    EXPECT_EQ(entry["ZOEV_GID"].asString(), std::to_string(getegid()));
  }
  EXPECT_EQ(entries[0]["ZOEV_EVENT_ID"].asString(), "1200101");
  EXPECT_EQ(entries[0]["ZOEV_EVENT"].asString(), "battery_overheat");
  EXPECT_TRUE(entries[0]["ZOEV_PROBLEM"].isNull());
  EXPECT_THAT(valuesOf(entries[1]["ZOEV_PROBLEM"]),
              ElementsAre(R"(temp_mc: int expected, found a string ("hot"))", "x: undeclared"));
  EXPECT_TRUE(entries[2]["ZOEV_EVENT_ID"].isNull());
  EXPECT_THAT(valuesOf(entries[3]["ZOEV_PROBLEM"]), ElementsAre("not a record line"));
}

class VantrelReadJournal : public EventDeviceTest {
 protected:
  void SetUp() override {
    if (access(kJournalRemote, X_OK) != 0) {
      if (std::getenv("CI") != nullptr) FAIL() << kJournalRemote << " is not installed";
      GTEST_SKIP() << kJournalRemote << " is not installed (scripts/install-deps)";
    }
    EventDeviceTest::SetUp();
    for (const std::string& bytes : records()) {
      ASSERT_EQ(writeRecord(bytes), static_cast<ssize_t>(bytes.size()));
    }
  }
};

TEST_F(VantrelReadJournal, EntriesPipedIntoTheCollectorReadBackWhole) {
  const ScratchDir scratch;
  const std::string journal = scratch.file("zoev.journal");
  const int status = pipeline({kVantrelRead, "-o", "export", "--schema", kPower},
                              {kJournalRemote, "-o", journal, "-"}, scratch);
  ASSERT_EQ(status, 0) << readFile(scratch.file("err"));
  expectEntries(entriesOf(journal));
}

// A port on loopback that nothing listens on now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Connects to 127.0.0.1:`port`, retrying for up to 10 s while nothing listens yet.
int connectTo(int port) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST_F(VantrelReadJournal, EntriesSentOverLoopbackToAListeningCollectorReadBackWhole) {
  const ScratchDir scratch;
  const std::string journal = scratch.file("zoev.journal");
  const int port = freePort();
  ASSERT_GT(port, 0);
  ToolProcess collector({kJournalRemote, "--listen-raw=127.0.0.1:" + std::to_string(port),
                         "--split-mode=none", "-o", journal});
  const ToolResult exported = runTool({kVantrelRead, "-o", "export", "--schema", kPower});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0) << collector.finish(SIGTERM).err;
  ASSERT_EQ(send(fd, exported.out.data(), exported.out.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(exported.out.size()));
  close(fd);
  // The collector writes what a connection sent once it ends; it flushes the file at SIGTERM.
  for (int i = 0; i < 500 && entriesOf(journal).size() < records().size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const ToolResult stopped = collector.finish(SIGTERM);
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  expectEntries(entriesOf(journal));
}

// The seqs of the entries in `journals`, in order of each file.
std::vector<uint64_t> seqsIn(const std::vector<std::string>& journals) {
  std::vector<uint64_t> seqs;
  for (const std::string& journal : journals) {
    for (const Json::Value& entry : entriesOf(journal)) {
      seqs.push_back(std::stoull(entry["ZOEV_SEQ"].asString()));
    }
  }
  return seqs;
}

void writeNumbered(int first, int last) {
  for (int i = first; i <= last; ++i) {
    const std::string record = "EventId " + std::to_string(i) + " -t 1 -paraList null";
    ASSERT_EQ(writeRecord(record), static_cast<ssize_t>(record.size()));
  }
}

// A shipper killed with SIGKILL and started again with its cursor file: every seq reaches the
// journal at least once, and only those after the last save twice.
TEST_F(VantrelReadJournal, ASigkilledShipperStartedAgainDeliversEverySeq) {
  const ScratchDir scratch;
  const ScratchDir again;
  const std::string cursor = scratch.file("cursor");
  const std::string first = scratch.file("first.journal");
  const std::string second = scratch.file("second.journal");
  const Pipeline shipper =
      startPipeline({kVantrelRead, "-f", "-q", "-o", "export", "--cursor-file", cursor},
                    {kJournalRemote, "-o", first, "-"}, scratch);
  ASSERT_GT(shipper.writer, 0);
  const auto savedAt = [&](const std::string& seq) {
    for (int i = 0; i < 1000 && readFile(cursor).find(" seq=" + seq + "\n") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return readFile(cursor).find(" seq=" + seq + "\n") != std::string::npos;
  };
  // The records SetUp wrote, then more: each flush a second after the last save saves.
  ASSERT_TRUE(savedAt(std::to_string(records().size())));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  writeNumbered(5, 5);
  ASSERT_TRUE(savedAt("5"));
  writeNumbered(6, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string saved = readFile(cursor);
  kill(shipper.writer, SIGKILL);
  EXPECT_EQ(finishPipeline(shipper), 0);
  const uint64_t at = std::stoull(saved.substr(saved.find(" seq=") + 5));

  writeNumbered(31, 40);
  const int status = pipeline({kVantrelRead, "-q", "-o", "export", "--cursor-file", cursor},
                              {kJournalRemote, "-o", second, "-"}, again);
  ASSERT_EQ(status, 0) << readFile(again.file("err"));
  const std::vector<uint64_t> before = seqsIn({first});
  const std::vector<uint64_t> after = seqsIn({second});
  std::vector<uint64_t> expected;
  for (uint64_t seq = at + 1; seq <= 40; ++seq) expected.push_back(seq);
  EXPECT_EQ(after, expected);
  // What the first run shipped reaches at least its last save, in order, without a gap.
  ASSERT_GE(before.size(), at);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], i + 1);
}

}  // namespace
}  // namespace vantrel_test
