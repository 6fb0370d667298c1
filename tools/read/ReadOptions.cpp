/*
 * Turns the command line into a ReadOptions, or into the one reason it is refused.
 * parseReadOptions first takes the options one by one, checking each value by itself through the
 * small parsers above it. It then refuses combinations that contradict each other, and last loads
 * the registries and resolves event names to ids. That order matters: the name lookup relies on
 * the earlier checks for a registry to look in. The parsers return false on bad input and leave
 * the wording of the message to the caller.
 */
#include "read/ReadOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace vantrel_tools {

namespace {

// Codes for the options without a short letter. They start at 256, above every one-byte character,
// so none can collide with a letter in the switch or with ':' and '?', which getopt_long returns
// for errors.
enum LongOnly {
  kJson = 256,
  kSchema,
  kNew,
  kId,
  kEvent,
  kCount,
  kInput,
  kFailOnProblems,
  kSince,
  kUntil,
  kCursorFile,
  kVersion,
};

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int kFractionDigits = 9;

// A decimal from 0 to `most`, digits only.
bool parseNumber(const char* text, uint64_t most, uint64_t* value) {
  // strtoull skips blanks and takes a sign, turning "-1" into the largest number, so the first
  // character must be a digit. This also refuses an empty text.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);  // NOLINT(google-runtime-int)
  // errno was cleared above because strtoull sets it only on overflow. `value` is written only on
  // success, so a refused text leaves the caller's number as it was.
  if (errno != 0 || *end != '\0' || number > most) return false;
  *value = number;
  return true;
}

// An event id as vantrel-send takes it: 0 to 4294967295, or -2147483648 to -1 for the same 32
// bits (-1 is 4294967295).
bool parseId(const char* text, uint32_t* id) {
  uint64_t number = 0;
  if (*text == '-') {
    // The minus is stripped and the size parsed, at most 2^31. "-5" gives 5, then -5, then
    // 4294967291 as 32 bits. "-0" is refused, since the negative form covers only -2147483648 to
    // -1.
    if (!parseNumber(text + 1, uint64_t{1} << 31, &number) || number == 0) return false;
    *id = static_cast<uint32_t>(-static_cast<int64_t>(number));
    return true;
  }
  if (!parseNumber(text, std::numeric_limits<uint32_t>::max(), &number)) return false;
  *id = static_cast<uint32_t>(number);
  return true;
}

// The digits of a fraction of a second as ns: "5" is 500000000. At most 9 digits, at least 1.
bool parseFraction(const std::string& digits, int64_t* ns) {
  if (digits.empty() || digits.size() > kFractionDigits) return false;
  int64_t value = 0;
  // Runs over all nine places, with '0' standing in for the missing ones, so the result is in ns
  // without a separate scaling: "25" becomes 250000000.
  for (size_t i = 0; i < kFractionDigits; ++i) {
    const char c = i < digits.size() ? digits[i] : '0';
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *ns = value;
  return true;
}

// An option of argv as the user wrote it: a long one whole ("--json=pretty"), a short one by
// its letter.
std::string optionNamed(const char* word, int letter) {
  if (word != nullptr && word[0] == '-' && word[1] == '-') return word;
  return letter > 0 && letter < 256 ? std::string("-") + static_cast<char>(letter)
                                    : std::string(word != nullptr ? word : "?");
}

}  // namespace

// The limits, defaults and conflicts told here are coded in parseReadOptions and the parsers, so a
// change to either needs the other. The extern declaration in the header gives this const array
// external linkage.
const char kReadUsage[] =
    "usage: vantrel-read [OPTION...]\n"
    "\n"
    "Reads the records that /dev/zoev holds (the driver's, or zoevd's standing in for it),\n"
    "oldest first, one struct zoev_record of <vantrel/zoev.h> and the record's bytes per\n"
    "read(2), and prints one line per record: its sequence number, the time it was stored\n"
    "(UTC), the writer's pid, tid and uid, then the record with control bytes, terminal\n"
    "escapes and invisible characters shown as \\xHH (see vantrel-read(1)). Reading needs\n"
    "CAP_SYSLOG (root). Without --follow it stops once it has read every record held.\n"
    "\n"
    "  -o, --output FORMAT  short (the default), json or export:\n"
    "                       json: one JSON object per record, zoevd's --json object\n"
    "                       (eventId, timestamp, paraList, bytes and accepted, or\n"
    "                       malformed) with seq, ring, time_ns, pid, tid, uid and gid;\n"
    "                       export: the journal's export format, for\n"
    "                       systemd-journal-remote\n"
    "  --json               the same as -o json\n"
    "  --schema REGISTRY    name each record and list its problems as zoevd --schema does,\n"
    "                       against a <component>_events.registry.json of vantrel-gen\n"
    "                       (repeatable: the files are merged). With --json each record\n"
    "                       gains \"event\" and, where it differs from its declaration,\n"
    "                       \"problems\"; a plain record with problems is marked\n"
    "                       \"[N problems]\" before it; an event id that no registry\n"
    "                       declares is a problem\n"
    "  -f, --follow         keep reading as records arrive, until SIGINT, SIGTERM or SIGHUP\n"
    "  --new                only the records written from now on (a seek to the end)\n"
    "  -n N                 only the last N records held, then those that follow\n"
    "  --cursor-file FILE   start after the last record an earlier run wrote out, as FILE\n"
    "                       holds it (the ring's id and a seq), and keep FILE up to date;\n"
    "                       a FILE of another ring (a reload, a reboot) is said and reading\n"
    "                       starts at the oldest record held; an absent FILE is created\n"
    "  --since TIME         only records stored at TIME or later: UTC as printed\n"
    "                       (2026-12-24T09:30:00Z, a fraction allowed) or @SECONDS\n"
    "  --until TIME         only records stored at TIME or earlier\n"
    "  --id N               only the records of event id N (repeatable; -1 is 4294967295;\n"
    "                       with --event, a record of any of them)\n"
    "  --event NAME         only the records of the event declared as NAME (needs --schema;\n"
    "                       repeatable)\n"
    "  --count N            stop after N records (N >= 1)\n"
    "  --input FILE         read record lines from FILE (\"-\": standard input), one per line\n"
    "                       as zoevd --output writes them, instead of the device: they carry\n"
    "                       no sequence number, time or ids\n"
    "  --fail-on-problems   exit with status 1 when a record had a problem\n"
    "  -q, --quiet          no tally at exit\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "A gap in the sequence numbers between two records read, records the device overwrote\n"
    "before they were read, is said on standard error as \"lost N records before seq S\"\n"
    "(those overwritten before the first record read are not counted, unless a cursor file\n"
    "says where the reader was). At exit a tally goes to standard error:\n"
    "\"vantrel-read: N records, M with problems (K problems), L lost\".\n"
    "A reader never slows a writer: while vantrel-read or its output lags, the device\n"
    "overwrites its oldest records instead.\n"
    "\n"
    "Exit status: 0; 1 with --fail-on-problems when a record had a problem, and when the\n"
    "records cannot be written out; 2 for unusable arguments and a cursor file that cannot\n"
    "be read; 3 when /dev/zoev or the --input FILE cannot be read (the reason said: absent,\n"
    "CAP_SYSLOG missing, ...).\n";

// Both forms are brought to whole seconds and a text of fraction digits, which are joined at the
// end. `ns` is written only on success.
bool parseTime(const std::string& text, int64_t* ns) {
  std::string whole;
  std::string fraction;
  int64_t seconds = 0;
  if (!text.empty() && text[0] == '@') {
    whole = text.substr(1);
    // "@1798104600.25" is cut into "1798104600" and "25". A bare "@" leaves `whole` empty, which
    // parseNumber refuses.
    const size_t point = whole.find('.');
    if (point != std::string::npos) {
      fraction = whole.substr(point + 1);
      whole.resize(point);
    }
    uint64_t number = 0;
    // 9223372035, one second below the last whole second that fits, so that adding up to 999999999
    // ns of fraction cannot overflow the int64_t.
    constexpr uint64_t kMostSeconds = std::numeric_limits<int64_t>::max() / kNsPerSecond - 1;
    if (!parseNumber(whole.c_str(), kMostSeconds, &number)) return false;
    seconds = static_cast<int64_t>(number);
  } else {
    // The shortest form is 19 characters of date and time and the 'Z'. This test also keeps the
    // fixed positions used below within the text.
    if (text.size() < 20 || text.back() != 'Z') return false;
    whole = text.substr(0, 19);
    if (text.size() > 20) {
      if (text[19] != '.') return false;
      // What stands between the point at 19 and the closing 'Z': "2026-12-24T09:30:00.5Z" has 22
      // characters, so 22 - 21 = 1 digit is taken.
      fraction = text.substr(20, text.size() - 21);
    }
    tm parts = {};
    const char* end = strptime(whole.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (end == nullptr || *end != '\0') return false;
    // timegm reads the parts as UTC; mktime would apply the local time zone.
    seconds = timegm(&parts);
    // Before 1970, or past what a stamp of 64-bit ns holds (2262).
    constexpr int64_t kMostSeconds = std::numeric_limits<int64_t>::max() / kNsPerSecond - 1;
    if (seconds < 0 || seconds > kMostSeconds) return false;
  }
  int64_t part = 0;
  // The search for a point catches one with no digits after it: "@5." reaches parseFraction with
  // an empty text and is refused, while "@5" skips it and keeps a part of 0.
  if (!fraction.empty() || text.find('.') != std::string::npos) {
    if (!parseFraction(fraction, &part)) return false;
  }
  *ns = seconds * kNsPerSecond + part;
  return true;
}

// A returned reason does not undo anything: options taken before the refused one stay set in
// `options`, so its content counts only when the result is "".
std::string parseReadOptions(int argc, char** argv, ReadOptions* options) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, kVersion},
      {"output", required_argument, nullptr, 'o'},
      {"json", no_argument, nullptr, kJson},
      {"schema", required_argument, nullptr, kSchema},
      {"follow", no_argument, nullptr, 'f'},
      {"new", no_argument, nullptr, kNew},
      {"id", required_argument, nullptr, kId},
      {"event", required_argument, nullptr, kEvent},
      {"count", required_argument, nullptr, kCount},
      {"input", required_argument, nullptr, kInput},
      {"fail-on-problems", no_argument, nullptr, kFailOnProblems},
      {"quiet", no_argument, nullptr, 'q'},
      {"since", required_argument, nullptr, kSince},
      {"until", required_argument, nullptr, kUntil},
      {"cursor-file", required_argument, nullptr, kCursorFile},
      {nullptr, 0, nullptr, 0},
  };
  // Silences getopt's own messages, since the reason is returned instead. The leading ':' in the
  // short options makes a missing value come back as ':' rather than '?', so the two errors can be
  // told apart.
  opterr = 0;
  // getopt keeps its position in this global; setting it lets the function parse from the first
  // argument again on a later call.
  optind = 1;
  std::string error;
  uint32_t id = 0;
  // The error is tested before the next option is fetched, so the first refused option ends the
  // loop and its message is not overwritten by a later one.
  for (int opt;
       error.empty() && (opt = getopt_long(argc, argv, ":hfqo:n:", kLong, nullptr)) != -1;) {
    switch (opt) {
      case 'h':
        options->help = true;
        break;
      case kVersion:
        options->version = true;
        break;
      case 'o':
        if (std::strcmp(optarg, "short") == 0) {
          options->format = OutputFormat::kShort;
        } else if (std::strcmp(optarg, "json") == 0) {
          options->format = OutputFormat::kJson;
        } else if (std::strcmp(optarg, "export") == 0) {
          options->format = OutputFormat::kExport;
        } else {
          error = std::string("--output: '") + optarg + "' is no format (short, json or export)";
        }
        break;
      case kJson:
        options->format = OutputFormat::kJson;
        break;
      case kSchema:
        options->schemas.emplace_back(optarg);
        break;
      case 'f':
        options->follow = true;
        break;
      case kNew:
        options->onlyNew = true;
        break;
      case 'n':
        if (!parseNumber(optarg, std::numeric_limits<uint64_t>::max(), &options->lastCount)) {
          error = std::string("-n: '") + optarg + "' is no count of records";
        }
        // A flag of its own, because "-n 0" is accepted and could not be told from the default
        // lastCount of 0.
        options->last = true;
        break;
      case 'q':
        options->quiet = true;
        break;
      // One case serves both bounds, and `opt` picks the field, the flag and the name in the
      // message. A repeated option overwrites the earlier time.
      case kSince:
      case kUntil:
        if (!parseTime(optarg, opt == kSince ? &options->sinceNs : &options->untilNs)) {
          error = std::string(opt == kSince ? "--since" : "--until") + ": '" + optarg +
                  "' is no time (2026-12-24T09:30:00Z, 2026-12-24T09:30:00.5Z or @1798104600)";
        }
        (opt == kSince ? options->since : options->until) = true;
        break;
      case kCursorFile:
        options->cursorFile = optarg;
        // An empty name means "no cursor file" in ReadOptions, so taking one here would drop the
        // option without a word. --input is guarded for the same reason.
        if (options->cursorFile.empty()) error = "--cursor-file: the file name is empty";
        break;
      case kId:
        if (!parseId(optarg, &id)) {
          error = std::string("--id: '") + optarg +
                  "' is no event id (-2147483648 to 4294967295; -1 is 4294967295)";
        }
        options->ids.insert(id);
        break;
      case kEvent:
        options->events.emplace_back(optarg);
        break;
      case kCount:
        // 0 is refused because a count of 0 stands for no limit.
        if (!parseNumber(optarg, std::numeric_limits<uint64_t>::max(), &options->count) ||
            options->count == 0) {
          error = std::string("--count: '") + optarg + "' is no count of records (1 or more)";
        }
        break;
      case kInput:
        options->input = optarg;
        if (options->input.empty()) error = "--input: the file name is empty";
        break;
      case kFailOnProblems:
        options->failOnProblems = true;
        break;
      case ':':
        error = "option " + optionNamed(argv[optind - 1], optopt) + " needs a value";
        break;
      default:
        error = "unknown option " + optionNamed(argv[optind - 1], optopt);
        break;
    }
  }
  // --help and --version skip the checks below, so they work beside a stray argument or an
  // unreadable registry. An option that was refused still comes first.
  if (!error.empty() || options->help || options->version) return error;
  // getopt_long moves the arguments that are not options to the end, so the first of them stands
  // at optind.
  if (optind < argc) return std::string("unexpected argument '") + argv[optind] + "'";
  if (!options->input.empty()) {
    // Picks the first conflict in this fixed order, whatever the order on the command line: with
    // both --since and --follow given, the message names --follow. Options that work on records
    // from a file too, such as --id or --count, are not listed.
    const char* device = options->follow                ? "--follow"
                         : options->onlyNew             ? "--new"
                         : options->last                ? "-n"
                         : !options->cursorFile.empty() ? "--cursor-file"
                         : options->since               ? "--since"
                         : options->until               ? "--until"
                                                        : nullptr;
    if (device != nullptr) {
      return std::string("--input reads a file to its end: ") + device + " reads the device";
    }
  }
  // --new, -n and --cursor-file each choose a starting point, so this test and the next let at
  // most one of them through.
  if (options->onlyNew && (options->last || !options->cursorFile.empty())) {
    return std::string("--new starts at the end: ") + (options->last ? "-n" : "--cursor-file") +
           " says where else to start";
  }
  if (options->last && !options->cursorFile.empty()) {
    return "-n starts at the last records held: --cursor-file says where else to start";
  }
  // Equal times pass, since both bounds are inclusive: a record stamped at exactly that ns is
  // still wanted.
  if (options->since && options->until && options->untilNs < options->sinceNs) {
    return "--until is before --since: no record is between them";
  }
  // Keeps the lookup at the end from using a null registry: past this point, event names imply at
  // least one schema, and a failed load returns before the lookup.
  if (!options->events.empty() && options->schemas.empty()) {
    return "--event " + options->events.front() + ": event names come from --schema REGISTRY";
  }
  // Loaded after the checks that need no file, so that a contradictory command line is refused
  // without reading one. All the files go in one call, which gives a single merged registry.
  if (!options->schemas.empty()) {
    options->registry = EventRegistry::load(options->schemas, &error);
    if (options->registry == nullptr) return "--schema " + error;
  }
  for (const std::string& name : options->events) {
    const EventDecl* event = options->registry->find(name);
    if (event == nullptr) return "--event: no event is declared as '" + name + "'";
    // Names end up in the same set as the --id numbers, so a record matching any of them is shown,
    // and an id given both ways is held once.
    options->ids.insert(event->id);
  }
  return "";
}

}  // namespace vantrel_tools
