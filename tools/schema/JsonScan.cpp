#include "schema/JsonScan.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "event/Utf8Cut.h"

namespace vantrel_tools {

namespace {

// The writer's reals: 15 significant digits (JsonText.cpp).
constexpr int kRealDigits = 15;
// A real longer than this is not in the writer's form: 15 digits, a sign, a point and an
// exponent take 23 characters at most.
constexpr size_t kMaxRealToken = 32;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

class Scanner {
 public:
  Scanner(const std::string& text, size_t at, std::vector<JsonToken>* tokens)
      : text_(text), at_(at), origin_(at), tokens_(tokens) {}

  JsonForm run() {
    if (!value(0)) return tooDeep_ ? JsonForm::kTooDeep : JsonForm::kInvalid;
    if (at_ != text_.size()) {
      // Whitespace after the value is JSON, but not the written form.
      skipSpace();
      if (at_ != text_.size()) return JsonForm::kInvalid;
    }
    return written_ ? JsonForm::kWritten : JsonForm::kOther;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  char peek() const { return text_[at_]; }

  // Whitespace is JSON's, never the writer's: compact text has none.
  void skipSpace() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      written_ = false;
      ++at_;
    }
  }

  bool literal(const char* word) {
    const size_t length = std::strlen(word);
    if (text_.compare(at_, length, word) != 0) return false;
    at_ += length;
    return true;
  }

  bool value(int depth) {
    skipSpace();
    if (!more()) return false;
    if (tokens_ == nullptr) return valueOf(depth);
    const size_t index = tokens_->size();
    {
      JsonToken& token = tokens_->emplace_back();
      token.begin = at_ - origin_;
      token.keyBegin = keyBegin_;
      token.keyEnd = keyEnd_;
      keyBegin_ = keyEnd_ = 0;
    }
    const char first = peek();
    if (!valueOf(depth)) return false;
    // The values inside it may have moved the vector.
    JsonToken& token = (*tokens_)[index];
    token.end = at_ - origin_;
    token.after = static_cast<uint32_t>(tokens_->size());
    switch (first) {
      case '{':
        token.kind = JsonKind::kObject;
        break;
      case '[':
        token.kind = JsonKind::kArray;
        break;
      case '"':
        token.kind = JsonKind::kString;
        token.escaped = escaped_;
        break;
      case 't':
        token.kind = JsonKind::kTrue;
        break;
      case 'f':
        token.kind = JsonKind::kFalse;
        break;
      case 'n':
        token.kind = JsonKind::kNull;
        break;
      default:
        token.kind = integer_ ? JsonKind::kInteger : JsonKind::kReal;
        break;
    }
    return true;
  }

  bool valueOf(int depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool nest(int depth) {
    if (depth <= kMaxJsonNesting) return true;
    tooDeep_ = true;
    return false;
  }

  bool object(int depth) {
    if (!nest(depth)) return false;
    ++at_;
    skipSpace();
    if (more() && peek() == '}') {
      ++at_;
      return true;
    }
    std::string_view previous;
    for (bool first = true;; first = false) {
      skipSpace();
      std::string_view key;
      if (!more() || peek() != '"' || !string(&key)) return false;
      keyBegin_ = static_cast<size_t>(key.data() - text_.data()) - origin_;
      keyEnd_ = keyBegin_ + key.size();
      // The writer puts members in the order of its map: by their bytes, each once.
      if (!first && !(previous < key)) written_ = false;
      previous = key;
      skipSpace();
      if (!more() || peek() != ':') return false;
      ++at_;
      if (!value(depth)) return false;
      skipSpace();
      if (!more()) return false;
      if (peek() == '}') {
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
    }
  }

  bool array(int depth) {
    if (!nest(depth)) return false;
    ++at_;
    skipSpace();
    if (more() && peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      skipSpace();
      if (!more()) return false;
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
    }
  }

  // A string from its opening quote. `key`, when given, is set to its raw bytes; a key with an
  // escape is compared by what it decodes to, so its object is not taken as written.
  bool string(std::string_view* key) {
    const size_t start = ++at_;
    escaped_ = false;
    const char* const bytes = text_.data();
    const size_t size = text_.size();
    while (more()) {
      // Plain ASCII, most of any string, in a tight loop.
      while (at_ < size) {
        const auto plain = static_cast<unsigned char>(bytes[at_]);
        if (plain < 0x20 || plain >= 0x80 || plain == '"' || plain == '\\') break;
        ++at_;
      }
      if (!more()) break;
      const auto byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        if (key != nullptr) *key = std::string_view{text_}.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (byte < 0x20) return false;
      if (byte < 0x80 && byte != '\\') {
        ++at_;
        continue;
      }
      if (byte == '\\') {
        if (key != nullptr) written_ = false;
        escaped_ = true;
        if (!escape()) return false;
        continue;
      }
      const size_t length = android::vantrel_internal::utf8CharLength(text_, at_);
      if (length == 0) return false;
      at_ += length;
    }
    return false;
  }

  bool escape() {
    ++at_;
    if (!more()) return false;
    const char kind = peek();
    ++at_;
    switch (kind) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case '/':
        written_ = false;
        return true;
      case 'u':
        return unicodeEscape();
      default:
        return false;
    }
  }

  // After "\u": four hex digits, a high surrogate only with its low one. The writer escapes
  // with \u only the C0 controls it has no short form for, in lower case.
  bool unicodeEscape() {
    unsigned unit = 0;
    if (!hexUnit(&unit)) return false;
    const bool shortForm =
        unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t';
    if (unit >= 0x20 || shortForm || hasUpperHex(at_ - 4)) written_ = false;
    if (unit >= 0xdc00 && unit <= 0xdfff) return false;
    if (unit < 0xd800 || unit > 0xdbff) return true;
    unsigned low = 0;
    if (!literal("\\u") || !hexUnit(&low)) return false;
    return low >= 0xdc00 && low <= 0xdfff;
  }

  bool hexUnit(unsigned* unit) {
    if (text_.size() - at_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      if (!isHex(peek())) return false;
      *unit = *unit * 16 + static_cast<unsigned>(hexValue(peek()));
      ++at_;
    }
    return true;
  }

  bool hasUpperHex(size_t from) const {
    for (size_t i = from; i < from + 4; ++i) {
      if (text_[i] >= 'A' && text_[i] <= 'F') return true;
    }
    return false;
  }

  bool digits() {
    const size_t start = at_;
    while (more() && isDigit(peek())) ++at_;
    return at_ > start;
  }

  bool number() {
    const size_t start = at_;
    if (more() && peek() == '-') ++at_;
    if (!more() || !isDigit(peek())) return false;
    if (peek() == '0') {
      ++at_;
    } else {
      digits();
    }
    bool integer = true;
    if (more() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
      integer = false;
    }
    if (more() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (more() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
      integer = false;
    }
    integer_ = integer;
    const std::string_view token = std::string_view{text_}.substr(start, at_ - start);
    if (!(integer ? integerWritten(token) : realWritten(token))) written_ = false;
    return true;
  }

  // The writer writes an integer that a 64-bit integer holds as it is, but -0 as 0; one beyond
  // 64 bits is read as a real.
  static bool integerWritten(std::string_view token) {
    const bool negative = token[0] == '-';
    const std::string_view magnitude = token.substr(negative ? 1 : 0);
    if (negative && magnitude == "0") return false;
    constexpr std::string_view kMostNegative = "9223372036854775808";
    constexpr std::string_view kMostPositive = "18446744073709551615";
    const std::string_view most = negative ? kMostNegative : kMostPositive;
    return magnitude.size() < most.size() || (magnitude.size() == most.size() && magnitude <= most);
  }

  // The writer writes a real with 15 significant digits, and ".0" after one that would read
  // as an integer; a token is in its form when that gives the token back.
  static bool realWritten(std::string_view token) {
    int decided = plainRealWritten(token);
    if (decided >= 0) return decided == 1;
    return printedRealWritten(token);
  }

  // A real without an exponent, decided from its digits alone: a decimal of at most 15
  // significant digits comes back from a double as those digits, and %.15g writes it without
  // an exponent while its first digit stands at most 14 places before the point and at most 4
  // after it, without trailing zeros but for the writer's ".0". 1 or 0 where that decides, -1
  // where only printing the real can tell.
  static int plainRealWritten(std::string_view token) {
    if (token.find_first_of("eE") != std::string_view::npos) return -1;
    const size_t sign = token[0] == '-' ? 1 : 0;
    const size_t point = token.find('.');
    const std::string_view whole = token.substr(sign, point - sign);
    const std::string_view fraction = token.substr(point + 1);
    if (fraction.size() > 1 && fraction.back() == '0') return 0;
    size_t significant = 0;
    if (whole != "0") {
      if (whole.size() > kRealDigits) return -1;
      significant = whole.size() + (fraction == "0" ? 0 : fraction.size());
    } else {
      const size_t zeros = fraction.find_first_not_of('0');
      if (zeros == std::string_view::npos) return 1;  // 0.0 and -0.0
      if (zeros > 3) return -1;
      significant = fraction.size() - zeros;
    }
    return significant <= kRealDigits ? 1 : -1;
  }

  static bool printedRealWritten(std::string_view token) {
    if (token.size() > kMaxRealToken) return false;
    char in[kMaxRealToken + 1];
    token.copy(in, token.size());
    in[token.size()] = '\0';
    errno = 0;
    const double real = std::strtod(in, nullptr);
    if (errno == ERANGE || !std::isfinite(real)) return false;
    char out[kMaxRealToken + 8];
    const int length = std::snprintf(out, sizeof(out), "%.*g", kRealDigits, real);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(out)) return false;
    std::string_view printed(out, static_cast<size_t>(length));
    if (printed.find('.') == std::string_view::npos &&
        printed.find('e') == std::string_view::npos) {
      return token.size() == printed.size() + 2 && token.substr(0, printed.size()) == printed &&
             token.substr(printed.size()) == ".0";
    }
    return token == printed;
  }

  const std::string& text_;
  size_t at_;
  const size_t origin_;
  std::vector<JsonToken>* const tokens_;
  // The key of the member whose value comes next, for its token.
  size_t keyBegin_ = 0;
  size_t keyEnd_ = 0;
  // What the last string and number scanned were, for their tokens.
  bool escaped_ = false;
  bool integer_ = true;
  bool written_ = true;
  bool tooDeep_ = false;
};

}  // namespace

JsonForm scanJson(const std::string& text, size_t at) {
  return Scanner(text, at, nullptr).run();
}

JsonForm scanJson(const std::string& text, size_t at, std::vector<JsonToken>* tokens) {
  tokens->clear();
  return Scanner(text, at, tokens).run();
}

void appendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out->append(text, plain, i - plain);
    plain = i + 1;
    switch (byte) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        out->append("\\u00");
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0xf]);
        break;
    }
  }
  out->append(text, plain);
  out->push_back('"');
}

}  // namespace vantrel_tools
