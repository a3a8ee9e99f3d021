#include "number_text.hpp"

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

std::string quoted(std::string_view text) {
  std::string result(1, '"');
  result.append(text);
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
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || end != copy.c_str() + copy.size()) {
    return refuse(problem, quoted(text) + kNotANumber);
  }
  if (std::isnan(value)) {
    return refuse(problem, quoted(text) + kNotFinite);
  }
  if (!std::isfinite(value)) {
    return refuse(problem, quoted(text) + (errno == ERANGE ? kTooLarge : kNotFinite));
  }
  // A nonzero text that underflows to zero would silently become 0.
  if (errno == ERANGE && value == 0) {
    return refuse(problem, quoted(text) + kTooSmall);
  }
  return value;
}

std::string shortest_text(double value) {
  if (std::isnan(value)) {
    return "nan";
  }
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace ratiolab
