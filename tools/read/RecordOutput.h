#pragma once

// What vantrel-read makes of the records it reads: the filters, one line each on standard output
// (plain or JSON), the gaps in the sequence numbers on standard error, and the tally at exit.

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>

#include "read/ReadOptions.h"
#include "read/RecordSource.h"
#include "schema/RecordCheck.h"

namespace vantrel_tools {

class RecordOutput {
 public:
  // `options` must outlive the output.
  explicit RecordOutput(const ReadOptions& options);

  // Takes one record as it was read: says a gap before it, and unless a filter leaves it out,
  // checks and prints it. False once --count records were printed.
  bool take(const ReadRecord& record);

  // Whether enough lines wait to write them now.
  bool full() const;

  // Writes what is waiting to standard output. A write that a signal interrupts gives up once
  // `stopping` is set. False and the reason when the output fails.
  bool flush(const volatile sig_atomic_t& stopping, std::string* why);

  // "vantrel-read: 12 records, 3 with problems (5 problems), 4 lost".
  std::string tally() const;
  bool hadProblems() const { return check_ != nullptr && check_->withProblems() > 0; }

 private:
  bool wanted(const Json::Value& decoded) const;
  std::string line(const ReadRecord& record, Json::Value decoded) const;

  const ReadOptions& options_;
  std::unique_ptr<RecordCheck> check_;
  std::string waiting_;
  uint64_t printed_ = 0;
  uint64_t lost_ = 0;
  uint64_t lastSeq_ = 0;  // 0 before the first record from the device
};

// `ns` since the epoch as UTC with nanoseconds: "2023-11-14T22:13:20.000000123Z".
std::string utcTime(int64_t ns);

}  // namespace vantrel_tools
