#pragma once

// The check of each record against the declared events (--schema of zoevd and vantrel-read):
// names the event, lists where the record differs from its declaration, and counts what it found
// for the tally each tool prints on exit.

#include <cstdint>
#include <string>

#include "schema/EventRegistry.h"
#include "schema/RecordLine.h"

namespace vantrel_tools {

class RecordCheck {
 public:
  // `registry` must outlive the check.
  explicit RecordCheck(const EventRegistry& registry) : registry_(registry) {}

  // What `record`, as decodeRecord() gives it, is: the declared event's name (null for none)
  // and, where it differs from its declaration, one line per difference, naming its parameter
  // ("not a record line: ..." for bytes that are none). Counts what it found.
  RecordFindings check(const DecodedRecord& record);

  uint64_t withProblems() const { return withProblems_; }
  uint64_t problems() const { return problems_; }

 private:
  const EventRegistry& registry_;
  uint64_t withProblems_ = 0;
  uint64_t problems_ = 0;
};

// "1 record", "2 records": `count` and `what`, plural but for one.
std::string counted(uint64_t count, const char* what);

// The start of each tool's tally: "12 records, 3 with problems (5 problems)".
std::string problemTally(uint64_t records, uint64_t withProblems, uint64_t problems);

}  // namespace vantrel_tools
