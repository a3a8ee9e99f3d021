#include "numerics/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ratiolab {

namespace {

constexpr int kSignificant = 6;  // the stream's default precision

}  // namespace

// std::to_chars with a precision rounds as printf's "%g" does and drops the
// trailing zeros as "%g" does: the stream's very text, without its locale.
char* write_general(char* out, double value) {
  return std::to_chars(out, out + kNumberTextMax, value, std::chars_format::general, kSignificant)
      .ptr;
}

void append_general(std::string& out, double value) {
  char text[kNumberTextMax];
  out.append(text, write_general(text, value));
}

std::string general_text(double value) {
  std::string text;
  append_general(text, value);
  return text;
}

// The data files have always written one "nan", whatever the sign bit.
char* write_shortest(char* out, double value) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return out + 3;
  }
  return std::to_chars(out, out + kNumberTextMax, value).ptr;
}

void append_shortest(std::string& out, double value) {
  char text[kNumberTextMax];
  out.append(text, write_shortest(text, value));
}

}  // namespace ratiolab
