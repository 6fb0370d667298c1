#pragma once

// Calls a variadic send (sendEventVantrelF or its minimum) with the members of an event as its
// arguments. A variadic call's arguments are fixed at compile time, so each member count gets
// its own instantiation; the member kinds follow the cycle string, int, short, float of the
// formatted events (see Events.h).

#include <cstddef>
#include <utility>
#include <variant>

#include "Events.h"

namespace vantrel_bench {

using FormattedSend = int (*)(int, const char*, ...);
using FormattedCall = int (*)(FormattedSend, const Event&);

namespace formatted_internal {

// The I-th variadic argument: keys at even positions, each followed by its value.
template <size_t I>
auto argument(const Event& event) {
  const Member& member = event.members[I / 2];
  constexpr size_t kConversion = (I / 2) % 4;
  if constexpr (I % 2 == 0) {
    return member.key.c_str();
  } else if constexpr (kConversion == 0) {
    return std::get<std::string>(member.value).c_str();
  } else if constexpr (kConversion == 1) {
    return std::get<int>(member.value);
  } else if constexpr (kConversion == 2) {
    return static_cast<int>(std::get<int16_t>(member.value));
  } else {
    return static_cast<double>(std::get<float>(member.value));
  }
}

template <size_t... I>
int call(FormattedSend send, const Event& event, std::index_sequence<I...> /*unused*/) {
  return send(static_cast<int>(event.id), event.format.c_str(), argument<I>(event)...);
}

template <size_t Pairs>
int callPairs(FormattedSend send, const Event& event) {
  return call(send, event, std::make_index_sequence<2 * Pairs>());
}

}  // namespace formatted_internal

// The call for an event of `pairs` members, or null when no instantiation has that count.
inline FormattedCall formattedCall(size_t pairs) {
  using formatted_internal::callPairs;
  switch (pairs) {
    case 0:
      return callPairs<0>;
    case 1:
      return callPairs<1>;
    case 4:
      return callPairs<4>;
    case 5:
      return callPairs<5>;
    case 16:
      return callPairs<16>;
    case 64:
      return callPairs<64>;
    case 257:
      return callPairs<257>;
    default:
      return nullptr;
  }
}

}  // namespace vantrel_bench
