/*
 * Reads records one at a time, from the event device or from lines of text, and hands both back in
 * the same ReadRecord with a Next that says what happened. On the device, next() does not block:
 * kNone sends a following caller to wait(), and after kRecord from there the caller goes back to
 * next(). The two share pollFailed_, by which an error that woke the poll becomes a failure
 * instead of another wait. On lines, next() cuts the chunks that fill() loads at each line feed
 * and carries a line on from chunk to chunk. Each reader closes the descriptor it opened; standard
 * input is left open.
 */
#include "read/RecordSource.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "report/DevicePath.h"

namespace vantrel_tools {

namespace {

constexpr const char* kDevicePath = android::vantrel_internal::kEventDevicePath;

// A read returns one record whole or fails with EINVAL, leaving it next: the buffer starts at
// the driver's default max_record and doubles up to its largest, a quarter of a 64 MiB ring.
constexpr size_t kFirstBuffer = sizeof(zoev_record) + 65536;
constexpr size_t kLargestBuffer = sizeof(zoev_record) + (16U << 20);

std::string openFailure(int error) {
  switch (error) {
    case ENOENT:
      return "absent (no driver loaded, and no zoevd serving it)";
    case EPERM:
    case EACCES:
      return "CAP_SYSLOG missing (reading records needs it: run as root)";
    case ENXIO:
    case ENODEV:
      return std::string(std::strerror(error)) + " (the node is there, but no driver behind it)";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::unique_ptr<DeviceReader> DeviceReader::open(std::string* why) {
  const int fd = ::open(kDevicePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = openFailure(errno);
    return nullptr;
  }
  // The constructor is private, out of reach of std::make_unique, hence the plain new.
  return std::unique_ptr<DeviceReader>(new DeviceReader(fd));
}

DeviceReader::~DeviceReader() {
  ::close(fd_);
}

bool DeviceReader::seekToEnd(std::string* why) const {
  if (lseek(fd_, 0, SEEK_END) >= 0) return true;
  *why = std::string("cannot seek to the end: ") + std::strerror(errno);
  return false;
}

// The device's file position is a sequence number, not a byte offset, so seq goes to lseek as it
// is.
bool DeviceReader::seekTo(uint64_t seq, std::string* why) const {
  if (lseek(fd_, static_cast<off_t>(seq), SEEK_SET) >= 0) return true;
  *why = "cannot seek to seq " + std::to_string(seq) + ": " + std::strerror(errno);
  return false;
}

bool DeviceReader::info(zoev_info* info, std::string* why) const {
  if (ioctl(fd_, ZOEV_IOC_INFO, info) == 0) return true;
  *why =
      std::string("the device does not say its ring (ZOEV_IOC_INFO: ") + std::strerror(errno) + ")";
  return false;
}

Next DeviceReader::next(ReadRecord* record, std::string* why) {
  if (buffer_.empty()) buffer_.resize(kFirstBuffer);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    // With nothing to read, pollFailed_ decides: after an ordinary wait, or none, this is just
    // kNone. After a wait that ended on an error, kNone would send the caller back to a poll that
    // may return at once with the same error, over and over, so the read fails instead.
    if (got < 0 && errno == EAGAIN && !pollFailed_) return Next::kNone;
    if (got < 0 && errno == EAGAIN) {
      *why = "the device reported an error while waiting for records";
      return Next::kFailed;
    }
    // The record is still next, so the same read is repeated with more room, and the grown buffer
    // is kept for later records. At kLargestBuffer, EINVAL counts as a failure, which ends the
    // loop.
    if (got < 0 && errno == EINVAL && buffer_.size() < kLargestBuffer) {
      buffer_.resize(std::min(buffer_.size() * 2, kLargestBuffer));
      continue;
    }
    if (got < 0) {
      *why = std::strerror(errno);
      return Next::kFailed;
    }
    zoev_record header = {};
    const auto length = static_cast<size_t>(got);
    if (length >= sizeof(header)) std::memcpy(&header, buffer_.data(), sizeof(header));
    // hdr_size may be larger than the struct known here: with 8 bytes more and a len of 100, the
    // read must give sizeof(header) + 108 bytes, and the record's bytes begin after the longer
    // header. An end of file, 0 bytes, fails here too.
    if (length < sizeof(header) || header.hdr_size < sizeof(header) ||
        length != static_cast<size_t>(header.hdr_size) + header.len) {
      *why = "a read gave " + std::to_string(length) +
             " bytes that are no record (is /dev/zoev the event device?)";
      return Next::kFailed;
    }
    pollFailed_ = false;
    record->stamped = true;
    record->header = header;
    record->bytes.assign(buffer_.data() + header.hdr_size, header.len);
    return Next::kRecord;
  }
}

Next DeviceReader::wait(const sigset_t& stops, const volatile sig_atomic_t& stopping,
                        std::string* why) {
  // The stops stay blocked from the check to the wait, which takes the mask from before: none is
  // missed in between.
  sigset_t waiting;
  pthread_sigmask(SIG_BLOCK, &stops, &waiting);
  Next outcome = Next::kNone;
  while (outcome == Next::kNone && stopping == 0) {
    // Standard output too, for no event but its errors: a pipe whose reader went away ends a
    // reader with nothing to write as the next write would.
    pollfd ready[2] = {{fd_, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    if (ppoll(ready, 2, nullptr, &waiting) < 0) {
      // Either a stop came, and the loop condition sees it, or another signal did and the wait
      // starts again.
      if (errno == EINTR) continue;
      *why = std::string("cannot wait for records: ") + std::strerror(errno);
      outcome = Next::kFailed;
    } else if ((ready[1].revents & (POLLERR | POLLHUP)) != 0) {
      // Looked at before the device, so a reader that went away ends the run even when records are
      // ready.
      outcome = Next::kOutputGone;
    } else if (ready[0].revents != 0) {
      // A read says what an error was.
      pollFailed_ = (ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
      outcome = Next::kRecord;
    }
  }
  if (outcome == Next::kNone) outcome = Next::kStopped;
  pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
  return outcome;
}

std::unique_ptr<LineReader> LineReader::open(const std::string& path, std::string* why) {
  if (path == "-") return std::unique_ptr<LineReader>(new LineReader(path, -1));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LineReader>(new LineReader(path, fd));
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Overwrites the buffer, so it may be called only once at_ has reached end_. The errno is kept in
// error_ for next() to word the reason.
bool LineReader::fill() {
  constexpr size_t kChunk = size_t{64} * 1024;
  if (buffer_.empty()) buffer_.resize(kChunk);
  for (;;) {
    const ssize_t got = ::read(fd_ >= 0 ? fd_ : STDIN_FILENO, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      error_ = errno;
      return false;
    }
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return got > 0;
  }
}

void LineReader::sayTooLong() const {
  std::fprintf(stderr,
               "vantrel-read: %s: line %llu is longer than any record (over %zu bytes): skipped\n",
               path_ == "-" ? "standard input" : path_.c_str(),
               static_cast<unsigned long long>(lineNumber_),  // NOLINT(google-runtime-int)
               kMaxLine);
}

Next LineReader::next(ReadRecord* record, std::string* why) {
  record->stamped = false;
  record->bytes.clear();
  bool tooLong = false;
  bool any = false;
  for (;;) {
    if (at_ == end_ && !fill()) {
      if (failed_) {
        *why = "cannot read " + (path_ == "-" ? std::string("standard input") : path_) + ": " +
               std::strerror(error_);
        return Next::kFailed;
      }
      // The last line may end without a line feed.
      if (!any) return Next::kNone;
      ++lineNumber_;
      break;
    }
    any = true;
    const char* start = buffer_.data() + at_;
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end_ - at_));
    const size_t length = feed != nullptr ? static_cast<size_t>(feed - start) : end_ - at_;
    // Checked before the append, so bytes never holds more than kMaxLine; a line of exactly that
    // length is still taken. From here to the line feed the rest is only passed over.
    if (!tooLong && record->bytes.size() + length > kMaxLine) {
      tooLong = true;
      record->bytes.clear();
      record->bytes.shrink_to_fit();
    }
    if (!tooLong) record->bytes.append(start, length);
    at_ += length;
    if (feed == nullptr) continue;
    ++at_;
    ++lineNumber_;
    if (tooLong) {
      sayTooLong();
      tooLong = false;
      any = false;
      continue;
    }
    // An empty line is counted, so that the numbers match the file, but gives no record.
    if (record->bytes.empty()) {
      any = false;
      continue;
    }
    return Next::kRecord;
  }
  if (tooLong) {
    sayTooLong();
    return Next::kNone;
  }
  return record->bytes.empty() ? Next::kNone : Next::kRecord;
}

}  // namespace vantrel_tools
