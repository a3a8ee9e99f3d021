/*
 * Parses input text into doubles and prepares text for messages. parse_finite_number runs its
 * checks in order and leaves through refuse() at the first that fails; for a non-empty input the
 * reason is its quoted() form followed by one of the constants. quoted() relies on printable() to
 * escape control bytes and cut long input.
 */
#include "numerics/number_text.hpp"

#include "numerics/number_format.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ratiolab {

namespace {

constexpr const char* kEmpty = "a number is required, got an empty text";
constexpr const char* kNotANumber = " is not a number";
constexpr const char* kNotFinite = " is not a finite number";
constexpr const char* kTooLarge = " is too large for a double";
constexpr const char* kTooSmall = " is too small for a double";

std::optional<double> refuse(std::string* problem, std::string reason) {
  if (problem != nullptr) {
    *problem = std::move(reason);
  }
  return std::nullopt;
}

}  // namespace

std::string printable(std::string_view text, std::size_t most_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  std::size_t i = 0;
  // The limit counts bytes written, not read, and is tested before each input byte, so a four-byte
  // escape begun at 199 of 200 ends at 203.
  for (; i < text.size() && shown.size() < most_bytes; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xf];
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (i < text.size()) {
    // Not inside a UTF-8 sequence: its continuation bytes go with it.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xc0) == 0x80) {
      shown.pop_back();
    }
    // The lead byte follows its continuation bytes out. A multi-byte character that fitted whole
    // at the cut is dropped too.
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xc0) shown.pop_back();
    shown += "...";
  }
  return shown;
}

std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result += printable(text, kMostQuotedBytes);
  result += '"';
  return result;
}

std::optional<double> parse_finite_number(std::string_view text, std::string* problem) {
  if (text.empty()) {
    return refuse(problem, kEmpty);
  }
  // strtod alone would skip leading blanks and accept a numeric prefix; it
  // also needs the text to end in a NUL, which the view does not promise.
  const std::string copy(text);
  if (std::isspace(static_cast<unsigned char>(copy.front())) != 0) {
    return refuse(problem, quoted(text) + kNotANumber);
  }
  char* end = nullptr;
  // strtod does not clear errno on success, so an ERANGE left from earlier would be taken for this
  // number's.
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // The entire text must be used: "3x" stops early, and so does a text with a NUL inside.
  if (end == copy.c_str() || end != copy.c_str() + copy.size()) {
    return refuse(problem, quoted(text) + kNotANumber);
  }
  if (std::isnan(value)) {
    return refuse(problem, quoted(text) + kNotFinite);
  }
  if (!std::isfinite(value)) {
    // "1e999" overflows with ERANGE, while "inf" is read as infinity without it.
    return refuse(problem, quoted(text) + (errno == ERANGE ? kTooLarge : kNotFinite));
  }
  // A nonzero text that underflows to zero would silently become 0.
  if (errno == ERANGE && value == 0) {
    // "1e-400" becomes 0 with ERANGE and ends here; a subnormal such as "1e-310" is not zero and
    // is kept.
    return refuse(problem, quoted(text) + kTooSmall);
  }
  return value;
}

std::string shortest_text(double value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

}  // namespace ratiolab
