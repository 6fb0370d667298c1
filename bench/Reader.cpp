/*
 * Builds a callable that pushes one prepared record through the reader's output code and writes
 * the result to /dev/null. Setup happens once: options, an optional registry loaded from a
 * temporary file, the descriptor and the record. Each call then only advances the record's header,
 * hands it to the output and flushes when the buffer is full, so setup stays out of what is
 * measured.
 */
#include "Reader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "read/ReadOptions.h"
#include "read/RecordOutput.h"
#include "read/RecordSource.h"

namespace vantrel_bench {

namespace {

// The registry file of one event, written where the bench's temporary files go, then removed.
std::shared_ptr<const vantrel_tools::EventRegistry> registryOf(const std::string& declaration) {
  const char* directory = std::getenv("TMPDIR");
  std::string path = std::string(directory != nullptr ? directory : "/tmp") +
                     "/vantrel-bench-XXXXXX.registry.json";
  // The 14 is the length of ".registry.json"; mkstemps needs it to find the XXXXXX before the
  // suffix, so the two must change together.
  const int fd = mkstemps(path.data(), 14);
  if (fd < 0) return nullptr;
  const std::string text =
      R"({"format":1,"generator":"vantrel-bench","component":"bench","id_range":null,)"
      R"("reserved_ids":[],"reserved_names":[],"types":{},"events":[)" +
      declaration + "]}";
  // A short write counts as a failure, so a truncated registry is never loaded.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  std::string why;
  std::shared_ptr<const vantrel_tools::EventRegistry> registry;
  if (written) registry = vantrel_tools::EventRegistry::load({path}, &why);
  unlink(path.c_str());
  if (registry == nullptr) std::fprintf(stderr, "bench: the reader's registry: %s\n", why.c_str());
  return registry;
}

struct ReaderState {
  vantrel_tools::ReadOptions options;
  std::unique_ptr<vantrel_tools::RecordOutput> output;
  vantrel_tools::ReadRecord record;
  int fd = -1;
  volatile sig_atomic_t stopping = 0;

  // The output was given fd, so it is destroyed before the descriptor is closed.
  ~ReaderState() {
    output.reset();
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::function<int()> readerProbe(ReaderOutput output, const std::string& line,
                                 const std::string& declaration) {
  // std::function needs a copyable callable, and the unique_ptr makes ReaderState uncopyable;
  // copies of the probe therefore share one state, sequence number included.
  auto state = std::make_shared<ReaderState>();
  state->options.format = output == ReaderOutput::kPlain ? vantrel_tools::OutputFormat::kShort
                                                         : vantrel_tools::OutputFormat::kJson;
  if (output == ReaderOutput::kJsonSchema) state->options.registry = registryOf(declaration);
  state->fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  state->output = std::make_unique<vantrel_tools::RecordOutput>(
      state->options, "0f3c5e2a-8d41-4b7e-9a6f-2c1d3e4f5a6b", state->fd);
  vantrel_tools::ReadRecord& record = state->record;
  record.stamped = true;
  record.bytes = line;
  record.header.hdr_size = sizeof(record.header);
  record.header.len = static_cast<uint32_t>(line.size());
  record.header.realtime_ns = 1798104600123456789;
  record.header.pid = 812;
  record.header.tid = 815;
  record.header.uid = 1000;
  record.header.gid = 1000;
  return [state] {
    // The next record of the ring, a moment later: what a reader that keeps up sees.
    ++state->record.header.seq;
    // Nanoseconds: the first call turns ...123456789 into ...123457789.
    state->record.header.realtime_ns += 1000;
    state->output->take(state->record);
    std::string why;
    // A negative result is what the measuring code takes as a failed run; otherwise the result is
    // the record's size.
    if (state->output->full() && !state->output->flush(state->stopping, &why)) return -1;
    return static_cast<int>(state->record.bytes.size());
  };
}

}  // namespace vantrel_bench
