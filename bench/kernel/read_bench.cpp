// vantrel-read's figure against the driver: in a guest with the module loaded (make
// bench-kernel), `vantrel-read --follow --json > /dev/null` follows the ring while four writers
// report through the library (open, write, close) as fast as they can for 10 s, with the default
// ring; no record may be lost. Beside it, the rate it drained, and that of a plain read loop over
// the same device under the same writers.
//
//   read_bench VANTREL_READ

#include <android/log.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vantrel/send_event.h>
#include <vantrel/zoev.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 4;
constexpr auto kRun = std::chrono::seconds(10);
constexpr uint32_t kEventId = 1001;
// The typical event of the library's bench, as its members stand in the text.
constexpr char kTypical[] =
    R"({"attempt":2,"level":-3,"reason":"boot_complete","source":"init.rc","temp":36.5})";

// Four threads reporting until `stop`: the reports that succeeded.
uint64_t writeFor(std::chrono::steady_clock::duration run) {
  std::atomic<uint64_t> written{0};
  std::vector<std::thread> writers;
  const auto end = std::chrono::steady_clock::now() + run;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      uint64_t mine = 0;
      while (std::chrono::steady_clock::now() < end) {
        if (sendEventVantrel(kEventId, kTypical) > 0) ++mine;
      }
      written += mine;
    });
  }
  for (std::thread& writer : writers) writer.join();
  return written;
}

struct Drained {
  uint64_t records = 0;
  uint64_t lost = 0;
};

// vantrel-read --follow --json --new into /dev/null under the writers: its tally.
bool followWithReader(const char* reader, uint64_t* written, Drained* drained) {
  int errors[2];
  if (pipe(errors) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(errors[1], STDERR_FILENO) < 0) _exit(99);
    close(errors[0]);
    execl(reader, reader, "--follow", "--json", "--new", static_cast<char*>(nullptr));
    _exit(98);
  }
  close(errors[1]);
  // Until it has sought to the end: a record written before is no loss.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  *written = writeFor(kRun);
  // The last records on their way out.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(child, SIGTERM);
  std::string err;
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof(buffer))) > 0;) err.append(buffer, got);
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const size_t tally = err.rfind("vantrel-read: ");
  unsigned long long records = 0;  // NOLINT(google-runtime-int)
  unsigned long long lost = 0;     // NOLINT(google-runtime-int)
  if (tally == std::string::npos ||
      std::sscanf(err.c_str() + tally, "vantrel-read: %llu record", &records) != 1) {
    std::fprintf(stderr, "read_bench: vantrel-read said: %s\n", err.c_str());
    return false;
  }
  const size_t comma = err.rfind(", ");
  if (comma == std::string::npos || std::sscanf(err.c_str() + comma, ", %llu lost", &lost) != 1) {
    return false;
  }
  drained->records = records;
  drained->lost = lost;
  return true;
}

// A plain read loop over the device under the writers, from the end on: what it read and the
// gaps it saw.
bool followWithLoop(uint64_t* written, Drained* drained) {
  const int fd = open("/dev/zoev", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || lseek(fd, 0, SEEK_END) < 0) return false;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    std::vector<char> buffer(sizeof(zoev_record) + 65536);
    uint64_t last = 0;
    for (;;) {
      const ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EAGAIN) {
        if (stop) break;
        pollfd ready = {fd, POLLIN, 0};
        poll(&ready, 1, 100);
        continue;
      }
      if (got < static_cast<ssize_t>(sizeof(zoev_record))) break;
      zoev_record header;
      std::memcpy(&header, buffer.data(), sizeof(header));
      if (last != 0 && header.seq > last + 1) drained->lost += header.seq - last - 1;
      last = header.seq;
      ++drained->records;
    }
  });
  *written = writeFor(kRun);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop = true;
  loop.join();
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_bench VANTREL_READ\n");
    return 2;
  }
  // The library's log lines, four a report, would be most of what the writers do.
  __android_log_set_logger([](const __android_logger_data*, const char*) {});
  const double seconds = std::chrono::duration<double>(kRun).count();
  uint64_t written = 0;
  Drained reader;
  if (!followWithReader(argv[1], &written, &reader)) return 1;
  uint64_t loopWritten = 0;
  Drained loop;
  if (!followWithLoop(&loopWritten, &loop)) {
    std::fprintf(stderr, "read_bench: cannot read /dev/zoev: %s\n", std::strerror(errno));
    return 1;
  }
  const bool holds = reader.lost == 0 && reader.records == written;
  std::printf("read_bench: vantrel-read --follow --json > /dev/null, %d library writers, %.0f s\n",
              kWriters, seconds);
  std::printf("  lost %" PRIu64 " of %" PRIu64 " records written, read %" PRIu64
              "  (goal 0 lost: %s)\n",
              reader.lost, written, reader.records, holds ? "holds" : "FALLS SHORT");
  std::printf("  drained %.0f records/s; a plain read loop %.0f/s (lost %" PRIu64 " of %" PRIu64
              ")  %.2fx\n",
              reader.records / seconds, loop.records / seconds, loop.lost, loopWritten,
              loop.records > 0 ? static_cast<double>(reader.records) / loop.records : 0.0);
  std::printf("read_bench: %d of 1 goals hold\n", holds ? 1 : 0);
  return 0;
}
