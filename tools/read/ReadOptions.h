#pragma once

// The command line of vantrel-read.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "schema/EventRegistry.h"

namespace vantrel_tools {

// How each record is written out (-o).
enum class OutputFormat {
  kShort,   // one line: the stamps, then the record escaped
  kJson,    // one JSON object
  kExport,  // one entry of the journal's export format
};

struct ReadOptions {
  bool help = false;
  bool version = false;
  OutputFormat format = OutputFormat::kShort;  // -o; --json is -o json
  bool follow = false;                         // -f, --follow: wait for new records
  bool onlyNew = false;                        // --new: from the end on
  bool failOnProblems = false;                 // --fail-on-problems
  bool quiet = false;                          // -q: no tally at exit
  uint64_t count = 0;                          // --count N; 0 for no limit
  bool last = false;                           // -n N given
  uint64_t lastCount = 0;                      // -n N: the last N records held
  bool since = false;                          // --since TIME given
  int64_t sinceNs = 0;                         // its time, ns since the epoch
  bool until = false;                          // --until TIME given
  int64_t untilNs = 0;
  std::string cursorFile;  // --cursor-file FILE; "" for none
  std::string input;       // --input FILE; "" reads the device, "-" standard input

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

// `text` as a time of the kernel's stamps, ns since the epoch: UTC as vantrel-read prints it
// ("2026-12-24T09:30:00Z", with up to 9 digits of fraction) or "@SECONDS[.FRACTION]".
bool parseTime(const std::string& text, int64_t* ns);

}  // namespace vantrel_tools
