#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ratiolab {

// The whole text as a finite double: no blank before or after, no NaN, no
// infinity, no value that overflows or underflows to zero. Otherwise nothing,
// with the reason in *problem ("\"3x\" is not a number", ...).
std::optional<double> parse_finite_number(std::string_view text, std::string* problem);

// Longest echo of an input text in an error line.
inline constexpr std::size_t kMostQuotedBytes = 200;
// The text with its control characters escaped (\n, \t, \r, \xNN), cut
// after about `most_bytes` bytes with "..." so that an error line stays short.
std::string printable(std::string_view text, std::size_t most_bytes);
// printable(text, kMostQuotedBytes) in double quotes, for an error line.
std::string quoted(std::string_view text);

// The shortest text that reads back as the same double ("inf", "-inf",
// "nan" for the others).
std::string shortest_text(double value);

}  // namespace ratiolab
