#pragma once

// Calls sendEventVantrelF with an argument list built at run time, through libffi: the way to
// pass hundreds of arguments, or generated ones, to the real variadic function.

#include <string>
#include <variant>
#include <vector>

namespace vantrel_test {

// One variadic argument as a C caller passes it: a string pointer, an int, or a double.
using FormatArg = std::variant<const char*, int, double>;

int callSendEventVantrelF(int eventId, const char* format, const std::vector<FormatArg>& args);

}  // namespace vantrel_test
