#pragma once

// The command line of vantrel-read.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "schema/EventRegistry.h"

namespace vantrel_tools {

struct ReadOptions {
  bool help = false;
  bool json = false;            // --json: one JSON object per record
  bool follow = false;          // --follow: wait for new records
  bool onlyNew = false;         // --new: from the end on
  bool failOnProblems = false;  // --fail-on-problems
  uint64_t count = 0;           // --count N; 0 for no limit
  std::string input;            // --input FILE; "" reads the device, "-" standard input

  // --id N and the ids of every --event NAME; empty shows every record.
  std::set<uint32_t> ids;
  std::vector<std::string> events;

  // --schema REGISTRY, in order, and the files merged (null without one).
  std::vector<std::string> schemas;
  std::shared_ptr<const EventRegistry> registry;
};

extern const char kReadUsage[];

// Fills `options` from the command line. Returns "" or why the command line is refused.
std::string parseReadOptions(int argc, char** argv, ReadOptions* options);

}  // namespace vantrel_tools
