#include "cli/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace ratiolab::cli {

namespace {

constexpr int kSignificant = 6;  // the stream's default precision

// Room for any double in scientific or general notation, sign included.
constexpr std::size_t kBufferSize = 32;

void append_exponent(std::string& out, int exponent) {
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + exponent % 10);
    exponent /= 10;
  } while (exponent > 0);
  if (n < 2) digits[n++] = '0';  // at least two digits, as printf writes them
  while (n > 0) out += digits[--n];
}

// Exact rounding of the binary value to six digits, the slow way.
void append_general_exact(std::string& out, double value) {
  char buffer[kBufferSize];
  const auto result =
      std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::general, kSignificant);
  out.append(buffer, result.ptr);
}

}  // namespace

// The shortest decimal that reads back as a normal double lies within half an
// ulp of it, far closer than half a unit of the sixth digit; so its first six digits,
// rounded on the seventh and what follows, are the correctly rounded six
// digits. The one exception is a shortest text that ends exactly on a 5 in the
// seventh place: the binary value may lie on either side of that tie, and only
// the exact conversion can tell.
void append_general(std::string& out, double value) {
  if (std::isnan(value)) {
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value != 0 && std::abs(value) < std::numeric_limits<double>::min()) {
    // A subnormal has too few bits for the argument above: its shortest
    // text may be far from its six-digit rounding (5e-324 is 4.94066e-324).
    append_general_exact(out, value);
    return;
  }
  char buffer[kBufferSize];
  const char* const end =
      std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::scientific).ptr;
  // buffer: [-]d[.ddd]e(+|-)dd[d]
  const char* p = buffer;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool exponent_negative = *p == '-';
  int exponent = 0;
  for (++p; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (exponent_negative) exponent = -exponent;

  if (count > kSignificant) {
    if (count == kSignificant + 1 && digits[kSignificant] == '5') {
      append_general_exact(out, value);
      return;
    }
    const bool round_up = digits[kSignificant] >= '5';
    count = kSignificant;
    if (round_up) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits[0] = '1';  // 999999.5 -> 1e+06
        ++exponent;
      }
    }
  }
  while (count > 1 && digits[count - 1] == '0') --count;

  if (negative) out += '-';
  if (exponent < -4 || exponent >= kSignificant) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(count - 1));
    }
    append_exponent(out, exponent);
  } else if (exponent >= 0) {
    const int integer_digits = exponent + 1;
    if (count <= integer_digits) {
      out.append(digits, static_cast<std::size_t>(count));
      out.append(static_cast<std::size_t>(integer_digits - count), '0');
    } else {
      out.append(digits, static_cast<std::size_t>(integer_digits));
      out += '.';
      out.append(digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(count));
  }
}

std::string general_text(double value) {
  std::string text;
  append_general(text, value);
  return text;
}

void append_shortest(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  char buffer[kBufferSize];
  const auto result = std::to_chars(buffer, buffer + kBufferSize, value);
  out.append(buffer, result.ptr);
}

}  // namespace ratiolab::cli
