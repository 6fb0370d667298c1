#pragma once

// Where vantrel-read takes records from: the device through its read protocol (<vantrel/zoev.h>:
// one struct zoev_record and the record's bytes per read), or a file of record lines as zoevd's
// --output writes them.

#include <signal.h>
#include <vantrel/zoev.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrel_tools {

struct ReadRecord {
  bool stamped = false;  // from the device: `header` holds what the kernel stored with it
  zoev_record header = {};
  std::string bytes;
};

enum class Next {
  kRecord,      // the record is there
  kNone,        // nothing more now (the device), or the end (a file)
  kStopped,     // a signal asked the reader to stop
  kOutputGone,  // standard output is a pipe that nobody reads any more
  kFailed,      // the reason says why
};

class DeviceReader {
 public:
  // Opens /dev/zoev for reading, without blocking and close-on-exec. Null and the reason when it
  // cannot: "absent (...)", "CAP_SYSLOG missing (...)", or the open's error.
  static std::unique_ptr<DeviceReader> open(std::string* why);
  ~DeviceReader();
  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

  // Moves past the newest record: only records written from now on are read.
  bool seekToEnd(std::string* why) const;
  // Moves to the first record held whose seq is at least `seq` (1 or more, at most the next
  // seq to be written).
  bool seekTo(uint64_t seq, std::string* why) const;
  // The ring's id and state (ZOEV_IOC_INFO); false and the reason when the device does not say.
  bool info(zoev_info* info, std::string* why) const;

  // The next record, or kNone when none is there yet.
  Next next(ReadRecord* record, std::string* why);

  // Waits until a record can be read (kRecord: next() then reads it), until a signal of
  // `stops` sets `stopping` (kStopped), or until standard output is a pipe without a reader
  // (kOutputGone).
  Next wait(const sigset_t& stops, const volatile sig_atomic_t& stopping, std::string* why);

 private:
  explicit DeviceReader(int fd) : fd_(fd) {}

  const int fd_;
  std::vector<char> buffer_;
  bool pollFailed_ = false;  // the last wait ended on an error, not on a record
};

class LineReader {
 public:
  // The longest line taken: the longest record the device can hold (a quarter of its largest
  // ring). A longer one holds no record; it is said and skipped, read in bounded memory.
  static constexpr size_t kMaxLine = size_t{16} << 20;

  // Reads `path`, or standard input for "-". Null and the reason when it cannot be opened.
  static std::unique_ptr<LineReader> open(const std::string& path, std::string* why);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line that holds anything, or kNone at the end.
  Next next(ReadRecord* record, std::string* why);

 private:
  LineReader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // Refills the buffer; false at the end or on an error (`failed_`).
  bool fill();
  // Says on standard error that line `lineNumber_` was too long to hold a record.
  void sayTooLong() const;

  const std::string path_;
  const int fd_;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
  uint64_t lineNumber_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vantrel_tools
