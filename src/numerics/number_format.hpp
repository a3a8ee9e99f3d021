#pragma once

#include <cstddef>
#include <string>

namespace ratiolab {

// The most characters either text of a double takes ("-2.2250738585072014e-308"
// is 24), and so the room a writer needs at `out`.
constexpr std::size_t kNumberTextMax = 32;

// The text an output stream in its default state gives a double: six
// significant digits in general notation ("%g"), "inf", "-inf", "nan", "-nan",
// "-0". Written at `out` (at most kNumberTextMax characters) without an
// iostream; returns the end of the text.
char* write_general(char* out, double value);
void append_general(std::string& out, double value);
std::string general_text(double value);

// The shortest text that reads back as the same double, as std::to_chars
// writes it; "nan" for every NaN.
char* write_shortest(char* out, double value);
void append_shortest(std::string& out, double value);

}  // namespace ratiolab
