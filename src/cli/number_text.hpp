#pragma once

#include <string>

namespace ratiolab::cli {

// The text an output stream in its default state gives a double: six
// significant digits in general notation ("%g"), "inf", "-inf", "nan", "-nan",
// "-0". Appended to `out` without an iostream.
void append_general(std::string& out, double value);
std::string general_text(double value);

// The shortest text that reads back as the same double; "nan" for every NaN.
void append_shortest(std::string& out, double value);

}  // namespace ratiolab::cli
