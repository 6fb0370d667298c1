#include "zoevd/RecordWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "schema/RecordLine.h"

namespace vantrel_tools {

std::unique_ptr<RecordWriter> RecordWriter::open(const std::string& path, bool json,
                                                 std::string* error) {
  if (path.empty()) {
    return std::unique_ptr<RecordWriter>(
        new RecordWriter(STDOUT_FILENO, false, "standard output", json));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<RecordWriter>(new RecordWriter(fd, true, path, json));
}

RecordWriter::RecordWriter(int fd, bool ownsFd, std::string where, bool json)
    : fd_(fd), ownsFd_(ownsFd), where_(std::move(where)), json_(json) {}

RecordWriter::~RecordWriter() {
  if (ownsFd_) ::close(fd_);
}

void RecordWriter::checkAgainst(const EventRegistry& registry) {
  check_ = std::make_unique<RecordCheck>(registry);
  // The check reads a list the library wrote through the scan's tokens, without a document.
  decoded_.withTokens = true;
}

bool RecordWriter::write(const std::string& bytes, int64_t accepted) {
  // Checked before a failed output is skipped, so that the tally counts every record.
  if (check_ != nullptr || json_) decodeRecord(bytes, &decoded_);
  RecordFindings findings;
  if (check_ != nullptr) findings = check_->check(decoded_);
  if (failed_) return false;
  std::string line;
  if (json_) {
    appendRecordJson(bytes, accepted, decoded_, check_ != nullptr ? &findings : nullptr, nullptr,
                     &line);
  } else {
    appendForTerminal(bytes, &line);
  }
  line += '\n';
  // One write per record keeps it whole in a file that others append to; a pipe or terminal
  // may still take it in parts, which the loop completes.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) {
      if (abandoned_) return false;
      continue;
    }
    if (written <= 0) {
      std::fprintf(stderr, "zoevd: cannot write records to %s: %s; serving on without them\n",
                   where_.c_str(), written < 0 ? std::strerror(errno) : "nothing written");
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace vantrel_tools
