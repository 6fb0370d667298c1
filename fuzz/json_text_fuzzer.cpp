// JSON text from the fuzzer through both ways it enters the library: setPayload with every byte,
// then flatten and report, and sendEventVantrel with the text as a C string. Beyond "no crash, no
// leak, no hang", it checks what the library promises about any text: an accepted one renders as
// a JSON object and is written whole; a refused one gives -1 with its ERROR lines; both routes
// agree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzBench.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/send_event.h"

using vantrel_fuzz::check;
using vantrel_fuzz::kEventId;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantrel_fuzz::setUpDevice();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  android::ZoEvent event(kEventId);
  vantrel_fuzz::resetLog();
  if (event.setPayload(text)) {
    check(vantrel_fuzz::logTally().errors == 0, "an accepted text logged an error");
    check(vantrel_fuzz::isObjectText(event.flattenJson()), "accepted text renders as no object");
    const std::string line = event.flatten();
    check(vantrel_fuzz::listOf(line) == event.flattenJson(), "line and list disagree");
    check(event.report() == static_cast<int>(line.size()), "an accepted event is not written");
    check(event.flatten() == line, "reporting changed the event");
  } else {
    check(vantrel_fuzz::logTally().errors == 1, "a refusal without exactly one ERROR line");
  }

  // The C entry point reads the text as far as its first NUL.
  const std::string prefix = text.substr(0, text.find('\0'));
  android::ZoEvent probe(kEventId);
  const bool accepted = probe.setPayload(prefix);
  vantrel_fuzz::resetLog();
  const int result = sendEventVantrel(kEventId, prefix.c_str());
  if (accepted) {
    check(result == static_cast<int>(probe.flatten().size()), "accepted text not reported whole");
    check(vantrel_fuzz::logTally().errors == 0, "a reported text logged an error");
  } else {
    check(result == -1, "a refused text was reported");
    check(vantrel_fuzz::logTally().errors == 2, "a refusal without its two ERROR lines");
  }
  return 0;
}
