/*
 * Turns each record read into a line of output and keeps the counts for the tally. take notes
 * gaps, decodes, filters, checks and appends the line to a buffer; nothing reaches standard output
 * until the caller calls flush, which it should do when full says so, when take returns false and
 * before it waits or ends. The printed count, the lost count and the last sequence number carry
 * over from one take to the next.
 */
#include "read/RecordOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "schema/JsonText.h"
#include "schema/RecordLine.h"

namespace vantrel_tools {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// Enough lines to write at once; the rest waits for the next flush.
constexpr size_t kFlushAt = size_t{64} * 1024;

}  // namespace

std::string utcTime(int64_t ns) {
  // Floor division, so that a time before 1970 keeps its fraction positive.
  int64_t seconds = ns / kNsPerSecond;
  int64_t fraction = ns % kNsPerSecond;
  // C++ division truncates toward zero: -1 ns gives 0 s and -1 ns, which becomes -1 s and
  // 999999999 ns, printed as 1969-12-31T23:59:59.999999999Z.
  if (fraction < 0) {
    fraction += kNsPerSecond;
    --seconds;
  }
  const auto whole = static_cast<time_t>(seconds);
  tm parts = {};
  char text[64];
  if (gmtime_r(&whole, &parts) == nullptr ||
      std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
    return std::to_string(ns) + "ns";
  }
  char tail[16];
  std::snprintf(tail, sizeof(tail), ".%09" PRId64 "Z", fraction);
  return std::string(text) + tail;
}

RecordOutput::RecordOutput(const ReadOptions& options) : options_(options) {
  if (options.registry != nullptr) check_ = std::make_unique<RecordCheck>(*options.registry);
}

// With an id filter, a record that decoded without an eventId is left out.
bool RecordOutput::wanted(const Json::Value& decoded) const {
  if (options_.ids.empty()) return true;
  return decoded.isMember("eventId") && options_.ids.count(decoded["eventId"].asUInt()) != 0;
}

std::string RecordOutput::line(const ReadRecord& record, Json::Value decoded) const {
  const zoev_record& header = record.header;
  if (!options_.json) {
    if (!record.stamped) return escapeForTerminal(record.bytes);
    return std::to_string(header.seq) + " " + utcTime(header.realtime_ns) + " " +
           std::to_string(header.pid) + " " + std::to_string(header.tid) + " " +
           std::to_string(header.uid) + " " + escapeForTerminal(record.bytes);
  }
  // Records from a file have no stamp, so their objects go without these members instead of
  // showing zeros.
  if (record.stamped) {
    decoded["seq"] = static_cast<Json::UInt64>(header.seq);
    decoded["time_ns"] = static_cast<Json::Int64>(header.realtime_ns);
    decoded["pid"] = static_cast<Json::UInt>(header.pid);
    decoded["tid"] = static_cast<Json::UInt>(header.tid);
    decoded["uid"] = static_cast<Json::UInt>(header.uid);
    decoded["gid"] = static_cast<Json::UInt>(header.gid);
  }
  return writeJson(decoded);
}

bool RecordOutput::take(const ReadRecord& record) {
  if (record.stamped) {
    const uint64_t seq = record.header.seq;
    // Gaps are counted before the filter, so records that --id leaves out are not taken for lost.
    // After seq 5, seq 9 means 3 lost: 6, 7 and 8.
    if (lastSeq_ != 0 && seq > lastSeq_ + 1) {
      const uint64_t lost = seq - lastSeq_ - 1;
      lost_ += lost;
      std::fprintf(stderr, "lost %" PRIu64 " records before seq %" PRIu64 "\n", lost, seq);
    }
    lastSeq_ = seq;
  }
  // The device accepted the record whole.
  const auto accepted = static_cast<int64_t>(record.bytes.size());
  Json::Value decoded = decodeRecord(record.bytes, accepted);
  if (!wanted(decoded)) return true;
  // Only records that pass the filter are checked, so the problems in the tally belong to printed
  // records.
  if (check_ != nullptr) decoded = check_->check(std::move(decoded));
  waiting_ += line(record, std::move(decoded));
  waiting_ += '\n';
  ++printed_;
  return options_.count == 0 || printed_ < options_.count;
}

bool RecordOutput::full() const {
  return waiting_.size() >= kFlushAt;
}

bool RecordOutput::flush(const volatile sig_atomic_t& stopping, std::string* why) {
  size_t done = 0;
  while (done < waiting_.size()) {
    const ssize_t written = ::write(STDOUT_FILENO, waiting_.data() + done, waiting_.size() - done);
    if (written < 0 && errno == EINTR) {
      // The rest of the buffer is dropped and the flush still counts as a success, so a stalled
      // output cannot hold up the exit.
      if (stopping != 0) break;
      continue;
    }
    if (written <= 0) {
      *why = std::string("cannot write the records: ") +
             (written < 0 ? std::strerror(errno) : "nothing written");
      return false;
    }
    // write may take only part of the buffer; the loop goes on from there.
    done += static_cast<size_t>(written);
  }
  waiting_.clear();
  return true;
}

std::string RecordOutput::tally() const {
  const uint64_t withProblems = check_ != nullptr ? check_->withProblems() : 0;
  const uint64_t problems = check_ != nullptr ? check_->problems() : 0;
  return "vantrel-read: " + problemTally(printed_, withProblems, problems) + ", " +
         std::to_string(lost_) + " lost";
}

}  // namespace vantrel_tools
