// vantrel-read: prints the records that /dev/zoev holds, read back through the driver's read
// protocol, or those of a file of record lines. See kReadUsage for what it does and how it exits.

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "read/CursorFile.h"
#include "read/ReadOptions.h"
#include "read/RecordOutput.h"
#include "read/RecordSource.h"

namespace vantrel_tools {
namespace {

constexpr int kProblems = 1;
constexpr int kBadArguments = 2;
constexpr int kDeviceUnreadable = 3;
// While records flow, the cursor is saved at least this often, so that a reader killed without
// a chance to save repeats at most this much.
constexpr int64_t kSaveEveryNs = 1000000000;

volatile sig_atomic_t stopping = 0;

// SIGINT, SIGTERM and SIGHUP end a read in order: what was read is printed, the cursor saved,
// then the tally. No SA_RESTART, so that an output stalled in write(2) lets go too. SIGPIPE is
// ignored: a reader whose output went away learns it from write(2) and saves its cursor.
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
  signal(SIGPIPE, SIG_IGN);
  return stops;
}

int64_t monotonicNs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The cursor file of a run: saved after each flush that wrote records out, at most once a
// second but for the last, and at every end.
class CursorKeeper {
 public:
  CursorKeeper(const ReadOptions& options, std::string ring)
      : path_(options.cursorFile), ring_(std::move(ring)) {}

  // Saves `covered` where it moved on and a second has passed, or always with `last`.
  void save(uint64_t covered, bool last) {
    if (path_.empty() || covered == 0 || covered == saved_) return;
    const int64_t now = monotonicNs();
    if (!last && saved_ != 0 && now - savedAt_ < kSaveEveryNs) return;
    std::string why;
    if (!saveCursor(path_, Cursor{ring_, covered}, &why)) {
      if (!failed_) std::fprintf(stderr, "vantrel-read: %s\n", why.c_str());
      failed_ = true;
      return;
    }
    failed_ = false;
    saved_ = covered;
    savedAt_ = now;
  }

 private:
  const std::string path_;
  const std::string ring_;
  uint64_t saved_ = 0;
  int64_t savedAt_ = 0;
  bool failed_ = false;
};

// Reads records from `source` into `output` until it has no more, --count is reached or a stop
// comes; with `wait`, waits for more (from the device). With -n, what is held at the start goes
// through a window of the last N first. Returns the exit status.
template <typename Source, typename Wait>
int readAll(Source& source, RecordOutput& output, CursorKeeper& keeper, const ReadOptions& options,
            const char* what, Wait wait) {
  std::string why;
  int status = 0;
  ReadRecord record;
  bool holding = options.last;  // -n: still reading what was held at the start
  std::deque<ReadRecord> window;
  const auto flush = [&] {
    const bool flushed = output.flush(stopping, &why);
    keeper.save(output.covered(), false);
    return flushed;
  };
  for (bool more = true; more && stopping == 0;) {
    Next next = source.next(&record, &why);
    if (next == Next::kNone && holding) {
      holding = false;
      if (!window.empty() && window.front().stamped) {
        output.startAfter(window.front().header.seq - 1);
      }
      while (more && !window.empty()) {
        more = output.take(window.front());
        window.pop_front();
        if ((!more || output.full()) && !flush()) {
          status = kProblems;
          break;
        }
      }
      if (status != 0 || !more) break;
      continue;
    }
    if (next == Next::kNone) {
      if (!flush()) {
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
    if (holding) {
      if (options.lastCount > 0) window.push_back(record);
      if (window.size() > options.lastCount) window.pop_front();
      continue;
    }
    more = output.take(record);
    if ((!more || output.full()) && !flush()) {
      status = kProblems;
      break;
    }
  }
  if (status != kProblems && !output.flush(stopping, &why)) status = kProblems;
  keeper.save(output.covered(), true);
  if (status == kProblems) std::fprintf(stderr, "vantrel-read: %s\n", why.c_str());
  return status;
}

// Where a run with a cursor file starts: after its seq on the same ring, at the oldest held on
// another. False with the status to exit with.
bool startFromCursor(const ReadOptions& options, const DeviceReader& device, const zoev_info& info,
                     const std::string& ring, RecordOutput* output, int* status) {
  Cursor cursor;
  std::string why;
  switch (loadCursor(options.cursorFile, &cursor, &why)) {
    case CursorLoad::kAbsent:
      return true;
    case CursorLoad::kBroken:
      std::fprintf(stderr, "vantrel-read: --cursor-file: %s\n", why.c_str());
      *status = kBadArguments;
      return false;
    case CursorLoad::kLoaded:
      break;
  }
  if (cursor.ring != ring) {
    std::fprintf(stderr,
                 "vantrel-read: %s holds a cursor of ring %s, but /dev/zoev is ring %s "
                 "(reloaded or rebooted since): reading from the oldest record held\n",
                 options.cursorFile.c_str(), cursor.ring.c_str(), ring.c_str());
    return true;
  }
  // No ring writes past its next seq: such a cursor is no reader's of this ring.
  if (cursor.seq >= info.next_seq) {
    std::fprintf(stderr,
                 "vantrel-read: %s holds seq %llu, past the newest record of ring %s: reading "
                 "from the oldest record held\n",
                 options.cursorFile.c_str(),
                 static_cast<unsigned long long>(cursor.seq),  // NOLINT(google-runtime-int)
                 ring.c_str());
    return true;
  }
  if (!device.seekTo(cursor.seq + 1, &why)) {
    std::fprintf(stderr, "vantrel-read: cannot read /dev/zoev: %s\n", why.c_str());
    *status = kDeviceUnreadable;
    return false;
  }
  output->startAfter(cursor.seq);
  return true;
}

int run(const ReadOptions& options) {
  const sigset_t stops = catchStops();
  std::string why;
  int status = 0;
  if (!options.input.empty()) {
    auto lines = LineReader::open(options.input, &why);
    if (lines == nullptr) {
      std::fprintf(stderr, "vantrel-read: --input: %s\n", why.c_str());
      return kDeviceUnreadable;
    }
    RecordOutput output(options, "");
    CursorKeeper keeper(options, "");
    const std::string what = options.input == "-" ? "standard input" : options.input;
    status = readAll(*lines, output, keeper, options, what.c_str(),
                     [](std::string*) { return Next::kNone; });
    if (!options.quiet) std::fprintf(stderr, "%s\n", output.tally().c_str());
    if (status == 0 && options.failOnProblems && output.hadProblems()) status = kProblems;
    return status;
  }
  auto device = DeviceReader::open(&why);
  if (device == nullptr || (options.onlyNew && !device->seekToEnd(&why))) {
    std::fprintf(stderr, "vantrel-read: cannot read /dev/zoev: %s\n", why.c_str());
    return kDeviceUnreadable;
  }
  // The ring's id goes with every record; a device that does not say it is read without.
  zoev_info info = {};
  std::string ring;
  if (device->info(&info, &why)) {
    ring = ringText(info.ring_id);
  } else if (!options.cursorFile.empty()) {
    std::fprintf(stderr, "vantrel-read: --cursor-file: %s\n", why.c_str());
    return kDeviceUnreadable;
  }
  RecordOutput output(options, ring);
  CursorKeeper keeper(options, ring);
  if (!options.cursorFile.empty() &&
      !startFromCursor(options, *device, info, ring, &output, &status)) {
    return status;
  }
  status = readAll(*device, output, keeper, options, "/dev/zoev", [&](std::string* reason) {
    return options.follow ? device->wait(stops, stopping, reason) : Next::kNone;
  });
  if (!options.quiet) std::fprintf(stderr, "%s\n", output.tally().c_str());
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
  if (options.version) {
    std::fputs("vantrel-read " VANTREL_VERSION "\n", stdout);
    return 0;
  }
  return vantrel_tools::run(options);
}
