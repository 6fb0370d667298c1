#pragma once

// A record line as the tools show it: decoded into zoevd's JSON object, or as it came with what
// could drive or mislead a terminal escaped. zoevd prints the records it receives this way and
// vantrel-read the records it reads back, so the two show every record alike. Every record is
// assumed hostile: any bytes, of any depth and size, give a line of valid UTF-8, and nothing a
// writer sends can pass for what the tools add.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "schema/JsonScan.h"

namespace vantrel_tools {

// What the bytes of one record hold.
struct DecodedRecord {
  bool line = false;  // a record line: eventId, timestamp and paraList hold it
  uint32_t eventId = 0;
  uint32_t timestamp = 0;
  // The parameter list as the tools print it: the writer's own text where that is already in
  // the printed form (what the library writes), else read and written again.
  std::string paraList;
  // Whether paraList can be printed: false for a list that reads as JSON but holds bytes that
  // are no UTF-8 (raw, or a lone surrogate escaped); `rawList` then holds it as it came, to be
  // checked, and the record is printed as malformed, with its eventId and timestamp.
  bool printable = true;
  std::string rawList;
  // For bytes that begin as a record line but are none: what is wrong ("paraList: nested
  // deeper than 256 levels"); "" for bytes that do not begin as one.
  std::string why;
  // Set before decoding to keep the scan's tokens of the list for the checks, which then read
  // a list in the printed form as it came, without a document.
  bool withTokens = false;
  // The tokens of paraList where it came in the printed form (and withTokens is set), else none.
  std::vector<JsonToken> tokens;
};

// Decodes `bytes` into `record`, whose storage it reuses.
void decodeRecord(const std::string& bytes, DecodedRecord* record);

// What a check against the declared events found (RecordCheck.h).
struct RecordFindings {
  const std::string* event = nullptr;  // the declared name, or null
  std::vector<std::string> problems;
};

// What the device stored with a record (struct zoev_record), and the ring's id as UUID text
// ("" when the device does not say).
struct RecordStamp {
  uint64_t seq = 0;
  int64_t timeNs = 0;
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string_view ring;  // held by the caller
};

// Appends the JSON object of one record, members in order of their names as jsoncpp writes
// them: accepted (the device's answer: a count, or -1), bytes (the write's length), eventId,
// timestamp and paraList for a record line (malformed instead of paraList where that is not
// printable), else malformed; with `findings` event and, where
// there are any, problems; with `stamp` its members (seq, time_ns, pid, tid, uid, gid, ring).
// malformed is the bytes as a string when they are valid UTF-8, else an array of the bytes'
// values (0 to 255), so that bytes that are not text are told apart and kept whole.
void appendRecordJson(const std::string& bytes, int64_t accepted, const DecodedRecord& record,
                      const RecordFindings* findings, const RecordStamp* stamp, std::string* out);

// Appends `bytes` shown as \xHH, byte by byte, where they could drive a terminal or make it show
// what the bytes do not hold: C0 controls, DEL, C1 controls (raw or as UTF-8), bytes that are no
// valid UTF-8, the format characters (bidirectional controls, zero widths and the like) and the
// line and paragraph separators (U+2028, U+2029); a backslash before 'x' as \x5c, so that each
// \xHH shown is an escape. Everything else, other backslashes included (the JSON escapes of a
// record line, \" and \u00e9, read as they came), as it is.
void appendForTerminal(const std::string& bytes, std::string* out);
std::string escapeForTerminal(const std::string& bytes);

}  // namespace vantrel_tools
