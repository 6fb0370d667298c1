#pragma once

// The command line of zoevd.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureDevice.h"
#include "schema/EventRegistry.h"

namespace vantrel_tools {

struct ZoevdOptions {
  bool help = false;
  bool version = false;      // --version
  bool json = false;         // --json: one JSON object per record
  std::string output;        // --output FILE; "" is standard output
  DeviceFaults faults;       // --refuse-open, --fail-write, --short-write
  int64_t bufferKib = 1024;  // --buffer-kib: the ring's size
  // --max-record: the longest write stored; without it, 65536 or a quarter of the ring if less.
  int64_t maxRecord = 0;
  int64_t uidShare = 50;       // --uid-share: the percent of the ring a uid keeps from others
  bool force = false;          // --force: serve over an existing /dev/zoev
  bool isolated = false;       // --namespace
  std::vector<char*> command;  // with --namespace: COMMAND and its arguments

  // --schema REGISTRY, in order, and the files merged (null without one).
  std::vector<std::string> schemas;
  std::shared_ptr<const EventRegistry> registry;
};

extern const char kZoevdUsage[];

// Fills `options` from the command line. Returns "" or why the command line is refused.
std::string parseZoevdOptions(int argc, char** argv, ZoevdOptions* options);

// The errno that `text` names, by name ("EACCES") or number ("13"); 0 if it names none that a
// FUSE server can answer with.
int parseErrno(const std::string& text);

}  // namespace vantrel_tools
