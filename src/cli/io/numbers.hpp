#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numerics/number_text.hpp"

namespace ratiolab::cli {

// Exit statuses of the subcommands.
constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;     // a computation or a write failed
constexpr int kExitRefused = 2;    // the input was refused before computing
constexpr int kExitNoGnuplot = 3;  // the data was written but gnuplot is missing

// Input refused before any computation: "option: reason", exit status 2.
class Refused : public std::runtime_error {
 public:
  Refused(std::string_view option, std::string_view reason);
  const std::string& option() const { return option_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string option_;
  std::string reason_;
};

// The text of a refused value, quoted for an error line (the core's quoted():
// control characters escaped, cut after kMostQuotedBytes).
std::string in_quotes(std::string_view text);

// The whole text as a finite double ("3x", "", "nan", "1e999" are refused).
double parse_number(std::string_view option, const std::string& text);
// The whole text as an int.
int parse_int(std::string_view option, const std::string& text);
// Comma-separated finite doubles; at least one.
std::vector<double> parse_number_list(std::string_view option, const std::string& text);
// "A:B" with finite A <= B.
std::pair<double, double> parse_range(std::string_view option, const std::string& text);

// Refuses when `ok` is false, with "option: reason".
void require(bool ok, std::string_view option, std::string_view reason);

// Shortest text that reads back as the same double ("inf", "nan" for the others).
std::string exact(double value);

}  // namespace ratiolab::cli
