#pragma once

// Where a reader was, kept in a file between runs (--cursor-file): the ring it read, by its id,
// and the seq of the last record it wrote out. Saved by a rename, so that no crash leaves the
// file torn: it holds the cursor before a save or the one after it.

#include <cstdint>
#include <string>

namespace vantrel_tools {

struct Cursor {
  std::string ring;  // the ring's id as lowercase UUID text
  uint64_t seq = 0;  // the last record written out
};

enum class CursorLoad {
  kAbsent,  // no such file: read as without one
  kLoaded,
  kBroken,  // unreadable, or no cursor: the reason says why
};

// Reads the cursor in `path`: one line "ring=UUID seq=N".
CursorLoad loadCursor(const std::string& path, Cursor* cursor, std::string* why);

// Replaces the cursor in `path`, atomically: a file beside it, synced, then renamed over it.
// False and the reason when that fails; the file then holds what it held.
bool saveCursor(const std::string& path, const Cursor& cursor, std::string* why);

// The 16 bytes of a ring id as lowercase UUID text: "8-4-4-4-12" hex digits.
std::string ringText(const unsigned char (&id)[16]);

}  // namespace vantrel_tools
