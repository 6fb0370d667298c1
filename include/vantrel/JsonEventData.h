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
  // with one ERROR line; the document then holds whatever the parse left.
  bool setEventData(const std::string& text) override;

  // Compact JSON: no blanks or line breaks, reals to 3 significant digits.
  std::string toString() const override;

  std::unique_ptr<ZoEvent::ZoEventPayload> clone() override;

  Json::Value root;
};

}  // namespace android
