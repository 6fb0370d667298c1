/*
 * Turns zoevd's argument vector into a filled ZoevdOptions, or into a sentence saying why it is
 * refused. A getopt_long loop stores each option and checks its value alone, stopping at the first
 * error. Rules that tie options together, such as a record limit against the ring's size, wait
 * until the loop has ended, because options may come in either order. The words left over become
 * COMMAND, and the schema files are loaded last. Fields set before a refusal stay set, and main
 * relies on it: it picks the exit status from `isolated` even then.
 */
#include "zoevd/ZoevdOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vantrel_tools {

namespace {

// The kernel refuses a FUSE answer whose errno is 512 or more (its own restart codes begin
// there) and leaves the caller waiting, so no fault may name one.
constexpr int kErrnoLimit = 512;

// The ring's size, in the range the driver's buffer_kib takes: 4 KiB (a page) to 64 MiB.
constexpr int64_t kSmallestBufferKib = 4;
constexpr int64_t kLargestBufferKib = 65536;
// The driver's max_record when none is given, unless a quarter of the ring is less.
constexpr int64_t kDefaultMaxRecord = 65536;

// Values getopt_long returns for options without a short letter. They start at 256, above any
// character, so that none can be taken for 'h', ':' or '?' in the switch.
enum LongOnly {
  kRefuseOpen = 256,
  kFailWrite,
  kShortWrite,
  kOutput,
  kJson,
  kForce,
  kIsolated,
  kSchema,
  kBufferKib,
  kMaxRecord,
  kUidShare,
  kVersion
};

// Reads a whole non-negative decimal number; `count` is left alone on failure.
bool parseCount(const char* text, int64_t* count) {
  // Checking the first character refuses what strtoll would accept: leading blanks, a sign and,
  // since its first character is the terminator, an empty text.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look too large.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);  // NOLINT(google-runtime-int)
  // The end must be the terminator: "12k" stops at 'k' and is refused rather than read as 12.
  if (errno != 0 || *end != '\0') return false;
  *count = value;
  return true;
}

// Shared by the two fault options. Returns "" or the refusal, and stores 0 in `errnoValue` when
// `text` is refused.
std::string errnoOption(const char* option, const char* text, int* errnoValue) {
  *errnoValue = parseErrno(text);
  if (*errnoValue == 0) {
    return std::string(option) + ": '" + text + "' names no errno (a name such as EIO, or 1 to " +
           std::to_string(kErrnoLimit - 1) + ")";
  }
  return "";
}

}  // namespace

// The limits and defaults in this text are typed by hand, while the checks use constants and the
// defaults in ZoevdOptions. Change both together, for example 4 to 65536 for --buffer-kib.
const char kZoevdUsage[] =
    "usage: zoevd [OPTION...]                          serve /dev/zoev until SIGINT or SIGTERM\n"
    "       zoevd [OPTION...] --namespace -- COMMAND [ARG...]\n"
    "\n"
    "A stand-in for the event device driver: serves /dev/zoev (FUSE, direct I/O, so that each\n"
    "write(2) of a caller arrives as one write) and prints every record it receives, as it\n"
    "came, one per line, with control bytes and terminal escapes shown as \\xHH (--json\n"
    "gives the exact bytes). The device is open to every user of the machine. As the driver\n"
    "does, it holds the records it accepts in a ring for readers with CAP_SYSLOG (root), one\n"
    "record per read(2): see vantrel-read(1).\n"
    "\n"
    "  --json               print one JSON object per record instead: eventId, timestamp,\n"
    "                       paraList (the parameter list, parsed), bytes (the write's length)\n"
    "                       and accepted (what the device answered: a count, or -1); a write\n"
    "                       that is no record line is printed as {\"malformed\":TEXT,...}\n"
    "  --output FILE        append the records to FILE instead of standard output\n"
    "  --schema REGISTRY    check every record against the events declared in REGISTRY, a\n"
    "                       <component>_events.registry.json of vantrel-gen (repeatable: the\n"
    "                       files are merged; one declaring an id or event name that another\n"
    "                       declares or reserves is refused). With --json each record gains\n"
    "                       \"event\" (its declared name, or null) and, where it differs from\n"
    "                       its declaration, \"problems\": one line each, naming the parameter\n"
    "                       (\"serving.band: ...\"); undeclared parameters are named, never\n"
    "                       dropped, and retired ones (reserved_params) are known. Plain\n"
    "                       records stay as they came. On exit zoevd prints\n"
    "                       \"zoevd: N records, M with problems (K problems)\" on standard error\n"
    "  --buffer-kib N       hold the records for readers in a ring of N KiB (4 to 65536,\n"
    "                       default 1024), others making room for new ones\n"
    "  --max-record N       refuse a write of more than N bytes with EMSGSIZE (default 65536,\n"
    "                       or a quarter of the ring if less; at most a quarter of the ring\n"
    "                       and 1044440, what FUSE brings whole)\n"
    "  --uid-share P        when a record does not fit, a uid holding more than P percent of\n"
    "                       the ring (1 to 100, default 50) gives up its oldest record first\n"
    "  --refuse-open=ERRNO  every open of /dev/zoev fails with ERRNO (EACCES, or a number)\n"
    "  --fail-write=ERRNO   every write fails with ERRNO\n"
    "  --short-write=N      every write accepts at most N bytes (N >= 0)\n"
    "  --force              serve even where /dev/zoev exists, hiding it until zoevd stops\n"
    "  --namespace          run COMMAND in a private mount namespace whose /dev shows the\n"
    "                       machine's entries and zoevd's /dev/zoev; the machine's /dev is\n"
    "                       not changed (as root, or in a user namespace where allowed)\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "The records printed are what callers wrote, whatever the device answered (a write over\n"
    "--max-record or a fault: accepted -1); the ring holds what it accepted. zoevd prints on a\n"
    "thread of its own, so that an output that stalls never slows a writer: when more than the\n"
    "ring's size waits to be printed, the oldest records waiting are dropped, and on exit\n"
    "\"zoevd: N records, M not printed\" says so. As for the driver, each read of a reader\n"
    "gets one record and the seeks to the start and to the end work; a seek with a nonzero\n"
    "offset, which the driver refuses, succeeds and makes the reads after it fail with ESPIPE,\n"
    "and poll looks at where the last read left the file.\n"
    "\n"
    "Without --namespace zoevd prints \"zoevd: serving /dev/zoev\" on standard error once\n"
    "callers can open it; on SIGINT, SIGTERM or SIGHUP it unmounts and removes what it created.\n"
    "A caller whose zoevd has died gets an error from open or write, never a hang.\n"
    "\n"
    "Exit status: 0 after a stop by signal, 1 when /dev/zoev cannot be served, 2 on a bad\n"
    "command line. With --namespace: COMMAND's status (128+N when signal N ended it), 125\n"
    "when zoevd itself fails, 126 or 127 when COMMAND cannot be run.\n";

// Tries `text` as a number first, then as a name. A number too large for parseCount falls through
// to the names, matches none and gives 0.
int parseErrno(const std::string& text) {
  int64_t number = 0;
  if (parseCount(text.c_str(), &number)) {
    // The range is tested before the cast to int, which could otherwise turn 4294967297 into 1. A
    // number within the range still needs a name in the C library, so an unassigned one gives 0.
    const bool named =
        number > 0 && number < kErrnoLimit && strerrorname_np(static_cast<int>(number)) != nullptr;
    return named ? static_cast<int>(number) : 0;
  }
  // The C library maps numbers to names only, so a name is found by trying each number. The match
  // is exact, including case: "EACCES" gives 13, "eacces" gives 0.
  for (int value = 1; value < kErrnoLimit; ++value) {
    const char* name = strerrorname_np(value);
    if (name != nullptr && text == name) return value;
  }
  return 0;
}

// Expects a fresh `options`: schemas and command words are appended, and a `maxRecord` of 0 is
// taken to mean that none was given.
std::string parseZoevdOptions(int argc, char** argv, ZoevdOptions* options) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"json", no_argument, nullptr, kJson},
      {"output", required_argument, nullptr, kOutput},
      {"refuse-open", required_argument, nullptr, kRefuseOpen},
      {"fail-write", required_argument, nullptr, kFailWrite},
      {"short-write", required_argument, nullptr, kShortWrite},
      {"force", no_argument, nullptr, kForce},
      {"namespace", no_argument, nullptr, kIsolated},
      {"schema", required_argument, nullptr, kSchema},
      {"buffer-kib", required_argument, nullptr, kBufferKib},
      {"max-record", required_argument, nullptr, kMaxRecord},
      {"uid-share", required_argument, nullptr, kUidShare},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // getopt prints nothing itself; what it finds wrong goes back to the caller in `error`, which
  // main prints with zoevd's name.
  opterr = 0;
  optind = 1;
  std::string error;
  // The '+' stops parsing at the first word that is no option, so that COMMAND's own options are
  // not taken for zoevd's. The ':' makes a missing value come back as ':' instead of '?'.
  for (int opt; error.empty() && (opt = getopt_long(argc, argv, "+:h", kLong, nullptr)) != -1;) {
    switch (opt) {
      case 'h':
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case kJson:
        options->json = true;
        break;
      case kOutput:
        options->output = optarg;
        // An empty name must not pass, since "" in `output` stands for standard output.
        if (options->output.empty()) error = "--output: the file name is empty";
        break;
      case kRefuseOpen:
        error = errnoOption("--refuse-open", optarg, &options->faults.refuseOpenErrno);
        // FUSE takes ENOSYS from open for "open not implemented" and lets every later open
        // through, which is the opposite of the fault asked for.
        if (error.empty() && options->faults.refuseOpenErrno == ENOSYS) {
          error = "--refuse-open: FUSE takes ENOSYS as success; pick another errno";
        }
        break;
      case kFailWrite:
        error = errnoOption("--fail-write", optarg, &options->faults.failWriteErrno);
        break;
      case kShortWrite:
        if (!parseCount(optarg, &options->faults.shortWrite)) {
          error = std::string("--short-write: '") + optarg + "' is no count of bytes (0 or more)";
        }
        break;
      case kForce:
        options->force = true;
        break;
      case kIsolated:
        options->isolated = true;
        break;
      case kSchema:
        // Only collected here; the files are loaded together once the rest of the command line has
        // been accepted.
        options->schemas.emplace_back(optarg);
        break;
      case kBufferKib:
        // These bounds also keep the later multiplication by 1024 far from overflow.
        if (!parseCount(optarg, &options->bufferKib) || options->bufferKib < kSmallestBufferKib ||
            options->bufferKib > kLargestBufferKib) {
          error = std::string("--buffer-kib: '") + optarg + "' is no size from " +
                  std::to_string(kSmallestBufferKib) + " to " + std::to_string(kLargestBufferKib) +
                  " KiB";
        }
        break;
      case kMaxRecord:
        // At least 1, because 0 marks the option as absent. The upper bound depends on the ring,
        // which a later --buffer-kib may still change, so it is checked after the loop.
        if (!parseCount(optarg, &options->maxRecord) || options->maxRecord < 1) {
          error = std::string("--max-record: '") + optarg + "' is no count of bytes (1 or more)";
        }
        break;
      case kUidShare:
        if (!parseCount(optarg, &options->uidShare) || options->uidShare < 1 ||
            options->uidShare > 100) {
          error = std::string("--uid-share: '") + optarg + "' is no percentage from 1 to 100";
        }
        break;
      case ':':
        // getopt has already stepped past the option that lacks its value, so the word before
        // optind is that option.
        error = std::string("option ") + argv[optind - 1] + " needs a value";
        break;
      default:
        error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                            : std::string("unknown option ") + argv[optind - 1];
        break;
    }
  }
  // Help and version skip the checks below, so "--namespace --help" works without a COMMAND. An
  // error found in the loop still wins over both.
  if (!error.empty() || options->help || options->version) return error;
  // A short write of 0 bytes is a real fault, so it counts as given from 0 up, whereas an errno of
  // 0 means no fault.
  if (options->faults.failWriteErrno != 0 && options->faults.shortWrite >= 0) {
    return "--fail-write and --short-write exclude each other";
  }
  // As the driver's max_record: at most a quarter of the ring, and by default as much of that
  // as FUSE brings whole.
  const int64_t quarter = options->bufferKib * 1024 / 4;
  // The default ring of 1024 KiB has a quarter of 262144 bytes, so 65536 is taken; a ring of 4 KiB
  // gives 1024. The two meet at 256 KiB.
  if (options->maxRecord == 0) options->maxRecord = std::min(kDefaultMaxRecord, quarter);
  if (options->maxRecord > quarter) {
    return "--max-record: " + std::to_string(options->maxRecord) +
           " is over a quarter of the ring (" + std::to_string(quarter) +
           " bytes with --buffer-kib " + std::to_string(options->bufferKib) + ")";
  }
  // A separate bound for large rings: with the 1044440 bytes the usage text names, a quarter of
  // the ring exceeds it from 4080 KiB up.
  if (options->maxRecord > static_cast<int64_t>(kLargestWholeRecord)) {
    return "--max-record: " + std::to_string(options->maxRecord) + " is over " +
           std::to_string(kLargestWholeRecord) + ", the longest write FUSE brings whole";
  }
  // The pointers are kept, not the texts, so argv must outlive `options`. A "--" before COMMAND
  // has been consumed by getopt.
  for (int i = optind; i < argc; ++i) options->command.push_back(argv[i]);
  if (options->isolated && options->command.empty()) {
    return "--namespace needs a COMMAND to run";
  }
  if (!options->isolated && !options->command.empty()) {
    return std::string("unexpected argument '") + options->command.front() +
           "' (a COMMAND runs only with --namespace)";
  }
  // Last, so that a command line refused for another reason reads no files. `error` is still empty
  // here and receives the loader's explanation.
  if (!options->schemas.empty()) {
    options->registry = EventRegistry::load(options->schemas, &error);
    if (options->registry == nullptr) return "--schema " + error;
  }
  return "";
}

}  // namespace vantrel_tools
