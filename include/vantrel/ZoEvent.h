#pragma once

// One event on its way to the event device: an identifier, its creation second and a parameter
// list held as a JSON object.
//
//   android::ZoEvent event(1001);
//   event.putString("reason", "boot").putInt("attempt", 2);
//   int written = event.report();  // bytes the device accepted, or -1
//
// An event owns its payload exclusively; copies clone it. An event is used by one thread at a
// time; distinct events are independent. Nothing here throws on bad input: failures are return
// values plus a log line under the tag "ZoEvent". A report opens the device close-on-exec and
// closes it before it returns, so a program that another thread execs never inherits it.
//
// When memory runs out, report() and setPayload() return -1 or false with an ERROR line and errno
// ENOMEM. The constructor, the setters, the copy family, flatten(), flattenJson() and the payload
// interface let the failure through as standard containers do: std::bad_alloc, or jsoncpp's
// Json::Exception for a buffer of its own. A record is as large as the caller's data makes it,
// whatever the limits: nesting an event in itself again and again doubles it each time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifndef VANTREL_EXPORT
#define VANTREL_EXPORT __attribute__((visibility("default")))
#endif

namespace android {

class VANTREL_EXPORT ZoEvent {
 public:
  // The parameter list behind an event. JsonEventData is the only implementation; callers reach
  // it through the event. The order of the virtual operations is part of the library's ABI.
  class VANTREL_EXPORT ZoEventPayload {
   public:
    // Defined in the library: its vtable and type info then live there alone, in every build
    // type, instead of as weak copies that an optimised build may leave out.
    virtual ~ZoEventPayload();

    // Sets the member `key` to `value`, replacing whatever it held. A null payload pointer does
    // nothing; another payload is copied whole. Leaves the document unchanged if it is no object.
    virtual void add(const std::string& key, const std::string& value) = 0;
    virtual void add(const std::string& key, int16_t value) = 0;
    virtual void add(const std::string& key, int value) = 0;
    virtual void add(const std::string& key, float value) = 0;
    virtual void add(const std::string& key, int64_t value) = 0;
    virtual void add(const std::string& key, const ZoEventPayload* value) = 0;

    // Appends `value` to the array under `key`, creating the array if the member is absent or
    // null. Leaves the document unchanged if it is no object or the member is no array.
    virtual void append(const std::string& key, const std::string& value) = 0;
    virtual void append(const std::string& key, int16_t value) = 0;
    virtual void append(const std::string& key, int value) = 0;
    virtual void append(const std::string& key, float value) = 0;
    virtual void append(const std::string& key, int64_t value) = 0;
    virtual void append(const std::string& key, const ZoEventPayload* value) = 0;

    // Replaces the document with the parsed `text`. Returns false, with an ERROR line and errno
    // EINVAL, when the text does not parse or its top level is no object.
    virtual bool setEventData(const std::string& text) = 0;

    // The document as compact JSON on one line; "null" when nothing was stored.
    virtual std::string toString() const = 0;

    // A new payload with an equal document and a count of 0.
    virtual std::unique_ptr<ZoEventPayload> clone() = 0;

    // Counted setter calls this payload has accepted; the setters read and raise it.
    uint64_t paraCount = 0;
  };

  // Stamps the event with the current second and gives it an empty parameter list.
  explicit ZoEvent(uint32_t eventId);

  // The copy family: the target takes the source's identifier and timestamp and a clone of its
  // payload, whose count starts at 0. The source is never changed, not even from an rvalue.
  ZoEvent(const ZoEvent& other);
  // NOLINTNEXTLINE(performance-noexcept-move-constructor): a copy, which may allocate
  ZoEvent(const ZoEvent&& other);
  ZoEvent& operator=(const ZoEvent& other);
  // NOLINTNEXTLINE(performance-noexcept-move-constructor,misc-unconventional-assign-operator)
  ZoEvent& operator=(const ZoEvent&& other);
  virtual ~ZoEvent();

  // Makes this event a copy of `other`; does nothing when `other` is this event.
  void copyZoEvent(const ZoEvent& other);

  // The real-time clock in whole seconds, low 32 bits; 0 if the clock cannot be read.
  static uint32_t getNowSeconds();

  // Replaces the parameter list with the JSON object in `json`. Returns false, leaving an ERROR
  // line, for text that does not parse or is no object (errno EINVAL) or when memory runs out
  // (ENOMEM). A refused text leaves the list as the reader left it: do not report that event.
  // Deep text costs about 370 bytes of stack a level (up to 1000 levels, about 370 KiB): a thread
  // with a small stack must not parse untrusted text. Infinite reals become null, and reals that
  // would round past a double's range at 3 digits become +-1.79e308.
  bool setPayload(const std::string& json);

  // Setters. Each returns the event so that calls chain, and applies its limits silently: keys
  // are cut to 32 bytes and strings to 128 bytes (after the last whole UTF-8 character within
  // the limit; at the limit where the text is no valid UTF-8 there), a vector contributes at
  // most 100 elements, and an event accepts at most 257 counted calls (every setter but putBool
  // counts). An empty vector changes nothing. A vector setter on a key that holds no array
  // changes nothing. Strings are written as jsoncpp's writer decodes them: invalid UTF-8 can
  // merge bytes into one code point.
  ZoEvent& putString(const std::string& key, const std::string& value);
  ZoEvent& putString(const std::string& key, const std::vector<std::string>& values);
  // Stores 1 or 0 under the whole key; neither counted nor refused by the 257-call limit.
  ZoEvent& putBool(const std::string& key, bool value);
  ZoEvent& putInt(const std::string& key, int value);
  ZoEvent& putInt(const std::string& key, const std::vector<int>& values);
  ZoEvent& putShort(const std::string& key, int16_t value);
  ZoEvent& putShort(const std::string& key, const std::vector<int16_t>& values);
  // A non-finite float is stored as null.
  ZoEvent& putFloat(const std::string& key, float value);
  ZoEvent& putFloat(const std::string& key, const std::vector<float>& values);
  ZoEvent& putLong(const std::string& key, int64_t value);
  ZoEvent& putLong(const std::string& key, const std::vector<int64_t>& values);
  // Stores a copy of the nested events' parameter lists, taken now; identifiers and timestamps
  // are not carried. The nested events are left unchanged; passing this event itself stores its
  // parameter list as it stood before the call.
  ZoEvent& putZoEvent(const std::string& key, std::vector<ZoEvent>& values);
  ZoEvent& putZoEvent(const std::string& key, ZoEvent& value);

  // The event record line: "EventId <id> -t <seconds> -paraList <json>", without a terminator.
  std::string flatten() const;

  // The parameter list alone, as it appears at the end of the record line.
  std::string flattenJson() const;

  // Writes the record line to /dev/zoev in one write. Returns the bytes the device accepted, or
  // -1 with an ERROR line and errno: the failed open's or write's own, or ENOMEM. A cancellation
  // request takes effect before the open or after the close, never while the device is open.
  int32_t report() const;

 private:
  uint32_t eventId;
  uint32_t timestamp;
  std::unique_ptr<ZoEventPayload> payload;
};

}  // namespace android
