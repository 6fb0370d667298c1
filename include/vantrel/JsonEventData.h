#pragma once

// The JSON payload of an event: its parameter list as one jsoncpp document. Created and owned by
// ZoEvent; callers normally reach it only through the event's operations.

#include <json/value.h>

#include <memory>
#include <string>

#include "vantrel/ZoEvent.h"

namespace android {

class VANTREL_EXPORT JsonEventData : public ZoEvent::ZoEventPayload {
 public:
  // An empty parameter list: a null document, written "null".
  JsonEventData() = default;
  ~JsonEventData() override = default;

  void add(const std::string& key, const std::string& value) override;
  void add(const std::string& key, int16_t value) override;
  void add(const std::string& key, int value) override;
  void add(const std::string& key, float value) override;
  void add(const std::string& key, int64_t value) override;
  void add(const std::string& key, const ZoEvent::ZoEventPayload* value) override;

  void append(const std::string& key, const std::string& value) override;
  void append(const std::string& key, int16_t value) override;
  void append(const std::string& key, int value) override;
  void append(const std::string& key, float value) override;
  void append(const std::string& key, int64_t value) override;
  void append(const std::string& key, const ZoEvent::ZoEventPayload* value) override;

  // Parses `text` with jsoncpp's default reader settings straight into the document, comments
  // accepted but not kept. Refused text (malformed, nested too deep, or no object) returns false
  // with one ERROR line and errno EINVAL; the document then holds whatever the parse left, and an
  // event holding it should not be reported. The reader needs about 370 bytes of stack per level
  // of nesting, up to its limit of 1000 levels (about 370 KiB): a thread with a small stack must
  // not parse untrusted deep text. Running out of memory throws std::bad_alloc.
  bool setEventData(const std::string& text) override;

  // Compact JSON: no blanks or line breaks, reals to 3 significant digits. The text reads back:
  // an infinite real is written null, and one that would round past a double's range (parsed
  // text can hold one) +-1.79e+308. A string holding invalid UTF-8 is written as jsoncpp's
  // writer decodes it, which can merge bytes into one code point. The text is as long as the
  // document, whatever the setters' limits.
  std::string toString() const override;

  std::unique_ptr<ZoEvent::ZoEventPayload> clone() override;

  Json::Value root;
};

}  // namespace android
