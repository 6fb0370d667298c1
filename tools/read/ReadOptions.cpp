/*
 * Turns the argument vector into a ReadOptions in two stages. The getopt_long loop stores each
 * option and stops at the first bad one; the checks after it cover what depends on several
 * options, so the order in which those were given does not matter. Last, the registry files are
 * loaded and event names become ids in the same set that --id fills, the one RecordOutput filters
 * by. A refusal comes back as text, and the options may then be half filled.
 */
#include "read/ReadOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace vantrel_tools {

namespace {

// The values start above any character, so no long option can collide with 'h', ':' or '?' in the
// switch.
enum LongOnly { kJson = 256, kSchema, kFollow, kNew, kId, kEvent, kCount, kInput, kFailOnProblems };

// A decimal from 0 to `most`, digits only.
bool parseNumber(const char* text, uint64_t most, uint64_t* value) {
  // strtoull itself skips leading blanks and takes a sign: "-1" would come back as
  // 18446744073709551615. This test also refuses an empty text.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would look like a failure.
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);  // NOLINT(google-runtime-int)
  // "12x" stops at the 'x', and "4294967296" parses but is above the limit that --id passes. On a
  // refusal `value` keeps what it had.
  if (errno != 0 || *end != '\0' || number > most) return false;
  *value = number;
  return true;
}

}  // namespace

// The messages and exit statuses quoted here are produced elsewhere: the gap line and the tally in
// RecordOutput, the statuses by run and main. A change there has to be made here too.
const char kReadUsage[] =
    "usage: vantrel-read [OPTION...]\n"
    "\n"
    "Reads the records that /dev/zoev holds (the driver's, or zoevd's standing in for it),\n"
    "oldest first, one struct zoev_record of <vantrel/zoev.h> and the record's bytes per\n"
    "read(2), and prints one line per record: its sequence number, the time it was stored\n"
    "(UTC), the writer's pid, tid and uid, then the record line with control bytes and\n"
    "terminal escapes shown as \\xHH, as zoevd shows them. Reading needs CAP_SYSLOG (root).\n"
    "Without --follow it stops once it has read every record held.\n"
    "\n"
    "  --json               print one JSON object per record instead: zoevd's --json object\n"
    "                       (eventId, timestamp, paraList, bytes and accepted, or malformed)\n"
    "                       with seq, time_ns, pid, tid, uid and gid\n"
    "  --schema REGISTRY    name each record and list its problems as zoevd --schema does,\n"
    "                       against a <component>_events.registry.json of vantrel-gen\n"
    "                       (repeatable: the files are merged). With --json each record\n"
    "                       gains \"event\" and, where it differs from its declaration,\n"
    "                       \"problems\"; plain records stay as they came\n"
    "  --follow             keep reading as records arrive, until SIGINT, SIGTERM or SIGHUP\n"
    "  --new                only the records written from now on (a seek to the end)\n"
    "  --id N               only the records of event id N (repeatable; with --event, a\n"
    "                       record of any of them)\n"
    "  --event NAME         only the records of the event declared as NAME (needs --schema;\n"
    "                       repeatable)\n"
    "  --count N            stop after N records (N >= 1)\n"
    "  --input FILE         read record lines from FILE (\"-\": standard input), one per line\n"
    "                       as zoevd --output writes them, instead of the device: they carry\n"
    "                       no sequence number, time or ids\n"
    "  --fail-on-problems   exit with status 1 when a record had a problem\n"
    "  -h, --help           show this help\n"
    "\n"
    "A gap in the sequence numbers between two records read, records the device overwrote\n"
    "before they were read, is said on standard error as \"lost N records before seq S\"\n"
    "(those overwritten before the first record read are not counted). At exit a tally goes\n"
    "to standard error: \"vantrel-read: N records, M with problems (K problems), L lost\".\n"
    "A reader never slows a writer: while vantrel-read or its output lags, the device\n"
    "overwrites its oldest records instead.\n"
    "\n"
    "Exit status: 0; 1 with --fail-on-problems when a record had a problem, and when the\n"
    "records cannot be written out; 2 for unusable arguments; 3 when /dev/zoev cannot be\n"
    "read (the reason said: absent, CAP_SYSLOG missing, ...).\n";

// Works through getopt's global state (optind, optarg, optopt), so two calls must not overlap.
std::string parseReadOptions(int argc, char** argv, ReadOptions* options) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"json", no_argument, nullptr, kJson},
      {"schema", required_argument, nullptr, kSchema},
      {"follow", no_argument, nullptr, kFollow},
      {"new", no_argument, nullptr, kNew},
      {"id", required_argument, nullptr, kId},
      {"event", required_argument, nullptr, kEvent},
      {"count", required_argument, nullptr, kCount},
      {"input", required_argument, nullptr, kInput},
      {"fail-on-problems", no_argument, nullptr, kFailOnProblems},
      {nullptr, 0, nullptr, 0},
  };
  // getopt prints nothing itself; the text returned is the only message.
  opterr = 0;
  optind = 1;
  std::string error;
  uint64_t number = 0;
  // The ':' that opens the short options makes a missing value come back as ':', apart from the
  // '?' of an unknown option.
  for (int opt; error.empty() && (opt = getopt_long(argc, argv, ":h", kLong, nullptr)) != -1;) {
    switch (opt) {
      case 'h':
        options->help = true;
        break;
      case kJson:
        options->json = true;
        break;
      case kSchema:
        options->schemas.emplace_back(optarg);
        break;
      case kFollow:
        options->follow = true;
        break;
      case kNew:
        options->onlyNew = true;
        break;
      case kId:
        if (!parseNumber(optarg, std::numeric_limits<uint32_t>::max(), &number)) {
          error = std::string("--id: '") + optarg + "' is no event id (0 to 4294967295)";
        }
        // A set, so an id given twice counts once.
        options->ids.insert(static_cast<uint32_t>(number));
        break;
      case kEvent:
        options->events.emplace_back(optarg);
        break;
      case kCount:
        // 0 is refused because a count of 0 stands for no limit in ReadOptions. Passing the
        // largest uint64_t as the limit leaves only strtoull's own overflow to catch.
        if (!parseNumber(optarg, std::numeric_limits<uint64_t>::max(), &options->count) ||
            options->count == 0) {
          error = std::string("--count: '") + optarg + "' is no count of records (1 or more)";
        }
        break;
      case kInput:
        options->input = optarg;
        // An empty name would read as no --input at all, and the device would be opened instead.
        if (options->input.empty()) error = "--input: the file name is empty";
        break;
      case kFailOnProblems:
        options->failOnProblems = true;
        break;
      case ':':
        // A value can only be missing at the end of the command line, so the last argument scanned
        // is the option itself.
        error = std::string("option ") + argv[optind - 1] + " needs a value";
        break;
      default:
        error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                            : std::string("unknown option ") + argv[optind - 1];
        break;
    }
  }
  // Help skips the checks below, so --help with a stray argument still shows the usage. A bad
  // option after --help is still refused, as the loop runs on.
  if (!error.empty() || options->help) return error;
  // getopt_long has stopped at the first argument that is no option.
  if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
  if (!options->input.empty() && (options->follow || options->onlyNew)) {
    return std::string("--input reads a file to its end: ") +
           (options->follow ? "--follow" : "--new") + " reads the device";
  }
  // Refusing this here also ensures that the registry is there when the names are looked up below.
  if (!options->events.empty() && options->schemas.empty()) {
    return "--event " + options->events.front() + ": event names come from --schema REGISTRY";
  }
  if (!options->schemas.empty()) {
    options->registry = EventRegistry::load(options->schemas, &error);
    if (options->registry == nullptr) return "--schema " + error;
  }
  // Names are looked up only now, once all registry files are merged, so --event may come before
  // its --schema.
  for (const std::string& name : options->events) {
    const EventDecl* event = options->registry->find(name);
    if (event == nullptr) return "--event: no event is declared as '" + name + "'";
    // With --id 7 and an event declared with id 9, the set is {7, 9} and a record of either
    // passes.
    options->ids.insert(event->id);
  }
  return "";
}

}  // namespace vantrel_tools
