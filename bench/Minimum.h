#pragma once

// The mandated minimum of one report: what the library's contract obliges a report to do with
// its dependencies, written out directly against jsoncpp, liblog and the kernel without the
// library. Each entry point gets the minimum of its own road:
//
//  - JSON text: read the clock, log the construction line, parse with a fresh
//    CharReaderBuilder and newCharReader into the document, check that it is an object, render
//    with a fresh StreamWriterBuilder ("indentation" "", "precision" 3) and writeString, build the
//    record line once, log "flatten", open /dev/zoev, write once, log the outcome, close, log the
//    destruction line. The C entry point first copies its C string into a byte string.
//  - Setters: no parse; each member is stored by Json::Value member assignment (one append per
//    vector element), under the same cuts and count gate, then rendered and sent as above.
//  - Formatted: the format walk, with each key and string value copied into a byte string, then
//    as the setters.
//
// What the library adds on top of this is its own: the heap payload, its virtual calls, the
// event object and the C boundary.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "Events.h"

namespace vantrel_bench {

// sendEventVantrel's minimum.
int minimumJsonText(int eventId, const char* json);
// Vantrel::sendEvent's minimum (identifier and JSON text).
int minimumJsonString(int eventId, const std::string& json);
// The minimum of a ZoEvent filled with the setters and reported.
int minimumSetters(const Event& event);
// sendEventVantrelF's minimum: the same walk and the same copies.
int minimumFormatted(int eventId, const char* format, ...);

// The floor: open /dev/zoev, one write of `line`, close.
int floorReport(const std::string& line);

// Stores the members of `event` in `root` as the setters would, under their limits.
void fillDocument(Json::Value& root, const Event& event);
// `root` as compact JSON, as the record line carries it.
std::string compactJson(const Json::Value& root);

// The mandated steps one at a time, for the cost model.
namespace step {
uint32_t readClock();
// A fresh CharReaderBuilder and its reader, released again without a parse.
int newReader();
// The whole mandated parse: builder, reader, parse into `root`, the object check.
bool parse(const std::string& text, Json::Value* root);
// A fresh StreamWriterBuilder with its two settings, released again without a write.
int newWriter();
std::string buildLine(uint32_t eventId, uint32_t seconds, const std::string& list);
// The four lines of a successful report: construction, flatten, success, destruction.
int logLines(const std::string& line);
}  // namespace step

}  // namespace vantrel_bench
