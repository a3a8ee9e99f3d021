#include "cli/io/numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "numerics/number_text.hpp"

#include "numerics/number_format.hpp"

namespace ratiolab::cli {

Refused::Refused(std::string_view option, std::string_view reason)
    : std::runtime_error(std::string(option) + ": " + std::string(reason)),
      option_(option),
      reason_(reason) {}

std::string in_quotes(std::string_view text) { return quoted(text); }


void require(bool ok, std::string_view option, std::string_view reason) {
  if (!ok) throw Refused(option, reason);
}

double parse_number(std::string_view option, const std::string& text) {
  std::string problem;
  const std::optional<double> value = parse_finite_number(text, &problem);
  require(value.has_value(), option, problem);
  return *value;
}

int parse_int(std::string_view option, const std::string& text) {
  require(!text.empty(), option, "a whole number is required, got an empty text");
  int value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Tested before the general message: a number with too many digits is still a whole number, and
  // the next line would deny it.
  require(error != std::errc::result_out_of_range, option, in_quotes(text) + " is too large");
  // stop falls short of end when text follows the digits, as in "3x".
  require(error == std::errc() && stop == end, option, in_quotes(text) + " is not a whole number");
  return value;
}

std::vector<double> parse_number_list(std::string_view option, const std::string& text) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the count is huge and substr stops at the end of the text. An empty
    // piece, as in "1,,2", is refused by parse_number.
    values.push_back(parse_number(option, text.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

std::pair<double, double> parse_range(std::string_view option, const std::string& text) {
  const std::size_t colon = text.find(':');
  require(colon != std::string::npos, option, in_quotes(text) + " is not a range A:B");
  const double a = parse_number(option, text.substr(0, colon));
  // Splits at the first colon, so "1:2:3" leaves "2:3" here, which is refused as a number.
  const double b = parse_number(option, text.substr(colon + 1));
  require(a <= b, option, "the range " + in_quotes(text) + " ends before it starts");
  return {a, b};
}

std::string exact(double value) {
  std::string text;
  append_shortest(text, value);
  return text;
}

}  // namespace ratiolab::cli
