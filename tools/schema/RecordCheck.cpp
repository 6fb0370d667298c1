/*
 * Adds the result of the schema check to a decoded record and keeps running totals. check() has
 * problemsOf() look the event up by id and run checkParameters(), then writes the name and any
 * problems into the record. The totals grow with each call and feed problemTally().
 */
#include "schema/RecordCheck.h"

#include <vector>

#include "schema/ParameterCheck.h"

namespace vantrel_tools {

namespace {

std::vector<std::string> problemsOf(const EventRegistry& registry, const Json::Value& record,
                                    const EventDecl** event) {
  // `event` stays null here, so check() writes a null "event" next to this one problem.
  if (!record.isMember("eventId")) return {"not a record line"};
  const uint32_t id = record["eventId"].asUInt();
  *event = registry.find(id);
  if (*event != nullptr) return checkParameters(**event, record["paraList"]);
  const std::string number = std::to_string(id);
  return {registry.isReserved(id) ? "event id " + number + " is reserved (retired)"
                                  : "unknown event id " + number};
}

}  // namespace

std::string counted(uint64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

Json::Value RecordCheck::check(Json::Value record) {
  const EventDecl* event = nullptr;
  const std::vector<std::string> found = problemsOf(registry_, record, &event);
  record["event"] = event != nullptr ? Json::Value(event->name) : Json::Value();
  if (!found.empty()) {
    // "problems" is added just when there is one, so its presence alone marks a record that
    // differs.
    Json::Value& list = record["problems"] = Json::Value(Json::arrayValue);
    for (const std::string& problem : found) list.append(problem);
    ++withProblems_;
    problems_ += found.size();
  }
  return record;
}

std::string problemTally(uint64_t records, uint64_t withProblems, uint64_t problems) {
  return counted(records, "record") + ", " + std::to_string(withProblems) + " with problems (" +
         counted(problems, "problem") + ")";
}

}  // namespace vantrel_tools
