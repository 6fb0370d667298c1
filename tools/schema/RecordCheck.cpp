/*
 * Judges one decoded record against the registry and turns the outcome into findings and running
 * totals. check() has problemsOf() look up the event and collect the differences, then names the
 * event and adds to the counts. problemTally() puts such totals into words.
 */
#include "schema/RecordCheck.h"

#include <json/value.h>

#include <vector>

#include "schema/JsonText.h"
#include "schema/ParameterCheck.h"

namespace vantrel_tools {

namespace {

std::vector<std::string> problemsOf(const EventRegistry& registry, const DecodedRecord& record,
                                    const EventDecl** event) {
  // The event stays null on this path, so the findings name none, whereas a list that cannot be
  // read further down still gets its event named.
  if (!record.line) {
    return {record.why.empty() ? "not a record line" : "not a record line: " + record.why};
  }
  const uint32_t id = record.eventId;
  *event = registry.find(id);
  if (*event != nullptr) {
    // A list that came in the printed form is checked through the scan that found it so.
    if (!record.tokens.empty()) return checkParameters(**event, record.paraList, record.tokens);
    // Any other list read as JSON, within the depth the checks walk.
    Json::Value list;
    // When printable is false, readList() has emptied paraList and kept the bytes in rawList.
    const std::string why = readJson(record.printable ? record.paraList : record.rawList, &list);
    if (!why.empty()) return {"paraList: " + why};
    return checkParameters(**event, list);
  }
  const std::string number = std::to_string(id);
  return {registry.isReserved(id) ? "event id " + number + " is reserved (retired)"
                                  : "unknown event id " + number};
}

}  // namespace

std::string counted(uint64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

RecordFindings RecordCheck::check(const DecodedRecord& record) {
  const EventDecl* event = nullptr;
  RecordFindings findings;
  findings.problems = problemsOf(registry_, record, &event);
  if (event != nullptr) findings.event = &event->name;
  // One counter is for records and the other for lines: a record with three differences adds 1 and
  // 3.
  if (!findings.problems.empty()) {
    ++withProblems_;
    problems_ += findings.problems.size();
  }
  return findings;
}

std::string problemTally(uint64_t records, uint64_t withProblems, uint64_t problems) {
  return counted(records, "record") + ", " + std::to_string(withProblems) + " with problems (" +
         counted(problems, "problem") + ")";
}

}  // namespace vantrel_tools
