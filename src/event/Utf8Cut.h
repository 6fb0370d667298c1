#pragma once

// Where a cut of text to a byte limit ends: after the last whole UTF-8 character within the
// limit, so that a stored key or string never ends in part of a character, which the writer
// would turn into U+FFFD (a character the caller never wrote, and longer than the limit).
// A string value that is no valid UTF-8 is made valid before it is cut: each invalid sequence
// becomes one U+FFFD, so that what is stored is what the record holds and the limit bounds the
// record's bytes too (the writer's own replacement of what is left invalid follows no fixed rule
// and can take three bytes for one). A key that is no valid UTF-8 where it is cut is cut at the
// limit itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace android::vantrel_internal {

// A UTF-8 character takes at most 4 bytes, so one across a limit began at most 3 bytes before.
constexpr size_t kMaxUtf8Bytes = 4;

inline bool isUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What a lead byte asks of the character it begins: its length, and the range of its second
// byte, which rules out the overlong forms, the surrogates and what is beyond U+10FFFF (the bytes
// after it are plain continuation bytes). Length 0 for a byte that begins no valid character.
struct Utf8Lead {
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

inline Utf8Lead utf8Lead(unsigned char lead) {
  Utf8Lead rule;
  if (lead >= 0xC2 && lead <= 0xDF) {
    rule.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    rule.length = 3;
    if (lead == 0xE0) rule.low = 0xA0;
    if (lead == 0xED) rule.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    rule.length = 4;
    if (lead == 0xF0) rule.low = 0x90;
    if (lead == 0xF4) rule.high = 0x8F;
  }
  return rule;
}

// The length of the valid UTF-8 character that begins at text[at], or 0 where none does: a
// continuation byte, a lead byte that no valid character has (overlong forms, surrogates, beyond
// U+10FFFF), or a sequence cut short.
inline size_t utf8CharLength(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  const Utf8Lead rule = utf8Lead(lead);
  if (rule.length == 0 || text.size() - at < rule.length) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < rule.low || second > rule.high) return 0;
  for (size_t i = 2; i < rule.length; ++i) {
    if (!isUtf8Continuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return rule.length;
}

// The bytes of `text`, which is longer than `limit`, that a cut at `limit` keeps: `limit` where
// that is a character boundary or the text is no valid UTF-8 there, else the start of the
// valid character across it.
inline size_t utf8CutLength(const std::string& text, size_t limit) {
  if (!isUtf8Continuation(static_cast<unsigned char>(text[limit]))) return limit;
  for (size_t back = 1; back < kMaxUtf8Bytes && back <= limit; ++back) {
    const size_t start = limit - back;
    if (isUtf8Continuation(static_cast<unsigned char>(text[start]))) continue;
    return utf8CharLength(text, start) > back ? start : limit;
  }
  return limit;
}

// The bytes at text[at], where no valid character begins, that one U+FFFD stands for: the
// longest start of a valid character found there, at least the one byte (the practice Unicode
// recommends, which Python's and the browsers' decoders follow).
inline size_t utf8InvalidLength(const std::string& text, size_t at) {
  const Utf8Lead rule = utf8Lead(static_cast<unsigned char>(text[at]));
  size_t taken = 1;
  while (taken < rule.length && at + taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at + taken]);
    if (taken == 1 ? (byte < rule.low || byte > rule.high) : !isUtf8Continuation(byte)) break;
    ++taken;
  }
  return taken;
}

// Where the first invalid sequence of text[0, end) begins, or `end` when there is none (a valid
// character may run on past `end`). ASCII, what most values hold, is passed over sixteen bytes
// at a time.
inline size_t utf8FirstInvalid(const std::string& text, size_t end) {
  constexpr uint64_t kHighBits = 0x8080808080808080U;
  constexpr size_t kStride = 2 * sizeof(uint64_t);
  size_t at = 0;
  while (at < end) {
    if (end - at >= kStride) {
      uint64_t words[2];
      std::memcpy(words, text.data() + at, kStride);
      if (((words[0] | words[1]) & kHighBits) == 0) {
        at += kStride;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = utf8CharLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return end;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kReplacementBytes = sizeof(kReplacement) - 1;

// `text`, which holds an invalid sequence, with each one replaced by U+FFFD and cut to the whole
// characters that fit in `limit` bytes.
inline std::string utf8Replaced(const std::string& text, size_t limit) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t valid = utf8CharLength(text, at);
    const size_t stored = valid > 0 ? valid : kReplacementBytes;
    if (out.size() + stored > limit) break;
    if (valid > 0) {
      out.append(text, at, valid);
      at += valid;
    } else {
      out.append(kReplacement, kReplacementBytes);
      at += utf8InvalidLength(text, at);
    }
  }
  return out;
}

}  // namespace android::vantrel_internal
