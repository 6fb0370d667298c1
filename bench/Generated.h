#pragma once

// Reports of the example schema's events (examples/events/thermal.toml) through the functions
// vantrel-gen generated for them, and through the same setter calls written by hand, with the
// same values passed the same way: what the generated layer costs over writing the calls.

#include <functional>
#include <string>
#include <vector>

namespace vantrel_bench {

struct GeneratedPair {
  std::string name;
  std::function<int()> handWritten;
  std::function<int()> generated;
};

const std::vector<GeneratedPair>& generatedPairs();

}  // namespace vantrel_bench
