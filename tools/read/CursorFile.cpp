/*
 * Turns a reader's position into one line of text on disk and back again. saveCursor writes the
 * ring id as it is given, and loadCursor takes it back only in the form that ringText produces, so
 * the layout must change in all three together. No state is kept between calls: the outcome is in
 * the return value, and on failure the reason is in `why`.
 */
#include "read/CursorFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vantrel_tools {

namespace {

// A cursor line is short; anything longer is no cursor of ours.
constexpr size_t kMaxCursorFile = 256;
// 32 hex digits and 4 dashes.
constexpr size_t kRingText = 36;

bool isRingText(const std::string& text) {
  if (text.size() != kRingText) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A write may take only part of the text, so each round goes on from `done`. An interrupted call
// is repeated; a return of 0 counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string ringText(const unsigned char (&id)[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < sizeof(id); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where isRingText
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[id[i] >> 4]);
    text.push_back(kHex[id[i] & 0xf]);
  }
  return text;
}

CursorLoad loadCursor(const std::string& path, Cursor* cursor, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return CursorLoad::kAbsent;
  if (fd < 0) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return CursorLoad::kBroken;
  }
  // One byte more than the longest file accepted: a longer one fills all 257 bytes and is refused
  // below, without the rest being read.
  char buffer[kMaxCursorFile + 1];
  size_t length = 0;
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + length, sizeof(buffer) - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
    if (length == sizeof(buffer)) break;
  }
  const int error = errno;
  ::close(fd);
  if (failed) {
    *why = "cannot read " + path + ": " + std::strerror(error);
    return CursorLoad::kBroken;
  }
  const std::string text(buffer, length);
  const std::string ringKey = "ring=";
  const std::string seqKey = " seq=";
  const size_t seqAt = ringKey.size() + kRingText;
  // The order matters: the size test guards back() and the compare at seqAt, which throws past the
  // end of the text. seqAt is 5 + 36 = 41, so the shortest cursor has 41 + 5 + 1 digit + line feed
  // = 48 bytes.
  const bool shaped = length <= kMaxCursorFile && text.compare(0, ringKey.size(), ringKey) == 0 &&
                      text.size() > seqAt + seqKey.size() + 1 && text.back() == '\n' &&
                      text.compare(seqAt, seqKey.size(), seqKey) == 0;
  if (shaped) {
    const std::string ring = text.substr(ringKey.size(), kRingText);
    const std::string digits =
        text.substr(seqAt + seqKey.size(), text.size() - seqAt - seqKey.size() - 1);
    char* end = nullptr;
    errno = 0;
    const unsigned long long seq = std::strtoull(digits.c_str(), &end, 10);  // NOLINT
    // strtoull alone would take leading blanks or a sign, so the first character must be a digit;
    // errno tells of a number past 64 bits.
    if (isRingText(ring) && !digits.empty() && digits[0] >= '0' && digits[0] <= '9' && errno == 0 &&
        *end == '\0') {
      cursor->ring = ring;
      cursor->seq = seq;
      return CursorLoad::kLoaded;
    }
  }
  *why = path + " holds no cursor (one line \"ring=UUID seq=N\" expected)";
  return CursorLoad::kBroken;
}

bool saveCursor(const std::string& path, const Cursor& cursor, std::string* why) {
  const std::string temporary = path + ".new";
  const std::string text = "ring=" + cursor.ring + " seq=" + std::to_string(cursor.seq) + "\n";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = "cannot save the cursor in " + temporary + ": " + std::strerror(errno);
    return false;
  }
  // Synced before the rename, so that the new name does not reach the disk ahead of the bytes it
  // stands for.
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  // Kept because close may change errno before the reason is put together.
  const int error = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    *why = "cannot save the cursor in " + path + ": " + std::strerror(written ? errno : error);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace vantrel_tools
