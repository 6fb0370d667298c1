/*
 * Sends one id, number and string through a chosen entry point of the library, and builds the
 * record line expected from it. Both sendThrough() overloads end in the same switch and differ in
 * who owns the event.
 */
#include "testbench/EntryPoints.h"

#include "vantrel/Vantrel.h"
#include "vantrel/send_event.h"

namespace vantrel_test {

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

namespace {

// `event` is used by Entry::kEvent alone.
int send(Entry entry, uint32_t id, int n, const std::string& s, android::ZoEvent* event) {
  // s goes into the text as it is: the suites pass plain words.
  const std::string json = R"({"s":")" + s + R"(","n":)" + std::to_string(n) + "}";
  // With no default case, a compiler can warn when an Entry value is added but not handled.
  switch (entry) {
    case Entry::kJsonText:
      return sendEventVantrel(static_cast<int>(id), json.c_str());
    case Entry::kObjectJson:
      return android::Vantrel::sendEvent(static_cast<int>(id), json);
    case Entry::kEvent:
      event->putInt("n", n).putString("s", s);
      return android::Vantrel::sendEvent(*event);
    case Entry::kFormat:
      return sendEventVantrelF(static_cast<int>(id), "%s%d%s%s", "n", n, "s", s.c_str());
  }
  return 0;
}

}  // namespace

int sendThrough(Entry entry, uint32_t id, int n, const std::string& s, android::ZoEvent& event) {
  return send(entry, id, n, s, &event);
}

int sendThrough(Entry entry, uint32_t id, int n, const std::string& s) {
  if (entry != Entry::kEvent) return send(entry, id, n, s, nullptr);
  // This event lives until the result has been computed, then is destroyed on return.
  android::ZoEvent own(id);
  return send(entry, id, n, s, &own);
}

// n comes before s here, although send() writes s first in its JSON text.
std::string lineThrough(uint32_t id, int64_t seconds, int n, const std::string& s) {
  return "EventId " + std::to_string(id) + " -t " + std::to_string(seconds) +
         R"( -paraList {"n":)" + std::to_string(n) + R"(,"s":")" + s + R"("})";
}

}  // namespace vantrel_test
