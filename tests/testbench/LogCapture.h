#pragma once

// Captures the library's log lines through liblog's own logger hook, with every priority enabled.
// Each captured line leaves errno changed, as a real logger's failed write may, so that a result's
// errno that the library does not keep across its log calls is caught.

#include <ostream>
#include <string>
#include <vector>

namespace vantrel_test {

struct LogLine {
  int priority;
  std::string tag;
  std::string message;

  bool operator==(const LogLine& other) const {
    return priority == other.priority && tag == other.tag && message == other.message;
  }
};

void PrintTo(const LogLine& line, std::ostream* os);

// printf-style formatting, for expected messages that hold addresses or long lines.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While alive, every log line of the process is recorded instead of printed.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  void clear();
};

// While alive, the process's log lines are dropped: for cases that report by the thousand, whose
// lines nobody reads and whose writing to a slow stderr (a guest's console) would take most of
// their time.
class QuietLog {
 public:
  QuietLog();
  ~QuietLog();
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  int previous_;
};

}  // namespace vantrel_test
