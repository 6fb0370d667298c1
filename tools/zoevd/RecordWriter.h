#pragma once

// Where zoevd puts the records it receives: standard output or a file, each record as it came or
// decoded into one JSON object, one record per line and per write(2), so that records appended
// to one file by several writers stay whole.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zoevd/RecordCheck.h"

namespace vantrel_tools {

// The JSON object of one record: eventId, timestamp and paraList (the parameter list, parsed)
// when `bytes` is a record line, else malformed (the bytes as a string); always bytes (the
// write's length) and accepted (the device's answer: a count, or -1).
Json::Value decodeRecord(const std::string& bytes, int64_t accepted);

class RecordWriter {
 public:
  // Appends to `path` (created if absent), or writes to standard output when `path` is "".
  // Returns null and sets `error` when the file cannot be opened.
  static std::unique_ptr<RecordWriter> open(const std::string& path, bool json, std::string* error);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes one record. Called from one thread at a time. An output that fails is said once on
  // standard error and skipped from then on: the device goes on serving its callers.
  void write(const std::string& bytes, int64_t accepted);

  // From now on every record is checked against `registry` (see RecordCheck.h): a JSON record
  // shows what the check found, a plain one stays as it came. `registry` must outlive the writer.
  void checkAgainst(const EventRegistry& registry);
  // With a check: prints its tally on standard error.
  void printTally() const;

 private:
  RecordWriter(int fd, bool ownsFd, std::string where, bool json);

  const int fd_;
  const bool ownsFd_;
  const std::string where_;
  const bool json_;
  bool failed_ = false;
  std::unique_ptr<RecordCheck> check_;
};

}  // namespace vantrel_tools
