#pragma once

// Where zoevd puts the records it receives: standard output or a file, each record as it came or
// decoded into one JSON object, one record per line and per write(2), so that records appended
// to one file by several writers stay whole.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "schema/RecordCheck.h"
#include "schema/RecordLine.h"

namespace vantrel_tools {

class RecordWriter {
 public:
  // Appends to `path` (created if absent), or writes to standard output when `path` is "".
  // Returns null and sets `error` when the file cannot be opened.
  static std::unique_ptr<RecordWriter> open(const std::string& path, bool json, std::string* error);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes one record; false when it was not printed. Called from one thread at a time. An
  // output that fails is said once on standard error and skipped from then on.
  bool write(const std::string& bytes, int64_t accepted);

  // Makes a write that a signal interrupts give up, from any thread: the output takes nothing.
  void abandon() { abandoned_ = true; }

  // From now on every record is checked against `registry` (see RecordCheck.h): a JSON record
  // shows what the check found, a plain one stays as it came. `registry` must outlive the writer.
  void checkAgainst(const EventRegistry& registry);
  // The check's findings; null without one.
  const RecordCheck* check() const { return check_.get(); }

 private:
  RecordWriter(int fd, bool ownsFd, std::string where, bool json);

  const int fd_;
  const bool ownsFd_;
  const std::string where_;
  const bool json_;
  bool failed_ = false;
  std::atomic<bool> abandoned_{false};
  std::unique_ptr<RecordCheck> check_;
  DecodedRecord decoded_;  // kept, so that its storage serves every record
};

}  // namespace vantrel_tools
