// Out of memory at every step of the reporting operations. This executable replaces the global
// operator new and malloc itself, so every allocation of the process passes through it: the
// library's own, jsoncpp's, liblog's and the C library's. For each path through
// sendEventVantrel, sendEventVantrelF and the C functions vantrel-gen generates (the example
// schema's, through tests/gen/thermal_c_calls.c), the n-th allocation of the call is made to fail
// (once, or from then on), for every n up to the call's last allocation. The call must return -1
// or its full result, must not terminate the process, and must free everything it allocated. A -1
// it owes to the failure leaves errno ENOMEM and an ERROR line saying memory ran out, never a
// line that blames the text. The generated functions write no log line of their own (they use the
// public API alone), so a failure they stop owes only ENOMEM; one that reached the library's
// report() owes its line as well. The C++ operations that promise not to throw
// (Vantrel::sendEvent, report and setPayload) run the same way.
//
// Not built under the sanitizers, which own malloc themselves.

#include <android/log.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>

#include "gen/thermal_c_calls.h"
#include "testbench/DeviceSandbox.h"
#include "vantrel/Vantrel.h"
#include "vantrel/ZoEvent.h"
#include "vantrel/send_event.h"

// NOLINTBEGIN(bugprone-reserved-identifier): glibc's allocator under its own names, for the
// replacements to forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

// The allocations of one call: the injection and the record of blocks still live. Plain data in
// static storage, so that keeping it allocates nothing. Only the calling thread is armed; other
// threads allocate as usual and never touch it.
constexpr size_t kLiveSlots = 1 << 14;

struct Injection {
  long failAt;    // NOLINT(google-runtime-int): the 1-based allocation that fails
  bool failRest;  // and every one after it
  long count;     // NOLINT(google-runtime-int): allocations while armed
  bool injected;
  size_t live;
  bool overflow;  // more live blocks than slots: the check cannot be trusted
  void* slots[kLiveSlots];
};

Injection gInjection;
thread_local bool tArmed = false;

size_t slotOf(const void* block) {
  return (reinterpret_cast<uintptr_t>(block) >> 4) & (kLiveSlots - 1);
}

void remember(void* block) {
  Injection& in = gInjection;
  if (!tArmed || block == nullptr) return;
  if (in.live + 1 >= kLiveSlots) {
    in.overflow = true;
    return;
  }
  size_t at = slotOf(block);
  while (in.slots[at] != nullptr) at = (at + 1) & (kLiveSlots - 1);
  in.slots[at] = block;
  ++in.live;
}

void forget(void* block) {
  Injection& in = gInjection;
  if (!tArmed || block == nullptr || in.live == 0) return;
  // Linear probing: remove, then re-place the entries of the cluster after it.
  size_t at = slotOf(block);
  while (in.slots[at] != nullptr && in.slots[at] != block) at = (at + 1) & (kLiveSlots - 1);
  if (in.slots[at] == nullptr) return;  // allocated before the call
  in.slots[at] = nullptr;
  --in.live;
  for (size_t next = (at + 1) & (kLiveSlots - 1); in.slots[next] != nullptr;
       next = (next + 1) & (kLiveSlots - 1)) {
    void* moved = in.slots[next];
    in.slots[next] = nullptr;
    --in.live;
    remember(moved);
  }
}

// True when this allocation is to fail.
bool failsNow() {
  Injection& in = gInjection;
  if (!tArmed) return false;
  ++in.count;
  const bool fail = in.count == in.failAt || (in.failRest && in.failAt > 0 && in.count > in.failAt);
  if (fail) in.injected = true;
  return fail;
}

void* allocate(size_t size) {
  if (failsNow()) return nullptr;
  void* block = __libc_malloc(size);
  remember(block);
  return block;
}

void* allocateAligned(size_t alignment, size_t size) {
  if (failsNow()) return nullptr;
  void* block = __libc_memalign(alignment, size);
  remember(block);
  return block;
}

void release(void* block) {
  forget(block);
  __libc_free(block);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  return allocate(size);
}

void* calloc(size_t nmemb, size_t size) {
  if (failsNow()) return nullptr;
  void* block = __libc_calloc(nmemb, size);
  remember(block);
  return block;
}

void* realloc(void* ptr, size_t size) {
  if (ptr == nullptr) return allocate(size);
  if (size == 0) {
    release(ptr);
    return nullptr;
  }
  if (failsNow()) return nullptr;  // the old block stays valid and live
  forget(ptr);
  void* moved = __libc_realloc(ptr, size);
  remember(moved != nullptr ? moved : ptr);
  return moved;
}

void free(void* ptr) {
  release(ptr);
}

void* memalign(size_t alignment, size_t size) {
  return allocateAligned(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return allocateAligned(alignment, size);
}

int posix_memalign(void** memptr, size_t alignment, size_t size) {
  void* block = allocateAligned(alignment, size);
  if (block == nullptr) return ENOMEM;
  *memptr = block;
  return 0;
}

}  // extern "C"

// The aligned forms are the C++ library's own, which end in aligned_alloc and free.
void* operator new(size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, size_t) noexcept {
  release(block);
}
void operator delete[](void* block, size_t) noexcept {
  release(block);
}

namespace {

using vantrel_test::DeviceTest;

enum class Entry {
  kJsonText,
  kFormat,
  kObjectJson,
  kEventReport,
  kSetPayload,
  kGeneratedFlat,
  kGeneratedNested
};
enum class Device { kNull, kAbsent };

struct PathCase {
  const char* name;
  const char* text;  // the JSON text, or the format for the arguments call() passes
  Entry entry;
  Device device;
};

// A function vantrel-gen generated, in the caller's module, rather than the library's own.
bool generated(const PathCase& c) {
  return c.entry == Entry::kGeneratedFlat || c.entry == Entry::kGeneratedNested;
}

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr char kLongKey[] = "a key that is a good deal longer than thirty-two bytes";

// The paths through the two C entry points: reported, refused, or failed at the device.
constexpr PathCase kPaths[] = {
    {"JsonReported",
     R"({"a":1,"s":"text","v":[1,2,3],"o":{"x":1.5,"y":[true,null]},"long":1099511627776})",
     Entry::kJsonText, Device::kNull},
    {"JsonMalformed", R"({"a":[1,2,)", Entry::kJsonText, Device::kNull},
    {"JsonNoObject", R"([{"a":1}])", Entry::kJsonText, Device::kNull},
    {"JsonDeviceAbsent", R"({"a":1})", Entry::kJsonText, Device::kAbsent},
    {"FormatReported", "%s%d%s%s%s%u%s%f%s%s", Entry::kFormat, Device::kNull},
    {"FormatBroken", "%s%d%s%s%s%u%s%x", Entry::kFormat, Device::kNull},
    {"FormatDeviceAbsent", "%s%d%s%s%s%u%s%f%s%s", Entry::kFormat, Device::kAbsent},
    {"ObjectJsonReported", R"({"a":1,"s":"text","v":[1,2,3],"o":{"x":1.5}})", Entry::kObjectJson,
     Device::kNull},
    {"ObjectJsonMalformed", R"({"a":[1,2,)", Entry::kObjectJson, Device::kNull},
    {"EventReported", R"({"a":1,"s":"text","v":[1,2,3],"o":{"x":1.5}})", Entry::kEventReport,
     Device::kNull},
    {"EventDeviceAbsent", R"({"a":1})", Entry::kEventReport, Device::kAbsent},
    {"SetPayloadAccepted", R"({"a":1,"s":"text","v":[1,2,3],"o":{"x":1.5}})", Entry::kSetPayload,
     Device::kNull},
    {"SetPayloadNoObject", R"([{"a":1}])", Entry::kSetPayload, Device::kNull},
    {"GeneratedReported", "", Entry::kGeneratedFlat, Device::kNull},
    {"GeneratedNestedReported", "", Entry::kGeneratedNested, Device::kNull},
    {"GeneratedDeviceAbsent", "", Entry::kGeneratedNested, Device::kAbsent},
};

// What the log said during the armed call. The logger records into static storage and passes
// every line on to liblog's own stderr logger, which stays part of the path.
struct LogSeen {
  bool refusal;          // a line that blames the text
  bool memoryAsRefusal;  // such a line that gives memory as the text's fault
  bool outOfMemory;      // a line that says memory ran out
  // A refusal of a real as "not a number". jsoncpp reads a real through a string stream that
  // swallows its own allocation failure and so refuses the number; no caller can tell that from
  // bad text, and it is the one refusal a memory failure may cause.
  bool realRefused;
  bool flattened;  // report() had built its record line: a failure from then on is report()'s
};

LogSeen gSeen;

void recordingLogger(const __android_logger_data* data, const char* message) {
  if (tArmed) {
    const bool refusal = std::strncmp(message, "convert ", 8) == 0 ||
                         std::strncmp(message, "json invalid", 12) == 0 ||
                         std::strncmp(message, "event invalid", 13) == 0;
    const bool memory = std::strstr(message, "out of memory") != nullptr ||
                        std::strstr(message, "bad_alloc") != nullptr;
    gSeen.refusal = gSeen.refusal || refusal;
    gSeen.memoryAsRefusal = gSeen.memoryAsRefusal || (refusal && memory);
    gSeen.outOfMemory = gSeen.outOfMemory || (memory && !refusal);
    gSeen.realRefused =
        gSeen.realRefused || (refusal && std::strstr(message, "is not a number") != nullptr);
    gSeen.flattened = gSeen.flattened || std::strncmp(message, "flatten ", 8) == 0;
  }
  __android_log_stderr_logger(data, message);
}

// The C++ operations take the text as made before the injection was armed, and `spare` is an
// event made then, for the operations of an event; it is destroyed within the call, so that what
// the call stored in it counts as freed.
int call(const PathCase& c, const std::string& text, std::unique_ptr<android::ZoEvent> spare) {
  switch (c.entry) {
    case Entry::kJsonText:
      return sendEventVantrel(3, c.text);
    case Entry::kObjectJson:
      return android::Vantrel::sendEvent(3, text);
    case Entry::kEventReport:
      return android::Vantrel::sendEvent(*spare);
    case Entry::kSetPayload:
      return spare->setPayload(text) ? 1 : -1;
    case Entry::kGeneratedFlat:
      return c_throttle_started();
    case Entry::kGeneratedNested:
      // Nested values, arrays of them, string arrays and cut strings: the most allocations.
      return c_zone_snapshot();
    case Entry::kFormat:
      break;
  }
  static const std::string longValue(300, 'v');  // made by the first, unarmed, call
  return sendEventVantrelF(3, c.text, "count", 7, kLongKey, longValue.c_str(), "short", 40000,
                           "ratio", 0.25, "name", "value");
}

std::unique_ptr<android::ZoEvent> spareEvent(const PathCase& c) {
  auto event = std::make_unique<android::ZoEvent>(3);
  if (c.entry == Entry::kEventReport) event->setPayload(c.text);
  return event;
}

struct Outcome {
  int result;
  int error;  // errno after a -1
  LogSeen seen;
  long allocations;  // NOLINT(google-runtime-int)
  bool injected;
  size_t live;
  bool overflow;
};

// Runs `run` with stderr on /dev/null: the default logger writes there, and its output would
// only bury the test's own.
template <typename Run>
void parkStderr(const Run& run) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int savedErr = dup(STDERR_FILENO);
  dup2(devNull, STDERR_FILENO);
  run();
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  close(devNull);
}

// One call with the injection armed.
Outcome armedCall(const PathCase& c, long failAt, bool failRest) {  // NOLINT(google-runtime-int)
  Injection& in = gInjection;
  in.failAt = failAt;
  in.failRest = failRest;
  in.count = 0;
  in.injected = false;
  gSeen = {};
  int result = 0;
  int error = 0;
  const std::string text = c.text;
  std::unique_ptr<android::ZoEvent> spare = spareEvent(c);
  parkStderr([&] {
    tArmed = true;
    errno = 0;
    result = call(c, text, std::move(spare));
    error = errno;
    tArmed = false;
  });
  const Outcome outcome{result, error, gSeen, in.count, in.injected, in.live, in.overflow};
  in.live = 0;
  in.overflow = false;
  for (void*& slot : in.slots) slot = nullptr;
  return outcome;
}

class AllocationFailure : public DeviceTest,
                          public ::testing::WithParamInterface<std::tuple<PathCase, bool>> {};

TEST_P(AllocationFailure, EveryAllocationOfTheCallMayFail) {
  const PathCase& c = std::get<0>(GetParam());
  const bool failRest = std::get<1>(GetParam());
  if (c.device == Device::kNull) vantrel_test::bindDevice("null");

  // Every line reaches liblog's logger, which is part of the path. The first report, and the
  // first ERROR line, set up what a process keeps for good (the time zone of the log's stamps).
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  __android_log_set_logger(recordingLogger);
  parkStderr([&] {
    call(c, c.text, spareEvent(c));
    sendEventVantrel(0, "");
  });

  // The unhindered call: its result and its number of allocations.
  const Outcome clean = armedCall(c, 0, false);
  ASSERT_FALSE(clean.overflow);
  ASSERT_EQ(clean.live, 0u) << "the call leaks without any failure";
  ASSERT_GT(clean.allocations, 0);
  const bool reports = clean.result > 0;

  bool failedOnce = false;
  for (long n = 1;; ++n) {  // NOLINT(google-runtime-int)
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(clean.allocations));
    const Outcome outcome = armedCall(c, n, failRest);
    ASSERT_FALSE(outcome.overflow);
    EXPECT_EQ(outcome.live, 0u) << "blocks left allocated";
    EXPECT_TRUE(outcome.result == -1 || outcome.result == clean.result) << outcome.result;
    EXPECT_FALSE(outcome.seen.memoryAsRefusal) << "a memory failure was logged as bad text";
    if (!clean.seen.refusal && !outcome.seen.realRefused) {
      EXPECT_FALSE(outcome.seen.refusal) << "accepted text was logged as refused";
    }
    if (outcome.result == -1) {
      failedOnce = true;
      const bool ownError = (clean.result == -1 && outcome.error == clean.error) ||
                            (outcome.seen.realRefused && outcome.error == EINVAL);
      EXPECT_TRUE(outcome.error == ENOMEM || ownError) << std::strerror(outcome.error);
      // Only a library boundary logs. The library's entry points always stop the failure in one;
      // a generated function stops it itself while it builds the event, and from the log the test
      // can place a failure inside report() only once report() has built its line. Earlier ones
      // in report() are held to their line by the EventReported paths, through the same report().
      if (outcome.error == ENOMEM && (!generated(c) || outcome.seen.flattened)) {
        EXPECT_TRUE(outcome.seen.outOfMemory) << "no line said that memory ran out";
      }
    }
    if (!outcome.injected) break;  // the call needed fewer than n allocations
    ASSERT_LE(n, 10 * clean.allocations) << "the call does not come to an end";
  }
  if (reports) {
    EXPECT_TRUE(failedOnce) << "no failed allocation ever reached the result";
  }
}

INSTANTIATE_TEST_SUITE_P(ReportingOperations, AllocationFailure,
                         ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PathCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_FromThenOn" : "_Once");
                         });

}  // namespace
