#pragma once

// What vantrel-read makes of the records it reads: the filters, one line or entry each on
// standard output (short, JSON or the journal's export format), the gaps in the sequence numbers
// on standard error, and the tally at exit. It also knows which records its output has taken
// whole, for the cursor a reader saves.

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "read/ReadOptions.h"
#include "read/RecordSource.h"
#include "schema/RecordCheck.h"
#include "schema/RecordLine.h"

namespace vantrel_tools {

class RecordOutput {
 public:
  // `options` must outlive the output. `ring` is the ring's id as UUID text, "" when unknown.
  // The lines go to `fd`, standard output unless said.
  RecordOutput(const ReadOptions& options, std::string ring, int fd = 1);

  // The seq of the record before the first one to be read, where a cursor says it: a gap
  // after it is said and counted as lost.
  void startAfter(uint64_t seq) { lastSeq_ = seq; }

  // Takes one record as it was read: says a gap before it, and unless a filter leaves it out,
  // checks and prints it. False once --count records were printed.
  bool take(const ReadRecord& record);

  // Whether enough lines wait to write them now.
  bool full() const;

  // Writes what is waiting to standard output. A write that a signal interrupts gives up once
  // `stopping` is set. False and the reason when the output fails.
  bool flush(const volatile sig_atomic_t& stopping, std::string* why);

  // The seq of the last record from the device that the output took whole (or left out), 0
  // before the first.
  uint64_t covered() const { return covered_; }

  // "vantrel-read: 12 records, 3 with problems (5 problems), 4 lost".
  std::string tally() const;
  bool hadProblems() const { return check_ != nullptr && check_->withProblems() > 0; }

 private:
  bool wanted(const ReadRecord& record);
  void appendShort(const ReadRecord& record, const RecordFindings* findings);
  void appendExport(const ReadRecord& record, const RecordFindings* findings);
  const std::string& secondText(int64_t seconds);

  const ReadOptions& options_;
  const std::string ring_;
  const int fd_;
  std::unique_ptr<RecordCheck> check_;
  DecodedRecord decoded_;
  bool decodedNow_ = false;  // decoded_ holds the record being taken
  std::string waiting_;
  // The end in waiting_ of each record's line, with its seq, for covered().
  std::vector<std::pair<size_t, uint64_t>> ends_;
  uint64_t covered_ = 0;
  uint64_t printed_ = 0;
  uint64_t lost_ = 0;
  uint64_t lastSeq_ = 0;  // 0 before the first record from the device
  int64_t second_ = -1;   // the second that secondText_ shows
  std::string secondText_;
};

// `ns` since the epoch as UTC with nanoseconds: "2023-11-14T22:13:20.000000123Z".
std::string utcTime(int64_t ns);

}  // namespace vantrel_tools
