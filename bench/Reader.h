#pragma once

// What vantrel-read spends on one record once it has read it: the filters, the check and the
// line it writes out, as its own code does it (tools/read), into /dev/null 64 KiB at a time.

#include <functional>
#include <string>

namespace vantrel_bench {

enum class ReaderOutput { kPlain, kJson, kJsonSchema };

// A probe that takes `line`, stamped as the device stamps it, as vantrel-read takes each record
// it reads. With kJsonSchema, against a registry that declares `line`'s event as `declaration`
// (the JSON of one event of a registry file) does.
std::function<int()> readerProbe(ReaderOutput output, const std::string& line,
                                 const std::string& declaration);

}  // namespace vantrel_bench
