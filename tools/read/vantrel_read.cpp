// vantrel-read: prints the records that /dev/zoev holds, read back through the driver's read
// protocol, or those of a file of record lines. See kReadUsage for what it does and how it exits.

#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "read/ReadOptions.h"
#include "read/RecordOutput.h"
#include "read/RecordSource.h"

namespace vantrel_tools {
namespace {

constexpr int kProblems = 1;
constexpr int kBadArguments = 2;
constexpr int kDeviceUnreadable = 3;

volatile sig_atomic_t stopping = 0;

// SIGINT, SIGTERM and SIGHUP end a read in order: what was read is printed, then the tally. No
// SA_RESTART, so that an output stalled in write(2) lets go too.
sigset_t catchStops() {
  sigset_t stops;
  sigemptyset(&stops);
  struct sigaction action = {};
  action.sa_handler = [](int) { stopping = 1; };
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&stops, signal);
    sigaction(signal, &action, nullptr);
  }
  return stops;
}

// Reads records from `source` into `output` until it has no more, --count is reached or a stop
// comes; with `wait`, waits for more (from the device). Returns the exit status.
template <typename Source, typename Wait>
int readAll(Source& source, RecordOutput& output, const char* what, Wait wait) {
  std::string why;
  int status = 0;
  ReadRecord record;
  for (bool more = true; more && stopping == 0;) {
    Next next = source.next(&record, &why);
    if (next == Next::kNone) {
      if (!output.flush(stopping, &why)) {
        status = kProblems;
        break;
      }
      next = wait(&why);
      if (next == Next::kRecord) continue;
    }
    if (next == Next::kFailed) {
      std::fprintf(stderr, "vantrel-read: cannot read %s: %s\n", what, why.c_str());
      status = kDeviceUnreadable;
      break;
    }
    if (next != Next::kRecord) break;
    more = output.take(record);
    if ((!more || output.full()) && !output.flush(stopping, &why)) {
      status = kProblems;
      break;
    }
  }
  if (status != kProblems && !output.flush(stopping, &why)) status = kProblems;
  if (status == kProblems) std::fprintf(stderr, "vantrel-read: %s\n", why.c_str());
  return status;
}

int run(const ReadOptions& options) {
  const sigset_t stops = catchStops();
  RecordOutput output(options);
  std::string why;
  int status = 0;
  if (!options.input.empty()) {
    auto lines = LineReader::open(options.input, &why);
    if (lines == nullptr) {
      std::fprintf(stderr, "vantrel-read: --input: %s\n", why.c_str());
      return kBadArguments;
    }
    const std::string what = options.input == "-" ? "standard input" : options.input;
    status = readAll(*lines, output, what.c_str(), [](std::string*) { return Next::kNone; });
  } else {
    auto device = DeviceReader::open(&why);
    if (device == nullptr || (options.onlyNew && !device->seekToEnd(&why))) {
      std::fprintf(stderr, "vantrel-read: cannot read /dev/zoev: %s\n", why.c_str());
      return kDeviceUnreadable;
    }
    status = readAll(*device, output, "/dev/zoev", [&](std::string* reason) {
      return options.follow ? device->wait(stops, stopping, reason) : Next::kNone;
    });
  }
  std::fprintf(stderr, "%s\n", output.tally().c_str());
  if (status == 0 && options.failOnProblems && output.hadProblems()) status = kProblems;
  return status;
}

}  // namespace
}  // namespace vantrel_tools

int main(int argc, char** argv) {
  vantrel_tools::ReadOptions options;
  const std::string refused = vantrel_tools::parseReadOptions(argc, argv, &options);
  if (!refused.empty()) {
    std::fprintf(stderr, "vantrel-read: %s\nTry 'vantrel-read --help'.\n", refused.c_str());
    return vantrel_tools::kBadArguments;
  }
  if (options.help) {
    std::fputs(vantrel_tools::kReadUsage, stdout);
    return 0;
  }
  return vantrel_tools::run(options);
}
