#pragma once

// zoevd's check of each record against the declared events (--schema): names the event, lists
// where the record differs from its declaration, and keeps the tally printed on exit.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "schema/EventRegistry.h"

namespace vantrel_tools {

class RecordCheck {
 public:
  // `registry` must outlive the check.
  explicit RecordCheck(const EventRegistry& registry) : registry_(registry) {}

  // The record decoded as decodeRecord() does, with "event" (the declared name, or null) and,
  // where it differs from its declaration, "problems": one line per difference, naming its
  // parameter. Counts the record in the tally.
  Json::Value check(const std::string& bytes, int64_t accepted);

  // "zoevd: 12 records, 3 with problems (5 problems)", for the records checked so far.
  std::string tally() const;

 private:
  const EventRegistry& registry_;
  uint64_t records_ = 0;
  uint64_t withProblems_ = 0;
  uint64_t problems_ = 0;
};

}  // namespace vantrel_tools
