#include "numerics/number_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

using ratiolab::append_general;
using ratiolab::append_shortest;
using ratiolab::general_text;

// What the data files have always held: a default-state stream's text.
std::string stream_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(NumberText, GeneralMatchesTheStreamOnAwkwardValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, inf, -inf, nan, -nan,
      // the switch to exponent notation, on both sides
      1e5, 1e6, 1e7, 999999.0, 999999.4, 999999.5, 999999.6, 9999995.0, 123456.5, 1234565.0,
      0.0001, 0.00001, 1e-5, 0.000099999949, 0.00009999995, 0.000123456789,
      // rounding up a digit, carries through the nines
      0.9999995, 9.9999949, 9.9999951, 1.2345649999, 1.2345651, 2.5, 0.5, 1.5e-300,
      // ties in the seventh digit, exact in binary or not
      1.234565, 1.0000005, 8.0000005, 0.1000005, 1000000.5, 2097152.5,
      // extremes
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), 1.5e-323, 1e-320, 2.2250738585072009e-308,
      -1.2345678e-310, 1e-310,
      1e308, 1e-308, 1e100, 1e-100, 123456789012345678.0,
      // values the fronts print
      2.718281828459045, 3.1415926535897931, 0.1, 0.2, 0.30000000000000004, 1.005, 2.31,
      100.0, 99.999, 4.0, 0.01, 0.001,
      // zero digits inside and at the end of the six
      100001.0, 100010.0, 120000.0, 1.05, 10.5, 3.0e-3, 7.00007, 1.00001e-5};
  for (double value : values) {
    EXPECT_EQ(general_text(value), stream_text(value)) << std::bit_cast<std::uint64_t>(value);
  }
}

// Each power of ten the scaling reaches, and the doubles next to it: the
// decade thresholds, and a scaled value that lands on 10^6 itself.
TEST(NumberText, GeneralMatchesTheStreamNextToPowersOfTen) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (int power = -25; power <= 35; ++power) {
    const std::string literal = "1e" + std::to_string(power);
    const double ten = std::strtod(literal.c_str(), nullptr);
    for (double value : {std::nextafter(std::nextafter(ten, 0.0), 0.0), std::nextafter(ten, 0.0),
                         ten, std::nextafter(ten, inf), 5 * ten, std::nextafter(5 * ten, 0.0)}) {
      EXPECT_EQ(general_text(value), stream_text(value))
          << literal << " " << std::bit_cast<std::uint64_t>(value);
      EXPECT_EQ(general_text(-value), stream_text(-value)) << literal;
    }
  }
}

TEST(NumberText, GeneralAppendsToWhatIsThere) {
  std::string text = "x ";
  append_general(text, 0.5);
  text += ' ';
  append_general(text, -1e-7);
  EXPECT_EQ(text, "x 0.5 -1e-07");
}

// The i-th double of a seeded sweep: random bit patterns (every exponent,
// subnormals, NaN payloads), full mantissas at the magnitudes the outputs
// hold, small subnormals, and decimal-like values with few digits near the
// notation switch, a half in the seventh place now and then.
class Sweep {
 public:
  double next(int i) {
    if (i % 2 == 0) return std::bit_cast<double>(random_());
    if (i % 4 == 3) {
      return std::ldexp(1 + std::generate_canonical<double, 64>(random_), binary_exponent_(random_));
    }
    if (i % 10 == 1) return std::bit_cast<double>(random_() >> (12 + i % 50));
    const std::int64_t m = mantissa_(random_) / static_cast<std::int64_t>(std::pow(10, digits_(random_) - 1));
    return (static_cast<double>(m) + (i % 6 == 1 ? 0.5 : 0.0)) * std::pow(10.0, power_(random_));
  }

 private:
  std::mt19937_64 random_{20261216};
  std::uniform_int_distribution<int> binary_exponent_{-73, 100};
  std::uniform_int_distribution<int> digits_{1, 9};
  std::uniform_int_distribution<int> power_{-9, 9};
  std::uniform_int_distribution<std::int64_t> mantissa_{0, 99'999'999};
};

constexpr int kSweepSize = 1'000'000;

TEST(NumberText, GeneralMatchesTheStreamOnAMillionRandomDoubles) {
  Sweep sweep;
  int mismatches = 0;
  for (int i = 0; i < kSweepSize; ++i) {
    const double value = sweep.next(i);
    const std::string expected = stream_text(value);
    const std::string got = general_text(value);
    if (got != expected && ++mismatches <= 10) {
      ADD_FAILURE() << std::bit_cast<std::uint64_t>(value) << ": " << got << " != " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// What csv and json cells have always held: std::to_chars's shortest text.
std::string library_shortest(double value) {
  if (std::isnan(value)) return "nan";
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

TEST(NumberText, ShortestMatchesTheLibraryOnAwkwardValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0.0, -0.0, inf, -inf, -std::numeric_limits<double>::quiet_NaN(), 1.0, 0.5, 4.0, 0.1, 0.2,
      0.30000000000000004, 2.718281828459045, 1e-11, 9.99999999999e-12, 1.0000000000000002e-11,
      1e15, 1e16, 9007199254740991.0, 9007199254740992.0, 9007199254740993.0, 123456789012.5,
      1e-5, 1.5e-5, 123456.0, 1234567.0, 1e21, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
      std::numeric_limits<double>::max(), 99999999999999999.0, 0.9999999999999999,
      9.999999999999998, 2.7192818284590454, 100.00000000000001, 1.7976931348623157e-300,
      // just above and below powers of ten (fewer than seventeen scaled digits),
      // sixteen and seventeen digits, zeros inside the digits
      1.0000000000000002, 10.000000000000002, 0.10000000000000002, 1000.0000000000001,
      0.9999999999999998, 99.99999999999999, 1.2345678901234567, 1.234567890123456,
      1.0000000000000004, 1.000000000000001, 3.0000000000000004, 70000.00000000001};
  for (double value : values) {
    std::string got;
    append_shortest(got, value);
    EXPECT_EQ(got, library_shortest(value)) << std::bit_cast<std::uint64_t>(value);
    if (!std::isnan(value)) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(got.c_str(), nullptr)),
                std::bit_cast<std::uint64_t>(value))
          << got;
    }
  }
}

// The writers are given kNumberTextMax characters: a text that needed more
// would come out cut, and differ from the one written with room to spare.
TEST(NumberText, WritersNeedNoMoreThanTheirRoom) {
  Sweep sweep;
  for (int i = 0; i < 100'000; ++i) {
    char text[ratiolab::kNumberTextMax];
    const double value = sweep.next(i);
    EXPECT_EQ(std::string(text, ratiolab::write_general(text, value)), stream_text(value))
        << std::bit_cast<std::uint64_t>(value);
    EXPECT_EQ(std::string(text, ratiolab::write_shortest(text, value)), library_shortest(value))
        << std::bit_cast<std::uint64_t>(value);
  }
}

}  // namespace
