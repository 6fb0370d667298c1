#include "read/RecordOutput.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "schema/JsonText.h"

namespace vantrel_tools {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMicrosecond = 1000;
// Enough lines to write at once; the rest waits for the next flush.
constexpr size_t kFlushAt = size_t{64} * 1024;
// The records' ends a flush usually finds waiting: a typical line is over 200 bytes.
constexpr size_t kEndsAtOnce = kFlushAt / 128;

template <typename T>
void appendNumber(T value, std::string* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  out->append(digits, static_cast<size_t>(end - digits));
}

// Floor division, so that a time before 1970 keeps its fraction positive.
std::pair<int64_t, int64_t> split(int64_t ns) {
  int64_t seconds = ns / kNsPerSecond;
  int64_t fraction = ns % kNsPerSecond;
  if (fraction < 0) {
    fraction += kNsPerSecond;
    --seconds;
  }
  return {seconds, fraction};
}

// "2023-11-14T22:13:20", or "" where gmtime cannot say.
std::string secondsText(int64_t seconds) {
  const auto whole = static_cast<time_t>(seconds);
  tm parts = {};
  char text[64];
  if (gmtime_r(&whole, &parts) == nullptr ||
      std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &parts) == 0) {
    return "";
  }
  return text;
}

void appendFraction(int64_t fraction, std::string* out) {
  char tail[16];
  std::snprintf(tail, sizeof(tail), ".%09" PRId64 "Z", fraction);
  out->append(tail);
}

// A value of the export format: as text after '=' where it is one line of valid UTF-8 without
// controls, else binary: the name, a line feed, its length as 64-bit little endian, its bytes.
void appendField(const char* name, const std::string& value, std::string* out) {
  bool text = isValidUtf8(value);
  for (size_t i = 0; text && i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    text = byte >= 0x20 && byte != 0x7f;
  }
  out->append(name);
  if (text) {
    out->push_back('=');
  } else {
    out->push_back('\n');
    uint64_t length = value.size();
    for (int i = 0; i < 8; ++i, length >>= 8) out->push_back(static_cast<char>(length & 0xff));
  }
  out->append(value);
  out->push_back('\n');
}

template <typename T>
void appendNumberField(const char* name, T value, std::string* out) {
  out->append(name).push_back('=');
  appendNumber(value, out);
  out->push_back('\n');
}

}  // namespace

std::string utcTime(int64_t ns) {
  const auto [seconds, fraction] = split(ns);
  std::string text = secondsText(seconds);
  if (text.empty()) return std::to_string(ns) + "ns";
  appendFraction(fraction, &text);
  return text;
}

RecordOutput::RecordOutput(const ReadOptions& options, std::string ring, int fd)
    : options_(options), ring_(std::move(ring)), fd_(fd) {
  if (options.registry != nullptr) check_ = std::make_unique<RecordCheck>(*options.registry);
  // The check reads a list the library wrote through the scan's tokens, without a document.
  decoded_.withTokens = check_ != nullptr;
  // The lines wait here until a flush: their room is taken once.
  waiting_.reserve(kFlushAt + kFlushAt / 4);
  ends_.reserve(kEndsAtOnce);
}

bool RecordOutput::wanted(const ReadRecord& record) {
  if (record.stamped) {
    if (options_.since && record.header.realtime_ns < options_.sinceNs) return false;
    if (options_.until && record.header.realtime_ns > options_.untilNs) return false;
  }
  if (options_.ids.empty()) return true;
  decodeRecord(record.bytes, &decoded_);
  decodedNow_ = true;
  return decoded_.line && options_.ids.count(decoded_.eventId) != 0;
}

const std::string& RecordOutput::secondText(int64_t seconds) {
  // Records come in order of time: one formatting serves a second's records.
  if (seconds != second_) {
    second_ = seconds;
    secondText_ = secondsText(seconds);
  }
  return secondText_;
}

void RecordOutput::appendShort(const ReadRecord& record, const RecordFindings* findings) {
  if (record.stamped) {
    const zoev_record& header = record.header;
    appendNumber(header.seq, &waiting_);
    waiting_.push_back(' ');
    const auto [seconds, fraction] = split(header.realtime_ns);
    const std::string& text = secondText(seconds);
    if (text.empty()) {
      appendNumber(header.realtime_ns, &waiting_);
      waiting_.append("ns");
    } else {
      waiting_.append(text);
      appendFraction(fraction, &waiting_);
    }
    waiting_.push_back(' ');
    appendNumber(header.pid, &waiting_);
    waiting_.push_back(' ');
    appendNumber(header.tid, &waiting_);
    waiting_.push_back(' ');
    appendNumber(header.uid, &waiting_);
    waiting_.push_back(' ');
  }
  // Before the writer's bytes, where nothing it writes can stand.
  if (findings != nullptr && !findings->problems.empty()) {
    waiting_.push_back('[');
    waiting_.append(counted(findings->problems.size(), "problem"));
    waiting_.append("] ");
  }
  appendForTerminal(record.bytes, &waiting_);
}

void RecordOutput::appendExport(const ReadRecord& record, const RecordFindings* findings) {
  const zoev_record& header = record.header;
  // The collector takes no entry without a time: a line of --input, which has none, takes the
  // time it was read; a stamp before 1970, the epoch.
  int64_t ns = header.realtime_ns;
  if (!record.stamped) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    ns = int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
  }
  appendNumberField("__REALTIME_TIMESTAMP", ns > 0 ? ns / kNsPerMicrosecond : 0, &waiting_);
  appendField("MESSAGE", record.bytes, &waiting_);
  waiting_.append("SYSLOG_IDENTIFIER=zoev\n");
  if (record.stamped) {
    appendNumberField("ZOEV_SEQ", header.seq, &waiting_);
    if (!ring_.empty()) appendField("ZOEV_RING", ring_, &waiting_);
    appendNumberField("ZOEV_TIME_NS", header.realtime_ns, &waiting_);
    appendNumberField("ZOEV_PID", header.pid, &waiting_);
    appendNumberField("ZOEV_TID", header.tid, &waiting_);
    appendNumberField("ZOEV_UID", header.uid, &waiting_);
    appendNumberField("ZOEV_GID", header.gid, &waiting_);
  }
  if (decoded_.line) appendNumberField("ZOEV_EVENT_ID", decoded_.eventId, &waiting_);
  if (findings != nullptr) {
    if (findings->event != nullptr) appendField("ZOEV_EVENT", *findings->event, &waiting_);
    for (const std::string& problem : findings->problems) {
      appendField("ZOEV_PROBLEM", problem, &waiting_);
    }
  }
  // An entry ends with an empty line.
  waiting_.push_back('\n');
}

bool RecordOutput::take(const ReadRecord& record) {
  if (record.stamped) {
    const uint64_t seq = record.header.seq;
    if (lastSeq_ != 0 && seq > lastSeq_ + 1) {
      const uint64_t lost = seq - lastSeq_ - 1;
      lost_ += lost;
      std::fprintf(stderr, "lost %" PRIu64 " records before seq %" PRIu64 "\n", lost, seq);
    }
    lastSeq_ = seq;
  }
  decodedNow_ = false;
  const bool shown = wanted(record);
  const uint64_t seq = record.stamped ? record.header.seq : 0;
  if (!shown) {
    ends_.emplace_back(waiting_.size(), seq);
    return true;
  }
  const bool plain = options_.format == OutputFormat::kShort;
  // A short line without a check shows the bytes alone: nothing to decode.
  if (!decodedNow_ && (check_ != nullptr || !plain)) decodeRecord(record.bytes, &decoded_);
  if (!decodedNow_ && check_ == nullptr && plain) decoded_.line = false;
  RecordFindings findings;
  if (check_ != nullptr) findings = check_->check(decoded_);
  const RecordFindings* found = check_ != nullptr ? &findings : nullptr;
  switch (options_.format) {
    case OutputFormat::kShort:
      appendShort(record, found);
      waiting_.push_back('\n');
      break;
    case OutputFormat::kJson: {
      RecordStamp stamp;
      if (record.stamped) {
        const zoev_record& header = record.header;
        stamp = {header.seq, header.realtime_ns, header.pid, header.tid,
                 header.uid, header.gid,         ring_};
      }
      // The record's length: the device accepted it whole.
      appendRecordJson(record.bytes, static_cast<int64_t>(record.bytes.size()), decoded_, found,
                       record.stamped ? &stamp : nullptr, &waiting_);
      waiting_.push_back('\n');
      break;
    }
    case OutputFormat::kExport:
      appendExport(record, found);
      break;
  }
  ends_.emplace_back(waiting_.size(), seq);
  ++printed_;
  return options_.count == 0 || printed_ < options_.count;
}

bool RecordOutput::full() const {
  return waiting_.size() >= kFlushAt;
}

bool RecordOutput::flush(const volatile sig_atomic_t& stopping, std::string* why) {
  size_t done = 0;
  bool ok = true;
  while (done < waiting_.size()) {
    const ssize_t written = ::write(fd_, waiting_.data() + done, waiting_.size() - done);
    if (written < 0 && errno == EINTR) {
      if (stopping != 0) break;
      continue;
    }
    if (written <= 0) {
      *why = std::string("cannot write the records: ") +
             (written < 0 ? std::strerror(errno) : "nothing written");
      ok = false;
      break;
    }
    done += static_cast<size_t>(written);
  }
  // Only a record whose line went out whole is covered; one cut short is written again by the
  // next run from the cursor.
  for (const auto& [end, seq] : ends_) {
    if (end > done) break;
    if (seq != 0) covered_ = seq;
  }
  ends_.clear();
  waiting_.clear();
  return ok;
}

std::string RecordOutput::tally() const {
  const uint64_t withProblems = check_ != nullptr ? check_->withProblems() : 0;
  const uint64_t problems = check_ != nullptr ? check_->problems() : 0;
  return "vantrel-read: " + problemTally(printed_, withProblems, problems) + ", " +
         std::to_string(lost_) + " lost";
}

}  // namespace vantrel_tools
