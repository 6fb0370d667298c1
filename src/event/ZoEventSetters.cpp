// The typed parameter setters of ZoEvent. Every limit is applied silently: callers on hot paths
// get their event back, never an error, and what exceeds a limit is dropped.

#include <algorithm>
#include <cstddef>
#include <memory>

#include "event/Utf8Cut.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/limits.h"

namespace android {

namespace {

using Payload = ZoEvent::ZoEventPayload;

// An event accepts VANTREL_COUNTED_MAX counted setter calls: the gate is open while the count is
// below it. The numbers live in <vantrel/limits.h>, which the tools read too.
constexpr uint64_t kMaxCountedCalls = VANTREL_COUNTED_MAX;
// Keys and string values are bounded so that one parameter cannot crowd out the others in the
// record line. Both count bytes; a cut keeps whole UTF-8 characters (event/Utf8Cut.h).
constexpr size_t kMaxKeyBytes = VANTREL_KEY_MAX_BYTES;
constexpr size_t kMaxStringBytes = VANTREL_STRING_MAX_BYTES;
// Elements one vector call contributes; later ones are dropped.
constexpr size_t kMaxVectorElements = VANTREL_VECTOR_MAX_ITEMS;

// What a cut does with text that is no valid UTF-8: a string value is made valid first, so
// that its limit bounds what the record holds (event/Utf8Cut.h); a key, which names a member
// and is compared by its bytes, is cut as it is.
enum class Invalid { kKept, kReplaced };

// `text` itself when it fits in `limit` bytes (and, for kReplaced, is valid UTF-8), else its
// first `limit` bytes or fewer, up to the last whole character within them. The common case
// copies nothing; it reads no byte of a key and each byte of a string value once.
class Bounded {
 public:
  Bounded(const std::string& text, size_t limit, Invalid invalid = Invalid::kKept)
      : replaced_(invalid == Invalid::kReplaced),
        kept_(text.size() <= limit && (!replaced_ || valid(text, limit))),
        cut_(kept_ ? std::string() : cut(text, limit, replaced_)),
        view_(kept_ ? text : cut_) {}
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;

  const std::string& get() const { return view_; }

 private:
  static bool valid(const std::string& text, size_t limit) {
    const size_t end = std::min(text.size(), limit);
    return vantrel_internal::utf8FirstInvalid(text, end) == end;
  }
  static std::string cut(const std::string& text, size_t limit, bool replaced) {
    if (replaced && !valid(text, limit)) return vantrel_internal::utf8Replaced(text, limit);
    return text.substr(0, vantrel_internal::utf8CutLength(text, limit));
  }

  const bool replaced_;
  const bool kept_;
  const std::string cut_;
  const std::string& view_;
};

// One counted call: refused without effect once the gate has closed, else stored and counted.
template <typename Store>
void countedCall(Payload& payload, const Store& store) {
  if (payload.paraCount >= kMaxCountedCalls) return;
  store();
  ++payload.paraCount;
}

template <typename T>
void putOne(Payload& payload, const std::string& key, const T& value) {
  countedCall(payload, [&] { payload.add(Bounded(key, kMaxKeyBytes).get(), value); });
}

// `appendOne(key, element)` stores one element; a vector call counts once, whatever its size.
template <typename T, typename AppendOne>
void putMany(Payload& payload, const std::string& key, const std::vector<T>& values,
             const AppendOne& appendOne) {
  if (values.empty()) return;
  countedCall(payload, [&] {
    const Bounded cutKey(key, kMaxKeyBytes);
    const size_t count = std::min(values.size(), kMaxVectorElements);
    for (size_t i = 0; i < count; ++i) appendOne(cutKey.get(), values[i]);
  });
}

template <typename T>
void putMany(Payload& payload, const std::string& key, const std::vector<T>& values) {
  putMany(payload, key, values,
          [&](const std::string& cutKey, T value) { payload.append(cutKey, value); });
}

}  // namespace

ZoEvent& ZoEvent::putString(const std::string& key, const std::string& value) {
  putOne(*payload, key, Bounded(value, kMaxStringBytes, Invalid::kReplaced).get());
  return *this;
}

ZoEvent& ZoEvent::putString(const std::string& key, const std::vector<std::string>& values) {
  putMany(*payload, key, values, [&](const std::string& cutKey, const std::string& value) {
    payload->append(cutKey, Bounded(value, kMaxStringBytes, Invalid::kReplaced).get());
  });
  return *this;
}

ZoEvent& ZoEvent::putBool(const std::string& key, bool value) {
  // Outside the gate and the key cut. Stored as a number: the record format has no booleans.
  payload->add(key, value ? 1 : 0);
  return *this;
}

ZoEvent& ZoEvent::putInt(const std::string& key, int value) {
  putOne(*payload, key, value);
  return *this;
}

ZoEvent& ZoEvent::putInt(const std::string& key, const std::vector<int>& values) {
  putMany(*payload, key, values);
  return *this;
}

ZoEvent& ZoEvent::putShort(const std::string& key, int16_t value) {
  putOne(*payload, key, value);
  return *this;
}

ZoEvent& ZoEvent::putShort(const std::string& key, const std::vector<int16_t>& values) {
  putMany(*payload, key, values);
  return *this;
}

ZoEvent& ZoEvent::putFloat(const std::string& key, float value) {
  putOne(*payload, key, value);
  return *this;
}

ZoEvent& ZoEvent::putFloat(const std::string& key, const std::vector<float>& values) {
  putMany(*payload, key, values);
  return *this;
}

ZoEvent& ZoEvent::putLong(const std::string& key, int64_t value) {
  putOne(*payload, key, value);
  return *this;
}

ZoEvent& ZoEvent::putLong(const std::string& key, const std::vector<int64_t>& values) {
  putMany(*payload, key, values);
  return *this;
}

ZoEvent& ZoEvent::putZoEvent(const std::string& key, std::vector<ZoEvent>& values) {
  // Elements that are this very event contribute its list as it stood before the call, not as
  // the earlier elements have extended it.
  std::unique_ptr<Payload> before;
  const size_t count = std::min(values.size(), kMaxVectorElements);
  if (std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count),
                  [this](const ZoEvent& value) { return &value == this; })) {
    before = payload->clone();
  }
  putMany(*payload, key, values, [&](const std::string& cutKey, const ZoEvent& value) {
    const Payload* source = &value == this ? before.get() : value.payload.get();
    payload->append(cutKey, source);
  });
  return *this;
}

ZoEvent& ZoEvent::putZoEvent(const std::string& key, ZoEvent& value) {
  // The payload copies the other document before it changes its own, so `value` may be this.
  putOne(*payload, key, static_cast<const Payload*>(value.payload.get()));
  return *this;
}

}  // namespace android
